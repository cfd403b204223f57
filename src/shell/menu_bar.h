#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tessarin::shell {

// The window's menu bar: "Window" (Minimize, Close) and "Edit" (Undo, Redo,
// Cut, Copy, Paste, Select All). The Edit items run the web view's own
// editing commands, so they act on whatever has the focus inside the page.
// Their shortcuts are registered on `accel_group`.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, GtkAccelGroup* accel_group);

// Takes the page-navigation items (Back, Forward, Stop, Reload) out of the
// web view's own context menu, with the separators they leave dangling: the
// interface keeps no history, and Reload would throw away every unsaved
// input. Editing and link items stay.
void prune_context_menu(WebKitContextMenu* menu);

// Prunes every context menu of `view` before it opens.
void prune_context_menus_of(WebKitWebView* view);

}  // namespace tessarin::shell
