#pragma once

#include "async/manual_executor.h"

namespace tessarin::ui {
using ManualExecutor = async::ManualExecutor;
}  // namespace tessarin::ui
