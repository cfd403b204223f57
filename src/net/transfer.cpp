#include "net/transfer.h"

#include <strings.h>

#include <mutex>
#include <new>
#include <string_view>

namespace tessarin::net {

void ensure_curl_initialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::bad_alloc();
    });
}

Transfer::Transfer(const HttpRequest& request) {
    ensure_curl_initialized();
    easy_ = curl_easy_init();
    if (!easy_) throw std::bad_alloc();

    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    // Worker threads must not get SIGALRM from name resolution.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_.data());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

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
        request_body_ = request.body.value_or(std::string());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
        if (request.method != "POST") {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
}

Transfer::~Transfer() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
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
    static_cast<Transfer*>(self)->response_.body.append(data, size * count);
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
    if (code == CURLE_OPERATION_TIMEDOUT) {
        error.kind = TransportFailure::Timeout;
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        error.kind = TransportFailure::Redirect;
    } else if (code == CURLE_BAD_CONTENT_ENCODING) {
        error.kind = TransportFailure::Decode;
    } else if (headers_complete_) {
        error.kind = TransportFailure::Body;
    } else {
        error.kind = TransportFailure::Send;
    }
    return std::unexpected(std::move(error));
}

}  // namespace tessarin::net
