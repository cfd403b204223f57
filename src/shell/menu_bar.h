#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tessarin::shell {

// The window's menu bar: "Window" (Minimize, Close) and "Edit" (Undo, Redo,
// Cut, Copy, Paste, Select All). The Edit items run the web view's own
// editing commands, so they act on whatever has the focus inside the page.
// Their shortcuts are registered on `accel_group`.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, GtkAccelGroup* accel_group);

}  // namespace tessarin::shell
