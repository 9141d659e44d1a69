// Steam's appmanifest_251570.acf beside a game folder in a library.
#include "FuzzSupport.h"

#include "library/GameDir.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString steamapps = FuzzSupport::scratchDir() + QStringLiteral("/lib/steamapps");
    const QString game = steamapps + QStringLiteral("/common/7 Days To Die");
    QDir().mkpath(game);
    FuzzSupport::writeBytes(steamapps + QStringLiteral("/appmanifest_251570.acf"), data, size);
    const SteamInfo info = readSteamInfo(game);
    FuzzSupport::require(!info.buildId.contains(QLatin1Char('"')) &&
                             !info.betaKey.contains(QLatin1Char('"')),
                         "values end at their quotes");
    // The input as a path: the manifest path is cut from the text itself.
    const QString path = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const QString manifest = steamManifestPath(path);
    FuzzSupport::require(manifest.isEmpty() ||
                             manifest.endsWith(QStringLiteral("/appmanifest_251570.acf")),
                         "a manifest path names the manifest");
    // A relative path is taken from the working folder by one of them only.
    if (QDir::isAbsolutePath(path))
        FuzzSupport::require(manifest.isEmpty() == !isSteamManaged(path),
                             "Steam folders have a manifest path, others none");
    return 0;
}
