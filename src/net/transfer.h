#pragma once

// One HTTP exchange on a libcurl easy handle, shared by the back-end client
// (driven by a multi handle) and the blocking requests of the server side.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace tessarin::net {

// Initialises libcurl once per process, before any handle exists.
void ensure_curl_initialized();

// What a transfer may take. A slow answer that keeps moving has no overall
// time limit; one that cannot connect, or stops sending, fails. A request
// marked no_silence_limit keeps only the connect limit.
struct TransferLimits {
    std::chrono::milliseconds connect{10'000};
    // Longest time without a single byte received.
    std::chrono::milliseconds silence{60'000};
    // Far above any real answer; larger ones are refused, not held in memory.
    // 0: no bound of its own (the caller bounds the answer).
    std::size_t answer_bytes = 64u * 1024 * 1024;
    // Whom the time-limit texts name.
    std::string_view peer = "the mail back end";
};

// The limits of back-end transfers created from now on (tests narrow them).
void set_transfer_limits(const TransferLimits& limits);
TransferLimits transfer_limits();

class Transfer {
public:
    explicit Transfer(const HttpRequest& request, TransferLimits limits = transfer_limits());
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }
    // The outcome once libcurl has finished with the handle.
    HttpResult finish(CURLcode code);

private:
    static curl_socket_t open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    bool take(std::size_t bytes);

    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    std::string request_body_;
    HttpResponse response_;
    bool in_final_headers_ = false;
    bool headers_complete_ = false;
    TransferLimits limits_;
    std::size_t received_bytes_ = 0;
    bool oversized_ = false;
    std::array<char, CURL_ERROR_SIZE> error_buffer_{};
};

}  // namespace tessarin::net
