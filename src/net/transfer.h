#pragma once

// One HTTP exchange on a libcurl easy handle, shared by the back-end client
// (driven by a multi handle) and the blocking requests of the server side.

#include <curl/curl.h>

#include <array>
#include <memory>

#include "net/http_types.h"

namespace tessarin::net {

// Initialises libcurl once per process, before any handle exists.
void ensure_curl_initialized();

class Transfer {
public:
    explicit Transfer(const HttpRequest& request);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }
    // The outcome once libcurl has finished with the handle.
    HttpResult finish(CURLcode code);

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);

    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    std::string request_body_;
    HttpResponse response_;
    bool in_final_headers_ = false;
    bool headers_complete_ = false;
    std::array<char, CURL_ERROR_SIZE> error_buffer_{};
};

}  // namespace tessarin::net
