/*
 * Carries out one HTTP exchange on a curl easy handle, which the constructor sets up from a
 * request and its limits. While the handle is driven, libcurl calls on_header() and on_body(),
 * which collect the response and count its bytes through take(). finish() then turns the result
 * code and the flags they left into a response or a classified error. libcurl holds pointers into
 * the object, so it must stay in place until its handle is cleaned up.
 */
#include "net/transfer.h"

#include <fmt/format.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>

namespace tessarin::net {

namespace {

// Probes of a connection that has been quiet this long, then every interval.
constexpr long kKeepAliveIdleSeconds = 60;
constexpr long kKeepAliveIntervalSeconds = 10;

std::mutex g_limits_mutex;
TransferLimits g_limits;

// Whole seconds are shown as seconds, the rest as milliseconds: 10000 gives "10 s", 1500 gives
// "1500 ms".
std::string seconds_text(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
    return fmt::format("{} ms", ms.count());
}

}  // namespace

void set_transfer_limits(const TransferLimits& limits) {
    std::lock_guard lock(g_limits_mutex);
    g_limits = limits;
}

TransferLimits transfer_limits() {
    std::lock_guard lock(g_limits_mutex);
    return g_limits;
}

void ensure_curl_initialized() {
    static std::once_flag once;
    // If the initialisation throws, the flag stays unset and a later call tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::bad_alloc();
    });
}

Transfer::Transfer(const HttpRequest& request, TransferLimits limits) : limits_(limits) {
    ensure_curl_initialized();
    easy_ = curl_easy_init();
    if (!easy_) throw std::bad_alloc();

    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    // Worker threads must not get SIGALRM from name resolution.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Close-on-exec from the start: the web view's child processes would
    // otherwise inherit the connection.
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open_socket);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_.data());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    if (request.no_silence_limit) {
        // A live peer's system answers the probes however long its program
        // works on the answer; a vanished host stops answering them.
        curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
        curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    } else {
        // Less than one byte a second for the whole silence limit: nothing came.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl takes whole seconds here and reads 0 as no limit, so 60000 ms becomes 60 and 500
        // ms is raised to 1.
        curl_easy_setopt(
            easy_, CURLOPT_LOW_SPEED_TIME,
            static_cast<long>(std::max<std::int64_t>(1, limits_.silence.count() / 1000)));
    }
    // Refuses an answer whose declared length is over the bound; take() must still count, since a
    // server may declare none.
    if (limits_.answer_bytes > 0) {
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits_.answer_bytes));
    }

    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        header_list_ = curl_slist_append(header_list_, line.c_str());
        if (strcasecmp(name.c_str(), "Content-Type") == 0) has_content_type = true;
    }
    // libcurl would otherwise add a form content type to every POST and hold
    // large bodies back for "100 Continue".
    if (!has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
    header_list_ = curl_slist_append(header_list_, "Expect:");

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        // libcurl does not copy POSTFIELDS, so the body is kept in a member for as long as the
        // handle lives. The explicit size lets zero bytes through, and a DELETE without a body
        // goes out with an empty one.
        request_body_ = request.body.value_or(std::string());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
        // POSTFIELDS has already made this a POST; CUSTOMREQUEST replaces just the method word, so
        // a PUT sends its body the same way.
        if (request.method != "POST") {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
}

curl_socket_t Transfer::open_socket(void*, curlsocktype, curl_sockaddr* address) {
    // Setting the flag within socket() leaves no gap in which another thread could start a child
    // before the descriptor is marked.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

Transfer::~Transfer() {
    // The handle still refers to the header list, so it goes first.
    curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

// Counts what an answer brings, headers and body; past the bound the
// transfer is broken off.
bool Transfer::take(std::size_t bytes) {
    // The sum runs on across interim and redirect responses, although on_header() clears their
    // headers. Exactly the bound passes; one byte more fails.
    received_bytes_ += bytes;
    if (limits_.answer_bytes == 0 || received_bytes_ <= limits_.answer_bytes) return true;
    oversized_ = true;
    return false;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // Returning fewer bytes than were handed over makes libcurl abort with a write error;
    // oversized_ tells finish() the real cause.
    if (!t->take(size * count)) return 0;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim or redirect response came before.
        t->response_.headers.clear();
        t->in_final_headers_ = true;
        t->headers_complete_ = false;
    } else if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
        // A blank line ends a header block. After "100 Continue" the status is 100, so the flag
        // stays down until a block with a status such as 200 ends.
        if (t->in_final_headers_ && status >= 200) t->headers_complete_ = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        t->response_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->take(size * count)) return 0;
    t->response_.body.append(data, size * count);
    return size * count;
}

HttpResult Transfer::finish(CURLcode code) {
    if (code == CURLE_OK) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
        return std::move(response_);
    }
    TransportError error;
    error.description = error_buffer_[0] ? std::string(error_buffer_.data())
                                         : std::string(curl_easy_strerror(code));
    // Comes before the other checks because a transfer stopped by take() arrives as a plain write
    // error and would be classed by headers_complete_ instead.
    if (oversized_ || (code == CURLE_FILESIZE_EXCEEDED && limits_.answer_bytes > 0)) {
        error.kind = TransportFailure::Body;
        error.description = fmt::format("the answer is larger than {} MB, the most accepted",
                                        limits_.answer_bytes / (1024 * 1024));
        // Below 1 MB the division above gives 0, so a bound of 512 KB is reported as 524288 bytes.
        if (limits_.answer_bytes < 1024 * 1024) {
            error.description = fmt::format("the answer is larger than {} bytes, the most accepted",
                                            limits_.answer_bytes);
        }
        return std::unexpected(std::move(error));
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected = 0;
        curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
        char* url = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
        error.description = connected == 0
                                ? fmt::format("no connection to {} at {} within {}", limits_.peer,
                                              url ? url : "", seconds_text(limits_.connect))
                                : fmt::format("{} at {} sent nothing for {}", limits_.peer,
                                              url ? url : "", seconds_text(limits_.silence));
        error.kind = TransportFailure::Timeout;
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        error.kind = TransportFailure::Redirect;
    } else if (code == CURLE_BAD_CONTENT_ENCODING) {
        error.kind = TransportFailure::Decode;
    } else if (headers_complete_) {
        // A connection lost in the middle of the body ends up here; a timeout at the same point
        // was already classed as Timeout.
        error.kind = TransportFailure::Body;
    } else {
        error.kind = TransportFailure::Send;
    }
    return std::unexpected(std::move(error));
}

}  // namespace tessarin::net
