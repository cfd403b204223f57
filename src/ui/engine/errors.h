#pragma once

// report_error: where the layer reports what it cannot show to the user,
// and the reporter the program installs.

#include <exception>
#include <functional>
#include <string_view>

namespace tessarin::ui {

// Where the layer reports what it cannot show to the user: an unreadable
// router location, a task that ended by an exception, a reply that no longer
// has anyone waiting. The program installs a reporter that logs; until then
// each report is one line on standard error.
using ErrorReporter = std::function<void(std::string_view message)>;

// Replaces the reporter (process-wide; install it before the first root).
void set_error_reporter(ErrorReporter reporter);

void report_error(std::string_view message);

// Called when a spawned task ends by an exception. The default reports
// "task ended by an exception: {what}" and goes on; the window installs a
// handler that ends the process, since an exception escaping interface code
// is a broken invariant.
using TaskFailureHandler = std::function<void(std::exception_ptr error)>;
void set_task_failure_handler(TaskFailureHandler handler);
void report_task_failure(std::exception_ptr error);

}  // namespace tessarin::ui
