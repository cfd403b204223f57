#pragma once

#include "async/executor.h"

namespace tessarin::async {

// The process-wide executor for work too heavy for the interface thread
// (reading a tens-of-megabytes answer, writing a large file): a few threads
// of its own, created on first use and never ended, like the process's other
// workers. Closures may run in any order and at the same time; work that
// must resume the interface hands its result back through that thread's
// executor (see callback_awaiter.h). It has no timers.
Executor& background();

}  // namespace tessarin::async
