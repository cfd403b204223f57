/*
 * Holds the process-wide error reporter and task-failure handler under one mutex. A task failure
 * with no handler set becomes a text message for the reporter, which in turn falls back to
 * standard error.
 */
#include "ui/engine/errors.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace tessarin::ui {

namespace {
std::mutex g_mutex;
ErrorReporter g_reporter;
TaskFailureHandler g_task_failure;

// The handler as set now, copied out so that it runs without the lock held.
template <class F>
F current(const F& handler) {
    std::lock_guard lock(g_mutex);
    // The copy is made before the lock is released, so a running handler may install another
    // without deadlocking.
    return handler;
}
}  // namespace

void set_error_reporter(ErrorReporter reporter) {
    std::lock_guard lock(g_mutex);
    g_reporter = std::move(reporter);
}

void report_error(std::string_view message) {
    if (ErrorReporter reporter = current(g_reporter)) {
        reporter(message);
        return;
    }
    std::string line(message);
    line += '\n';
    // Written by size, since the message may lack a terminating null.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void set_task_failure_handler(TaskFailureHandler handler) {
    std::lock_guard lock(g_mutex);
    g_task_failure = std::move(handler);
}

void report_task_failure(std::exception_ptr error) {
    if (TaskFailureHandler handler = current(g_task_failure)) {
        handler(error);
        return;
    }
    try {
        // Rethrowing gives access to the exception's type; `error` must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        report_error(std::string("task ended by an exception: ") + e.what());
    } catch (...) {
        report_error("task ended by an exception");
    }
}

}  // namespace tessarin::ui
