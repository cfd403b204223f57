#pragma once

namespace tessarin::async {

// A shared library that the program opens the first time it calls into it,
// rather than at start-up. The dynamic loader binds every symbol of every
// library named in the executable before main runs, and each library named
// there lengthens every one of its lookups. libcurl (with the TLS, LDAP and
// SSH libraries behind it) is not needed before the first back-end call,
// c-ares before the first discovery, gumbo before the first message shown as
// HTML: opened then, they no longer delay the window.
//
// The program defines the few functions it calls from such a library itself,
// with the library's own names and declarations; each one forwards to the
// library's function, looked up once (see forward()).
class LazyLibrary {
public:
    explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of `name` in the library, which is opened on first use. The
    // libraries are the program's own package dependencies: one that cannot
    // be opened, or that lacks the symbol, ends the process with a message
    // that names both, as the loader would have at start-up.
    void* symbol(const char* name);

private:
    void* open();

    const char* soname_;
    void* handle_ = nullptr;
};

// The library's own `Function`, looked up by `name` the first time and kept:
// `Function` is the address of the program's forwarding definition, whose
// type is the library function's type.
template <auto Function>
auto forward(LazyLibrary& library, const char* name) -> decltype(Function) {
    static const auto real = reinterpret_cast<decltype(Function)>(library.symbol(name));
    return real;
}

}  // namespace tessarin::async
