#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "async/background.h"
#include "async/callback_awaiter.h"
#include "models/json_reader.h"
#include "models/server_call_error.h"
#include "net/http_client.h"

namespace tessarin::server_fns {

using models::ServerCallError;

template <class T>
using Result = std::expected<T, ServerCallError>;

// The marker by which the back end tells calls of this program's client.
inline constexpr std::string_view kRequestClient = "tessarin-desktop";

// How long a call waits on a back end that sends nothing. Reads fail after
// the transfer limits (net::TransferLimits), so that a dead back end shows;
// the calls a user starts and waits for (a sync, a send) wait for as long as
// the back end works on them, and their views say that they still wait.
enum class Waiting { limited, until_answered };

// The POST of one back-end call, with `extra` headers beside the marker. A body that is empty,
// "null" or "{}" is not sent, and then no content type either.
net::HttpRequest make_request(std::string url, std::string body, Waiting waiting = Waiting::limited,
                              net::Headers extra = {});

// The port of this program's own local listener.
inline constexpr int kOwnListenerPort = 8080;

// The error of a call whose URL is this program's own listener, which
// answers no back-end function but the two of the sign-in: such a call would
// only wait on the listener itself. None for any other URL.
std::optional<ServerCallError> own_listener_error(std::string_view url);

namespace detail {
ServerCallError transport_error(const net::TransportError& error);
// The error that an answer outside 2xx stands for; `body` is "null" for an
// empty body.
ServerCallError error_answer(long status, std::string_view body);
}  // namespace detail

// Turns the outcome of a request into the function's result or its error.
template <class T>
Result<T> decode_answer(const net::HttpResult& outcome) {
    if (!outcome) return std::unexpected(detail::transport_error(outcome.error()));
    std::string_view body = outcome->body.empty() ? std::string_view("null") : outcome->body;
    if (outcome->status < 200 || outcome->status > 299) {
        return std::unexpected(detail::error_answer(outcome->status, body));
    }
    if constexpr (std::is_void_v<T>) {
        models::JsonReader reader(body);
        if (!models::read_unit(reader) || !reader.end()) {
            return std::unexpected(ServerCallError::deserialization(reader.error().text()));
        }
        return {};
    } else {
        auto value = models::read_json<T>(body);
        if (!value) return std::unexpected(ServerCallError::deserialization(value.error().text()));
        return std::move(*value);
    }
}

// Where a call's answer is read into its result: never on the awaiting
// thread, which is the interface thread in the window. A small answer is
// read on the HTTP worker as it completes, which costs it microseconds; one
// above kReadOnWorker bytes (a long list, a large body) is read on
// async::background(), so neither the interface nor the other transfers wait
// for it. `in_background` sends every answer there (an attachment's content).
enum class Reading { by_size, in_background };

inline constexpr std::size_t kReadOnWorker = 64 * 1024;

// One back-end call, sent when awaited:
//
//   Result<std::vector<models::Folder>> folders = co_await list_folders(id);
//
// It resumes on the awaiting thread's executor with the finished result.
// When the awaiting task is destroyed first, the transfer is cancelled, and
// an answer already being read is read for nothing and dropped (see
// async::CallbackAwaiter).
template <class T, Reading R = Reading::by_size>
class [[nodiscard]] Call {
public:
    Call(std::string url, std::string body, Waiting waiting = Waiting::limited,
         net::Headers extra = {})
        : refused_(own_listener_error(url)),
          awaiter_(send(make_request(std::move(url), std::move(body), waiting, std::move(extra)))) {
    }

    // A refused call fails at once, without a round trip.
    bool await_ready() const noexcept { return refused_.has_value(); }
    void await_suspend(std::coroutine_handle<> awaiting) { awaiter_.await_suspend(awaiting); }
    Result<T> await_resume() {
        if (refused_) return std::unexpected(std::move(*refused_));
        return awaiter_.await_resume();
    }

private:
    using Awaiter = async::CallbackAwaiter<Result<T>>;

    static bool read_on_worker(const net::HttpResult& outcome) {
        if constexpr (R == Reading::in_background) return false;
        return !outcome || outcome->body.size() <= kReadOnWorker;
    }

    static Awaiter send(net::HttpRequest request) {
        auto id = std::make_shared<std::uint64_t>(0);
        return async::await_callback<Result<T>>(
            [request = std::move(request), id](auto done) mutable {
                *id = net::HttpClient::shared().submit(
                    std::move(request), [done = std::move(done)](net::HttpResult outcome) {
                        if (read_on_worker(outcome)) {
                            done(decode_answer<T>(outcome));
                            return;
                        }
                        auto answer = std::make_shared<net::HttpResult>(std::move(outcome));
                        async::background().post([done, answer]() mutable {
                            auto result = decode_answer<T>(*answer);
                            // The answer's text goes here, on the thread that
                            // read it, not on the interface thread.
                            answer.reset();
                            done(std::move(result));
                        });
                    });
            },
            [id] { net::HttpClient::shared().cancel(*id); });
    }

    std::optional<ServerCallError> refused_;
    Awaiter awaiter_;
};

// server_url() + "/api/" + function + module number.
std::string endpoint(std::string_view function, std::string_view module_number);

}  // namespace tessarin::server_fns
