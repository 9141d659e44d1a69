// The version header of a save's main.ttw.
#include "FuzzSupport.h"

#include "saves/SaveScan.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString version;
    if (parseSaveVersion(FuzzSupport::bytes(data, size), &version))
        FuzzSupport::require(!version.isEmpty(), "a found version has text");
    return 0;
}
