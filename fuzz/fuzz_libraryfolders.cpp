// Steam's libraryfolders.vdf, as the Steam library search reads it.
#include "FuzzSupport.h"

#include "library/SteamLocations.h"

QUILL_FUZZ_INIT((void)0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray vdf = FuzzSupport::bytes(data, size);
    // Unquoted tokens count in this format, so there is little to check beyond crashes and
    // undefined behaviour: the same text gives the same paths.
    FuzzSupport::require(parseLibraryFolders(vdf) == parseLibraryFolders(vdf), "deterministic");
    return 0;
}
