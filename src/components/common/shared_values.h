#pragma once

#include <cstdint>
#include <string>

#include "ui/engine/signal.h"

namespace tessarin::components {

// The reactive values that Layout provides to every page below it. Pages
// find them by kind: use_context<SplitPaneMode>() and so on.

// "off", "horizontal" or "vertical", as the back end keeps it (unchecked).
using SplitPaneMode = ui::Signal<std::string>;
// Only its changes matter: a page that added, changed or removed an account
// adds 1, and every account list that read it is read again.
using AccountsRefresh = ui::Signal<std::uint32_t>;
// The sidebar column's width in CSS pixels.
using SidebarWidth = ui::Signal<double>;

}  // namespace tessarin::components
