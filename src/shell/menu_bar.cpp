/*
 * Builds the window's GTK menu bar and trims the context menus WebKit offers. The Edit menu comes
 * from a table: each row becomes an item with a shortcut and a command name attached as object
 * data, which one shared handler reads back and runs on the view. The handlers get the window and
 * the view as plain pointers without a reference, so both must outlive the items.
 */
#include "shell/menu_bar.h"

#include <vector>

namespace tessarin::shell {

namespace {

// `command` is stored by pointer on the menu item and read at each activation, so it must point to
// storage that lasts, as string literals do.
struct EditItem {
    const char* label;
    const char* command;
    guint key;
    GdkModifierType modifiers;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
// Combining two flags with | gives an integer in C++, which needs a cast to become the enum again.
constexpr auto kCtrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

constexpr EditItem kEditItems[] = {
    {"Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, kCtrl},
    {"Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, kCtrlShift},
    {"Cut", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, kCtrl},
    {"Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, kCtrl},
    {"Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, kCtrl},
    {"Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, kCtrl},
};

GtkWidget* add_item(GtkWidget* menu, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// Returns the inner menu, which takes the items, not the entry shown in the bar.
GtkWidget* add_menu(GtkWidget* bar, const char* label, GtkAccelGroup* accel_group) {
    GtkWidget* top = gtk_menu_item_new_with_label(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

// Relies on "command" having been attached to the item when the menu was built.
void run_editing_command(GtkMenuItem* item, gpointer view) {
    auto* command = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "command"));
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, GtkAccelGroup* accel_group) {
    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* window_menu = add_menu(bar, "Window", accel_group);
    // No shortcuts here: a stray key press must not close a message being written.
    g_signal_connect_swapped(add_item(window_menu, "Minimize"), "activate",
                             G_CALLBACK(gtk_window_iconify), window);
    // Works like the close button of the window frame: a delete-event handler can still keep the
    // window open.
    g_signal_connect_swapped(add_item(window_menu, "Close"), "activate",
                             G_CALLBACK(gtk_window_close), window);

    GtkWidget* edit_menu = add_menu(bar, "Edit", accel_group);
    for (const auto& entry : kEditItems) {
        GtkWidget* item = add_item(edit_menu, entry.label);
        // The shortcut emits the same "activate" signal as a click, so both end in
        // run_editing_command().
        gtk_widget_add_accelerator(item, "activate", accel_group, entry.key, entry.modifiers,
                                   GTK_ACCEL_VISIBLE);
        g_object_set_data(G_OBJECT(item), "command", const_cast<char*>(entry.command));
        g_signal_connect(item, "activate", G_CALLBACK(run_editing_command), view);
    }
    return bar;
}

// Back, Separator, Copy, Separator, Reload ends as Copy alone: the first separator would lead, and
// the second is found to trail once the walk is over.
void prune_context_menu(WebKitContextMenu* menu) {
    // Items are collected first because removing one would change the list being walked.
    std::vector<WebKitContextMenuItem*> drop;
    bool previous_kept_is_separator = true;  // nothing kept yet: a separator would lead
    WebKitContextMenuItem* last_kept = nullptr;
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (action == WEBKIT_CONTEXT_MENU_ACTION_GO_BACK ||
            action == WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD ||
            action == WEBKIT_CONTEXT_MENU_ACTION_STOP || action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD ||
            (separator && previous_kept_is_separator)) {
            drop.push_back(item);
            continue;
        }
        previous_kept_is_separator = separator;
        last_kept = item;
    }
    // One check is enough: a separator right after a kept separator was already dropped, so at
    // most one can trail.
    if (last_kept != nullptr && webkit_context_menu_item_is_separator(last_kept)) {
        drop.push_back(last_kept);
    }
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
}

void prune_context_menus_of(WebKitWebView* view) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean {
                         // Pruning comes first, so the count below is of what is left; returning
                         // TRUE keeps WebKit from showing the menu.
                         prune_context_menu(menu);
                         // An empty menu is not shown at all.
                         return webkit_context_menu_get_n_items(menu) == 0;
                     }),
                     nullptr);
}

}  // namespace tessarin::shell
