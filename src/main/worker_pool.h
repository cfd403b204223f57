#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarin::app {

// The server thread's runtime: a fixed set of worker threads that run the
// listener's connections and the long-lived server-side tasks. Destroying it
// drops what has not started and waits for the workers; a job that never
// returns (the update loop) is simply left behind when the process exits.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a worker. An exception that escapes it ends that job only.
    void spawn(std::function<void()> job);
    std::size_t size() const { return workers_.size(); }

    // The default worker count: one per processor core.
    static std::size_t default_size();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tessarin::app
