#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "shell/key_click_order.h"

namespace tessarin::shell {

// Holds the web view's input events in one ordered queue from the moment
// one of them could overtake an event made before it (see KeyClickOrder),
// and hands them to the view in their order as the page reports what it has
// seen. The queue never blocks: the main loop runs while input waits, so a
// page that stays busy holds its input until it is free and the window still
// closes. Lives as long as the view or shorter.
class PointerHold {
public:
    explicit PointerHold(WebKitWebView* view);
    ~PointerHold();
    PointerHold(const PointerHold&) = delete;
    PointerHold& operator=(const PointerHold&) = delete;

    // The page's side: a script that answers the numbers of keydown and of
    // button press events the page has seen, or null before it counts them.
    static constexpr const char* kPageCount =
        "window.__tessarin && window.__tessarin.inputs ? window.__tessarin.inputs() : null";

private:
    // A key event handed to the view. The view hands a key the page left
    // alone back to GTK as a copy of the event, which passes here again: it
    // is the same event, neither counted nor held a second time.
    struct KeyOut {
        GdkEventType type;
        guint32 time;
        guint16 keycode;
        guint state;
        std::uint64_t settled_at;  // the page's key count past which it cannot come back
    };

    static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
    static void on_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

    bool handed_back(const GdkEvent* event);
    void key_out(const GdkEvent* event, std::uint64_t position);
    void want_count();
    static gboolean on_ask(gpointer self) noexcept;
    void ask_page();
    void answered(std::int64_t keys, std::int64_t presses);
    void release(std::size_t count);
    void stop_asking();

    WebKitWebView* view_;
    KeyClickOrder order_;
    std::deque<std::pair<GdkEvent*, KeyClickOrder::Kind>> held_;
    std::deque<KeyOut> keys_out_;
    bool replaying_ = false;
    // The pointer is over a scrollbar: the page hears no press there.
    bool over_scrollbar_ = false;
    bool asking_ = false;
    std::uint64_t asked_at_sent_ = 0;
    int answers_unmoved_ = 0;
    guint ask_source_ = 0;
    GCancellable* cancel_;
};

}  // namespace tessarin::shell
