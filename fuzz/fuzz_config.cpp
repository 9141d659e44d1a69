// config.json as the settings loader reads it; what it loads survives a save and a reload.
#include "FuzzSupport.h"

#include "app/AppConfig.h"

QUILL_FUZZ_INIT(qputenv("APPDATA", FuzzSupport::scratchDir().toUtf8()))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QDir().mkpath(FuzzSupport::scratchDir() + QStringLiteral("/Vexlowmere"));
    FuzzSupport::writeBytes(configFilePath(), data, size);
    QString error;
    const AppConfig loaded = loadConfig(&error);
    if (!error.isEmpty()) {
        // A file that cannot be used is kept as it is until it is set aside.
        FuzzSupport::require(!saveConfig(loaded), "a damaged config is not overwritten");
        FuzzSupport::require(FuzzSupport::readBytes(configFilePath()) ==
                                 FuzzSupport::bytes(data, size),
                             "a damaged config is kept byte for byte");
        QString keptAs;
        FuzzSupport::require(setConfigFileAside(&keptAs), "a damaged config can be set aside");
        QFile::remove(keptAs);
    }
    FuzzSupport::require(saveConfig(loaded, &error), "a loaded config saves");
    AppConfig again = loadConfig(&error);
    // The saves folder is normalised on load; the rest comes back as written.
    again.savesRoot = loaded.savesRoot;
    FuzzSupport::require(again == loaded, "save and reload keep the settings");
    return 0;
}
