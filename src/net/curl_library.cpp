// The libcurl functions the program calls, defined here and forwarded to
// libcurl, which is opened on the first call (see async/lazy_library.h). The
// executable does not name libcurl, so neither it nor the TLS, LDAP, SSH and
// RTMP libraries behind it are loaded before the window opens.

// The definitions below carry the functions' own names, which curl.h
// otherwise wraps in type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "async/lazy_library.h"

using tessarin::async::forward;

namespace {

constinit tessarin::async::LazyLibrary curl_library("libcurl.so.4");

using AnyFunction = void (*)();

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return forward<&curl_global_init>(curl_library, "curl_global_init")(flags);
}

void curl_free(void* p) { forward<&curl_free>(curl_library, "curl_free")(p); }

CURL* curl_easy_init() { return forward<&curl_easy_init>(curl_library, "curl_easy_init")(); }

void curl_easy_cleanup(CURL* curl_handle) {
    forward<&curl_easy_cleanup>(curl_library, "curl_easy_cleanup")(curl_handle);
}

CURLcode curl_easy_perform(CURL* curl_handle) {
    return forward<&curl_easy_perform>(curl_library, "curl_easy_perform")(curl_handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return forward<&curl_easy_strerror>(curl_library, "curl_easy_strerror")(code);
}

// The option's number says the type of its one argument, as libcurl itself
// reads it.
CURLcode curl_easy_setopt(CURL* curl_handle, CURLoption option, ...) {
    const auto real = forward<&curl_easy_setopt>(curl_library, "curl_easy_setopt");
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = real(curl_handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = real(curl_handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = real(curl_handle, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = real(curl_handle, option, va_arg(args, curl_off_t));
    } else {
        code = real(curl_handle, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl_handle, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return forward<&curl_easy_getinfo>(curl_library, "curl_easy_getinfo")(curl_handle, info, out);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return forward<&curl_slist_append>(curl_library, "curl_slist_append")(list, text);
}

void curl_slist_free_all(curl_slist* list) {
    forward<&curl_slist_free_all>(curl_library, "curl_slist_free_all")(list);
}

CURLM* curl_multi_init() { return forward<&curl_multi_init>(curl_library, "curl_multi_init")(); }

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return forward<&curl_multi_cleanup>(curl_library, "curl_multi_cleanup")(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl_handle) {
    return forward<&curl_multi_add_handle>(curl_library, "curl_multi_add_handle")(multi,
                                                                                  curl_handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl_handle) {
    return forward<&curl_multi_remove_handle>(curl_library, "curl_multi_remove_handle")(
        multi, curl_handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return forward<&curl_multi_perform>(curl_library, "curl_multi_perform")(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
    return forward<&curl_multi_poll>(curl_library, "curl_multi_poll")(multi, extra_fds, extra_nfds,
                                                                      timeout_ms, ret);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    return forward<&curl_multi_wakeup>(curl_library, "curl_multi_wakeup")(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return forward<&curl_multi_info_read>(curl_library, "curl_multi_info_read")(multi, left);
}

const char* curl_multi_strerror(CURLMcode code) {
    return forward<&curl_multi_strerror>(curl_library, "curl_multi_strerror")(code);
}

CURLSH* curl_share_init() { return forward<&curl_share_init>(curl_library, "curl_share_init")(); }

CURLSHcode curl_share_cleanup(CURLSH* share) {
    return forward<&curl_share_cleanup>(curl_library, "curl_share_cleanup")(share);
}

// As libcurl reads them: what to share as an int, the lock functions as
// functions, the user's data as a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    const auto real = forward<&curl_share_setopt>(curl_library, "curl_share_setopt");
    va_list args;
    va_start(args, option);
    CURLSHcode code;
    switch (option) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:
            code = real(share, option, va_arg(args, int));
            break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC:
            code = real(share, option, va_arg(args, AnyFunction));
            break;
        default:
            code = real(share, option, va_arg(args, void*));
            break;
    }
    va_end(args);
    return code;
}

CURLU* curl_url() { return forward<&curl_url>(curl_library, "curl_url")(); }

void curl_url_cleanup(CURLU* url) {
    forward<&curl_url_cleanup>(curl_library, "curl_url_cleanup")(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    return forward<&curl_url_set>(curl_library, "curl_url_set")(url, part, content, flags);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    return forward<&curl_url_get>(curl_library, "curl_url_get")(url, part, content, flags);
}

}  // extern "C"
