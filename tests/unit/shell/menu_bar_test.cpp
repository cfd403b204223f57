// The web view's own context menu keeps editing and link items only.

#include "shell/menu_bar.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessarin::shell {
namespace {

// Flattens a menu to plain numbers in item order, with -1 for a separator, so that whole menus can
// be compared as vectors.
std::vector<int> actions_of(WebKitContextMenu* menu) {
    std::vector<int> out;
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        out.push_back(webkit_context_menu_item_is_separator(item)
                          ? -1
                          : static_cast<int>(webkit_context_menu_item_get_stock_action(item)));
    }
    return out;
}

// The reverse of actions_of: a negative number becomes a separator. New items carry floating
// references that the menu takes over on appending; the caller owns the returned menu and must
// unref it.
WebKitContextMenu* menu_of(const std::vector<int>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (int a : actions) {
        webkit_context_menu_append(menu, a < 0 ? webkit_context_menu_item_new_separator()
                                               : webkit_context_menu_item_new_from_stock_action(
                                                     static_cast<WebKitContextMenuAction>(a)));
    }
    return menu;
}

TEST(ContextMenu, DropsNavigationAndTheSeparatorsItLeaves) {
    // Menus and their items are plain objects: no display is needed.
    constexpr int kSep = -1;
    const int back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK;
    const int forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD;
    const int stop = WEBKIT_CONTEXT_MENU_ACTION_STOP;
    const int reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
    const int copy = WEBKIT_CONTEXT_MENU_ACTION_COPY;
    const int paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE;
    const int open_link = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK;
    const int inspect = WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
    // Each pair is a menu before and after pruning. Dropping the navigation items leaves a
    // separator at the front in the second row and at the end in the third, and both must go. In
    // the fourth, dropping reload brings three separators together, of which one stays between
    // paste and open_link.
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        // What a right click on the page's background offers.
        {{back, forward, stop, reload}, {}},
        {{back, forward, reload, kSep, inspect}, {inspect}},
        {{open_link, kSep, copy, kSep, back, reload}, {open_link, kSep, copy}},
        {{copy, paste, kSep, kSep, reload, kSep, open_link}, {copy, paste, kSep, open_link}},
    };
    for (const auto& [before, after] : cases) {
        WebKitContextMenu* menu = menu_of(before);
        prune_context_menu(menu);
        // EXPECT lets the test carry on after a mismatch, so the menu is still released.
        EXPECT_EQ(actions_of(menu), after);
        g_object_unref(menu);
    }
}

}  // namespace
}  // namespace tessarin::shell
