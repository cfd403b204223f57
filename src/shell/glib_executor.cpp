#include "shell/glib_executor.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tessarin::shell {

// Shared with the idle source that drains it, so a source that fires after
// the executor is gone finds a closed queue instead of freed memory.
struct GlibExecutor::State {
    explicit State(GMainContext* ctx) : context(g_main_context_ref(ctx)) {}
    ~State() { g_main_context_unref(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    GMainContext* context;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool scheduled = false;
    bool closed = false;
    // Timers: touched on the UI thread only.
    async::Executor::TimerId next_timer = 1;
    std::unordered_map<async::Executor::TimerId, GSource*> timers;
};

namespace {

using State = GlibExecutor::State;

gboolean drain(gpointer data) {
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(state.mutex);
        state.scheduled = false;
        if (state.closed) return G_SOURCE_REMOVE;
        // Closures posted while this batch runs go to a later iteration, so
        // input and the other sources get their turn in between.
        batch.swap(state.queue);
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (...) {
            // An exception must not unwind through GLib's C frames; ending the
            // process here is what an escaped exception on the UI thread means.
            std::terminate();
        }
    }
    return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

struct Timer {
    std::shared_ptr<State> state;
    async::Executor::TimerId id;
    std::function<void()> fn;
};

gboolean fire(gpointer data) {
    auto& timer = *static_cast<Timer*>(data);
    if (timer.state->closed) return G_SOURCE_REMOVE;
    timer.state->timers.erase(timer.id);
    try {
        timer.fn();
    } catch (...) {
        std::terminate();  // as in drain()
    }
    return G_SOURCE_REMOVE;
}

void release_timer(gpointer data) { delete static_cast<Timer*>(data); }

}  // namespace

GlibExecutor::GlibExecutor(GMainContext* context)
    : state_(std::make_shared<State>(context != nullptr ? context : g_main_context_default())) {}

GlibExecutor::~GlibExecutor() {
    for (auto& [id, source] : std::exchange(state_->timers, {})) g_source_destroy(source);
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->queue);
    }
}

void GlibExecutor::post(std::function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->queue.push_back(std::move(fn));
        if (state_->scheduled) return;
        state_->scheduled = true;
    }
    GSource* source = g_idle_source_new();
    // The priority of input events: replies and signal flushes are what the
    // user waits for, not idle work.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, new std::shared_ptr<State>(state_), release);
    g_source_attach(source, state_->context);
    g_source_unref(source);
}

async::Executor::TimerId GlibExecutor::post_after(std::chrono::milliseconds delay,
                                                  std::function<void()> fn) {
    const TimerId id = state_->next_timer++;
    const auto ms = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
    GSource* source = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, fire, new Timer{state_, id, std::move(fn)}, release_timer);
    g_source_attach(source, state_->context);
    // The context holds the source until it has fired or is destroyed.
    g_source_unref(source);
    state_->timers.emplace(id, source);
    return id;
}

void GlibExecutor::cancel_timer(TimerId id) {
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return;
    GSource* source = it->second;
    state_->timers.erase(it);
    g_source_destroy(source);
}

}  // namespace tessarin::shell
