#include "async/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tessarin::async {

namespace {

[[noreturn]] void fail(const char* soname, const char* what) {
    std::fprintf(stderr, "tessarin: cannot use %s: %s\n", soname, what ? what : "unknown error");
    std::fflush(stderr);
    std::_Exit(127);
}

std::mutex& open_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void* LazyLibrary::open() {
    std::lock_guard lock(open_mutex());
    if (handle_ == nullptr) {
        // Local: the library's symbols stay out of the process's global
        // scope, so nothing loaded later binds to them by chance.
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) fail(soname_, dlerror());
    }
    return handle_;
}

void* LazyLibrary::symbol(const char* name) {
    void* handle = open();
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) fail(soname_, dlerror());
    return address;
}

}  // namespace tessarin::async
