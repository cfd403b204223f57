#pragma once

// The executor lives in async/, below the interface and the network.
#include "async/executor.h"

namespace tessarin::ui {
using Executor = async::Executor;
}  // namespace tessarin::ui
