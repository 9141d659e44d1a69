// A version's manifest file as the dedup analysis reads it.
#include "FuzzSupport.h"

#include "dedup/Manifest.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString dir = FuzzSupport::scratchDir() + QStringLiteral("/version");
    QDir().mkpath(dir);
    const QString path = FuzzSupport::scratchDir() + QStringLiteral("/v.manifest.json");
    FuzzSupport::writeBytes(path, data, size);
    const Manifest manifest = readManifest(path, dir);
    // Whatever was taken in can be written out again.
    const QByteArray written = manifestBytes(dir, manifest);
    FuzzSupport::require(!written.isEmpty(), "a manifest writes");
    // The fast writer gives the bytes Qt's JSON writer gives.
    FuzzSupport::require(written == manifestBytesQt(dir, manifest), "both writers agree");
    return 0;
}
