// library.json as the version library loader reads it; a loaded library saves and reloads equal.
#include "FuzzSupport.h"

#include "library/VersionLibrary.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = FuzzSupport::scratchDir() + QStringLiteral("/versions");
    QDir().mkpath(root);
    FuzzSupport::writeBytes(libraryFilePath(root), data, size);
    QString error;
    const VersionLibrary loaded = loadLibrary(root, &error);
    if (!error.isEmpty()) {
        // A file that cannot be used is kept as it is until it is set aside.
        FuzzSupport::require(!saveLibrary(loaded), "a damaged library is not overwritten");
        FuzzSupport::require(FuzzSupport::readBytes(libraryFilePath(root)) ==
                                 FuzzSupport::bytes(data, size),
                             "a damaged library is kept byte for byte");
        QString keptAs;
        FuzzSupport::require(setLibraryFileAside(root, &keptAs),
                             "a damaged library can be set aside");
        QFile::remove(keptAs);
    }
    FuzzSupport::require(saveLibrary(loaded, &error), "a loaded library saves");
    const VersionLibrary again = loadLibrary(root, &error);
    FuzzSupport::require(again.versions.size() == loaded.versions.size() &&
                             again.baseVersionId == loaded.baseVersionId &&
                             again.saveVersionOverrides == loaded.saveVersionOverrides,
                         "save and reload keep the library");
    for (qsizetype i = 0; i < loaded.versions.size(); ++i)
        FuzzSupport::require(again.versions[i] == loaded.versions[i], "versions come back equal");
    return 0;
}
