#pragma once

#include "async/sleep.h"

namespace tessarin::ui {
using async::sleep_for;
using async::SleepAwaiter;
}  // namespace tessarin::ui
