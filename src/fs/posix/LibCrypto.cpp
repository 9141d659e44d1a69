#include "fs/posix/LibCrypto.h"

#include <atomic>
#include <dlfcn.h>
#include <forward_list>
#include <mutex>

#ifndef QUILL_LIBCRYPTO_SONAME
#error "src/fs/CMakeLists.txt names the libcrypto the build found"
#endif

namespace libcrypto {

namespace {

std::mutex loading; // guards what follows
const char* libraryName = QUILL_LIBCRYPTO_SONAME;
bool tried = false;
std::forward_list<Api> loads; // every load's table stays where it is for the process's life
std::atomic<const Api*> current{nullptr};

template <typename Function> bool find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    return *function != nullptr;
}

const Api* load() {
    void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    Api api{};
    decltype(&EVP_MD_fetch) fetch = nullptr;
    const bool found = find(library, "EVP_MD_fetch", &fetch) &&
                       find(library, "EVP_MD_CTX_new", &api.newContext) &&
                       find(library, "EVP_MD_CTX_free", &api.freeContext) &&
                       find(library, "EVP_MD_CTX_copy_ex", &api.copyContext) &&
                       find(library, "EVP_DigestInit_ex", &api.init) &&
                       find(library, "EVP_DigestUpdate", &api.update) &&
                       find(library, "EVP_DigestFinal_ex", &api.final);
    // Fetched once: an implicit fetch on every digest start costs a provider lookup.
    api.sha256 = found ? fetch(nullptr, "SHA256", nullptr) : nullptr;
    if (!api.sha256) {
        ::dlclose(library);
        return nullptr;
    }
    // Never closed, as a linked library is not: the digests' contexts come from it.
    loads.push_front(api);
    return &loads.front();
}

} // namespace

const Api* api() {
    if (const Api* loaded = current.load(std::memory_order_acquire))
        return loaded;
    const std::lock_guard lock(loading);
    if (!tried) {
        tried = true;
        current.store(load(), std::memory_order_release);
    }
    return current.load(std::memory_order_relaxed);
}

void useLibraryForTests(const char* soname) {
    const std::lock_guard lock(loading);
    libraryName = soname ? soname : QUILL_LIBCRYPTO_SONAME;
    tried = false;
    current.store(nullptr, std::memory_order_release);
}

} // namespace libcrypto
