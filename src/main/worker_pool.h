#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarin::app {

// A fixed set of worker threads that run the listener's requests, one lane
// of them (pages, or the sign-in). Destroying it drops the jobs that have not
// started and waits for those that run.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a worker. An exception that escapes it ends that job only.
    void spawn(std::function<void()> job);
    // As spawn, unless every worker is busy and `max_waiting` jobs already
    // wait: then the job is dropped and false returned.
    bool try_spawn(std::function<void()> job, std::size_t max_waiting);
    std::size_t size() const { return workers_.size(); }

    // The default worker count: one per processor core.
    static std::size_t default_size();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tessarin::app
