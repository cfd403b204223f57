#include "main/worker_pool.h"

#include <exception>

#include "log/log.h"
#include "main/panic_report.h"

namespace tessarin::app {

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    ready_.notify_all();
    for (auto& w : workers_) {
        // A worker stuck in a job that never ends cannot be joined; the
        // process is ending with it anyway.
        if (w.joinable()) w.detach();
    }
}

void WorkerPool::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

std::size_t WorkerPool::default_size() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 4 : n;
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            report_panic("server-worker", e.what());
        } catch (...) {
            report_panic("server-worker", "unknown panic");
        }
    }
}

}  // namespace tessarin::app
