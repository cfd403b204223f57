/*
 * Joins the report into one string first, so that it reaches standard error in a single unbuffered
 * write rather than in several pieces.
 */
#include "main/panic_report.h"

#include <unistd.h>

#include <string>

namespace tessarin::app {

void report_panic(std::string_view thread_name, std::string_view message) {
    std::string line;
    line.reserve(thread_name.size() + message.size() + 24);
    line.append("thread '").append(thread_name).append("' panicked: ").append(message).append("\n");
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace tessarin::app
