#include "async/background.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "log/log.h"

namespace tessarin::async {

namespace {

class WorkerPool final : public Executor {
public:
    explicit WorkerPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) std::thread([this] { run(); }).detach();
    }

    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        wake_.notify_one();
    }

private:
    void run() {
        Scope scope(this);
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            // A failure ends that piece of work, not the thread.
            try {
                fn();
            } catch (const std::exception& e) {
                TLOG_ERROR("tessarin::async", "background work failed", {{"error", e.what()}});
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

Executor& background() {
    // Never destroyed: its threads are detached and may still wait on it
    // while the process exits.
    static auto* pool = new WorkerPool(2);
    return *pool;
}

void return_free_memory() {
    struct Trimmer {
        std::mutex mutex;
        std::condition_variable wake;
        bool asked = false;
    };
    // Never destroyed, like the pool: its thread may wait on it at exit.
    static auto* trimmer = [] {
        auto* t = new Trimmer;
        std::thread([t] {
            for (;;) {
                {
                    std::unique_lock lock(t->mutex);
                    t->wake.wait(lock, [t] { return t->asked; });
                }
                // What the caller is leaving is usually freed just after it
                // asks (the page is unmounted once its successor rendered),
                // and a burst of asks is served by one trim.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                {
                    std::lock_guard lock(t->mutex);
                    t->asked = false;
                }
                // Walks every arena, not only this thread's, and returns the
                // free pages inside the heaps as well as those at their tops.
                ::malloc_trim(0);
            }
        }).detach();
        return t;
    }();
    {
        std::lock_guard lock(trimmer->mutex);
        trimmer->asked = true;
    }
    trimmer->wake.notify_one();
}

void return_large_blocks_when_freed() {
    // Setting either bound turns glibc's own adjustment of both off.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace tessarin::async
