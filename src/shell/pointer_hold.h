#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "shell/key_click_order.h"

namespace tessarin::shell {

// Holds the web view's pointer presses (and the pointer events after them)
// until the page has seen the key presses that came before them, then hands
// them to the view in their order (see KeyClickOrder). Lives as long as the
// view or shorter.
class PointerHold {
public:
    explicit PointerHold(WebKitWebView* view);
    ~PointerHold();
    PointerHold(const PointerHold&) = delete;
    PointerHold& operator=(const PointerHold&) = delete;

    // The page's side: a script that answers the number of keydown events
    // the page has seen, or -1 before the page counts them.
    static constexpr const char* kPageCount =
        "window.__tessarin && window.__tessarin.keys ? window.__tessarin.keys() : -1";

private:
    static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self) noexcept;
    static gboolean on_key_back(GtkWidget*, GdkEventKey*, gpointer self) noexcept;
    static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

    void ask_page();
    void release();
    void clear();

    WebKitWebView* view_;
    KeyClickOrder order_;
    std::deque<GdkEvent*> held_;
    bool replaying_ = false;
    bool asking_ = false;
    guint poll_timer_ = 0;
    guint watch_timer_ = 0;
    GCancellable* cancel_;
};

}  // namespace tessarin::shell
