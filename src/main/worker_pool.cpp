/*
 * Runs queued jobs on a fixed set of threads. Submitting a job appends it under mutex_ and wakes
 * one worker, which takes the oldest job and runs it with the lock released. Once the destructor
 * sets stopping_, nothing more is queued or taken, and it waits for the running jobs to return.
 */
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
    // Declared outside the locked block, so the dropped jobs and whatever they captured are
    // destroyed without mutex_ held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void WorkerPool::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

// With 4 workers and max_waiting 2, a job is accepted while at most 5 are queued or running and
// refused at 6.
bool WorkerPool::try_spawn(std::function<void()> job, std::size_t max_waiting) {
    {
        std::lock_guard lock(mutex_);
        // Counted with the running jobs, so that the bound does not depend on
        // how soon a worker takes its job.
        if (stopping_ || jobs_.size() + running_ >= workers_.size() + max_waiting) return false;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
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
            ++running_;
        }
        try {
            job();
        } catch (const std::exception& e) {
            report_panic("server-worker", e.what());
        } catch (...) {
            report_panic("server-worker", "unknown panic");
        }
        // Destroys the job's captures before the lock is taken and while the job still counts as
        // running.
        job = nullptr;
        std::lock_guard lock(mutex_);
        --running_;
    }
}

}  // namespace tessarin::app
