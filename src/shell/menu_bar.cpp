#include "shell/menu_bar.h"

namespace tessarin::shell {

namespace {

struct EditItem {
    const char* label;
    const char* command;
    guint key;
    GdkModifierType modifiers;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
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

GtkWidget* add_menu(GtkWidget* bar, const char* label, GtkAccelGroup* accel_group) {
    GtkWidget* top = gtk_menu_item_new_with_label(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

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
    g_signal_connect_swapped(add_item(window_menu, "Close"), "activate",
                             G_CALLBACK(gtk_window_close), window);

    GtkWidget* edit_menu = add_menu(bar, "Edit", accel_group);
    for (const auto& entry : kEditItems) {
        GtkWidget* item = add_item(edit_menu, entry.label);
        gtk_widget_add_accelerator(item, "activate", accel_group, entry.key, entry.modifiers,
                                   GTK_ACCEL_VISIBLE);
        g_object_set_data(G_OBJECT(item), "command", const_cast<char*>(entry.command));
        g_signal_connect(item, "activate", G_CALLBACK(run_editing_command), view);
    }
    return bar;
}

}  // namespace tessarin::shell
