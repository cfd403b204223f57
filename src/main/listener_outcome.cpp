#include "main/listener_outcome.h"

#include <mutex>
#include <optional>
#include <utility>

namespace tessarin::app {

namespace {

std::mutex g_mutex;
std::optional<BindFailure> g_failure;
std::function<void(BindFailure)> g_listener;

}  // namespace

void report_bind_failure(BindFailure failure) {
    std::function<void(BindFailure)> listener;
    {
        std::lock_guard lock(g_mutex);
        g_failure = failure;
        listener = std::move(g_listener);
    }
    if (listener) listener(std::move(failure));
}

void on_bind_failure(std::function<void(BindFailure)> fn) {
    std::optional<BindFailure> known;
    {
        std::lock_guard lock(g_mutex);
        if (g_failure) {
            known = g_failure;
        } else {
            g_listener = std::move(fn);
        }
    }
    if (known) fn(std::move(*known));
}

}  // namespace tessarin::app
