#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "async/callback_awaiter.h"
#include "async/executor.h"

namespace tessarin::async {

// The process-wide executor for work too heavy for the interface thread
// (reading a tens-of-megabytes answer, writing a large file): a few threads
// of its own, created on first use and never ended, like the process's other
// workers. Closures may run in any order and at the same time; work that
// must resume the interface hands its result back through that thread's
// executor (see callback_awaiter.h). It has no timers.
Executor& background();

// Runs `work` on background() and resumes the awaiting task with its result
// on the task's own thread:
//
//   std::optional<std::string> clean = co_await in_background<std::string>(
//       [html = std::move(html)] { return clean_email_html(html); });
//
// None when the work threw. A task destroyed meanwhile resumes nothing; the
// work still runs to its end and its result is dropped there.
template <class T>
CallbackAwaiter<std::optional<T>> in_background(std::function<T()> work) {
    return await_callback<std::optional<T>>(
        [work = std::move(work)](std::function<void(std::optional<T>)> done) mutable {
            background().post([work = std::move(work), done = std::move(done)] {
                std::optional<T> result;
                try {
                    result.emplace(work());
                } catch (const std::exception&) {
                    result.reset();
                }
                done(std::move(result));
            });
        });
}

// Hands memory that the process freed back to the system, about a second
// later and on a thread of its own. glibc keeps freed pages of its heaps
// (and of every thread's arena) for reuse, so after a large answer or page
// is gone the process would otherwise stay at its peak. Calls close
// together are served by one trim.
void return_free_memory();

// Makes every block of kLargeBlock bytes or more come from the system on its
// own and go back to it when freed, and keeps the heaps' trim bound small.
// glibc would otherwise raise both bounds after the first large block is
// freed (up to 32 MB and twice that): a later body or attachment of tens of
// megabytes is then carved out of a thread's heap, and the free space it
// leaves at the top of a thread's heap is never handed back, not even by
// malloc_trim. Call once, early in main, before the other threads start.
inline constexpr std::size_t kLargeBlock = 1024 * 1024;
void return_large_blocks_when_freed();

}  // namespace tessarin::async
