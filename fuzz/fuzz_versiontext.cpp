// Version labels and texts: parsing, normalising, folder names and ids made from them.
#include "FuzzSupport.h"

#include "library/GameVersion.h"
#include "library/VersionLibrary.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const GameVersion version = parseGameVersion(text);
    // Checks both directions: a valid version without a key fails, and so does a key for an
    // invalid one.
    FuzzSupport::require(version.isValid() == !versionKey(text).isEmpty(), "key iff version");
    FuzzSupport::require(!version.isValid() || sameMajorMinor(text, text), "equal to itself");
    const QString label = normalizeVersionLabel(text);
    FuzzSupport::require(normalizeVersionLabel(label) == label, "normalising is idempotent");
    // The result is dropped, so this only checks that the call gets through the input.
    suggestVersionLabel(text);
    const QString folder = snapshotFolderName(text);
    FuzzSupport::require(!folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\')),
                         "a folder name is one name");
    VersionLibrary library;
    const QString id = library.makeVersionId(text);
    FuzzSupport::require(!id.isEmpty() && id.size() <= kMaxVersionIdLength, "ids fit the limit");
    VersionInfo info;
    info.id = id;
    info.path = QStringLiteral("P:/a");
    FuzzSupport::require(library.addVersion(info), "a made id is accepted");
    // The order matters: the id counts as taken only once addVersion has accepted it above. Asking
    // again with the same text must then give a different one, as when two versions carry the same
    // label.
    FuzzSupport::require(library.makeVersionId(text) != id, "a taken id is not made again");
    return 0;
}
