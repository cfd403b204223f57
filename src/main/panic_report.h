#pragma once

#include <string_view>

namespace tessarin::app {

// Writes the report of a panic that ended a thread or task to standard error:
//   thread '<name>' panicked: <message>
void report_panic(std::string_view thread_name, std::string_view message);

}  // namespace tessarin::app
