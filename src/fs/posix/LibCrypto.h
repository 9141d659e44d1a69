#pragma once

#include <openssl/evp.h>

// libcrypto is opened at the first hash instead of being linked: most starts of the programs
// (the window, its usage scan) never hash, and loading the library costs every one of them its
// relocations and constructors. The build names the library by the soname it found.
namespace libcrypto {

// The functions the hashing calls, and SHA-256 fetched once.
struct Api {
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_MD_CTX_copy_ex) copyContext;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
    const EVP_MD* sha256;
};

// Loaded by the first call, from any thread; later calls cost one atomic read. Null when the
// library, one of its functions or SHA-256 cannot be had (and stays so: it is tried once).
const Api* api();

// Tests: from now on the library of this name is loaded, at the next call of api() (nullptr:
// the build's own), so that a missing one can be shown. Not while anything hashes.
void useLibraryForTests(const char* soname);

} // namespace libcrypto
