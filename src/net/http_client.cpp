/*
 * Runs HTTP requests on one worker thread that drives a curl multi handle. Callers leave jobs and
 * cancelled ids in two lists under a mutex and wake the worker, which takes both lists, starts and
 * drops transfers, lets curl make progress and reports what has finished. The running jobs belong
 * to the worker alone, so they need no lock until the destructor has joined it.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/transfer.h"

namespace tessarin::net {

namespace {

struct Job {
    std::uint64_t id = 0;
    HttpRequest request;
    HttpClient::Completion on_done;
    std::unique_ptr<Transfer> transfer;
};

}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::thread worker;

    std::mutex mutex;  // guards the three members below
    std::vector<std::unique_ptr<Job>> incoming;
    std::vector<std::uint64_t> cancelled;
    bool stopping = false;

    // Starts at 1, so the 0 that Fetch holds before its request is sent matches no job.
    std::atomic<std::uint64_t> next_id{1};
    // Touched by the worker only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Job>> running;

    void run();
    void start(std::unique_ptr<Job> job);
    void drop(std::uint64_t id);
    void complete(CURL* easy, CURLcode code);
};

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    ensure_curl_initialized();
    impl_->multi = curl_multi_init();
    impl_->share = curl_share_init();
    if (!impl_->multi || !impl_->share) throw std::bad_alloc();
    // Only the worker thread touches the handles, so the share needs no lock.
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // curl remembers a wakeup that comes while nobody is polling, so one sent just before the
    // worker enters curl_multi_poll() is not lost.
    curl_multi_wakeup(impl_->multi);
    impl_->worker.join();
    // With the worker joined, this thread may touch the handles. Easy handles leave the multi
    // handle before they are destroyed, and the share goes last because they refer to it.
    // Completions of the remaining jobs do not run.
    for (auto& [id, job] : impl_->running) {
        curl_multi_remove_handle(impl_->multi, job->transfer->handle());
    }
    impl_->running.clear();
    impl_->incoming.clear();
    curl_multi_cleanup(impl_->multi);
    curl_share_cleanup(impl_->share);
}

std::uint64_t HttpClient::submit(HttpRequest request, Completion on_done) {
    auto job = std::make_unique<Job>();
    job->id = impl_->next_id++;
    job->request = std::move(request);
    job->on_done = std::move(on_done);
    std::uint64_t id = job->id;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->incoming.push_back(std::move(job));
    }
    curl_multi_wakeup(impl_->multi);
    return id;
}

void HttpClient::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cancelled.push_back(id);
    }
    curl_multi_wakeup(impl_->multi);
}

void HttpClient::Impl::start(std::unique_ptr<Job> job) {
    job->transfer = std::make_unique<Transfer>(job->request);
    CURL* easy = job->transfer->handle();
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    // Lets complete() get from the easy handle back to its job. The job stays at this address when
    // its unique_ptr moves into the map.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, job.get());
    CURLMcode added = curl_multi_add_handle(multi, easy);
    if (added != CURLM_OK) {
        TransportError error{TransportFailure::Send, curl_multi_strerror(added)};
        job->on_done(std::unexpected(std::move(error)));
        return;
    }
    running.emplace(job->id, std::move(job));
}

void HttpClient::Impl::drop(std::uint64_t id) {
    auto it = running.find(id);
    if (it == running.end()) return;
    curl_multi_remove_handle(multi, it->second->transfer->handle());
    running.erase(it);
}

void HttpClient::Impl::complete(CURL* easy, CURLcode code) {
    Job* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    auto it = running.find(raw->id);
    // Takes the job out of the map first, so it stays alive through its completion and is then
    // destroyed on return. No lock is held here, so the completion may itself call submit() or
    // cancel().
    std::unique_ptr<Job> job = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi, easy);
    HttpResult result = job->transfer->finish(code);
    job->on_done(std::move(result));
}

void HttpClient::Impl::run() {
    for (;;) {
        std::vector<std::unique_ptr<Job>> new_jobs;
        std::vector<std::uint64_t> new_cancels;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            new_jobs.swap(incoming);
            new_cancels.swap(cancelled);
        }
        for (auto& job : new_jobs) start(std::move(job));
        // Runs after the starts, so a request submitted and cancelled within one round is already
        // in the map and can be dropped.
        for (std::uint64_t id : new_cancels) drop(id);

        int still_running = 0;
        curl_multi_perform(multi, &still_running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) complete(msg->easy_handle, msg->data.result);
        }
        // Woken early by submit(), cancel() and the destructor.
        curl_multi_poll(multi, nullptr, 0, 60'000, nullptr);
    }
}

}  // namespace tessarin::net
