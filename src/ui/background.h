#pragma once

// Heavy work of components runs on the background pool, in async/.
#include "async/background.h"

namespace tessarin::ui {
using async::in_background;
using async::return_free_memory;
}  // namespace tessarin::ui
