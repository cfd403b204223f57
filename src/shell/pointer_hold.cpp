#include "shell/pointer_hold.h"

#include "shell/gobject_handle.h"

namespace tessarin::shell {

namespace {

// Between two questions to a page that is still behind: short against a
// key's own work, long enough not to crowd the page's thread.
constexpr guint kPollMs = 4;
constexpr guint kWatchMs = 50;

bool is_press(const GdkEvent* event) {
    return event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
           event->type == GDK_3BUTTON_PRESS;
}

}  // namespace

PointerHold::PointerHold(WebKitWebView* view) : view_(view), cancel_(g_cancellable_new()) {
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    // Before the view's own handlers: a key counts as it goes to the page, a
    // pointer event is held before the view sends it.
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
    // Reached only by a key press the view handed back unhandled, which
    // passes through a second time.
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_key_back), this);
    for (const char* signal :
         {"button-press-event", "button-release-event", "motion-notify-event"}) {
        g_signal_connect(view_, signal, G_CALLBACK(on_pointer), this);
    }
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PointerHold::~PointerHold() {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (poll_timer_ != 0) g_source_remove(poll_timer_);
    if (watch_timer_ != 0) g_source_remove(watch_timer_);
    clear();
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

gboolean PointerHold::on_key(GtkWidget*, GdkEventKey*, gpointer self) noexcept {
    static_cast<PointerHold*>(self)->order_.key_sent();
    return FALSE;
}

gboolean PointerHold::on_key_back(GtkWidget*, GdkEventKey*, gpointer self) noexcept {
    static_cast<PointerHold*>(self)->order_.key_handed_back();
    return FALSE;
}

void PointerHold::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<PointerHold*>(self)->order_.page_started();
}

gboolean PointerHold::on_pointer(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
    auto* self = static_cast<PointerHold*>(data);
    if (self->replaying_) return FALSE;
    if (!self->order_.hold(is_press(event), KeyClickOrder::Clock::now())) return FALSE;
    self->held_.push_back(gdk_event_copy(event));
    if (!self->asking_ && self->poll_timer_ == 0) self->ask_page();
    if (self->watch_timer_ == 0) {
        self->watch_timer_ = g_timeout_add(
            kWatchMs,
            [](gpointer p) -> gboolean {
                auto* hold = static_cast<PointerHold*>(p);
                if (!hold->order_.holding()) {
                    hold->watch_timer_ = 0;
                    return G_SOURCE_REMOVE;
                }
                if (hold->order_.release_if_stalled(KeyClickOrder::Clock::now())) {
                    hold->watch_timer_ = 0;
                    hold->release();
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            self);
    }
    return TRUE;
}

void PointerHold::ask_page() {
    if (view_ == nullptr) return;
    asking_ = true;
    webkit_web_view_evaluate_javascript(
        view_, kPageCount, -1, nullptr, nullptr, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            GErrorHandle error;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, error.out());
            if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            auto* self = static_cast<PointerHold*>(p);
            self->asking_ = false;
            std::int64_t seen = -1;
            if (value != nullptr) {
                if (jsc_value_is_number(value)) {
                    seen = static_cast<std::int64_t>(jsc_value_to_double(value));
                }
                g_object_unref(value);
            }
            if (!self->order_.holding()) return;
            if (self->order_.release_on_count(seen, KeyClickOrder::Clock::now())) {
                self->release();
                return;
            }
            self->poll_timer_ = g_timeout_add(
                kPollMs,
                [](gpointer q) -> gboolean {
                    auto* hold = static_cast<PointerHold*>(q);
                    hold->poll_timer_ = 0;
                    if (hold->order_.holding()) hold->ask_page();
                    return G_SOURCE_REMOVE;
                },
                self);
        },
        this);
}

void PointerHold::release() {
    // Handed to GTK again in their order; the view now takes them as they
    // come, while new ones arriving meanwhile wait for their turn.
    std::deque<GdkEvent*> events = std::move(held_);
    held_.clear();
    replaying_ = true;
    for (GdkEvent* event : events) {
        if (view_ != nullptr) gtk_main_do_event(event);
        gdk_event_free(event);
    }
    replaying_ = false;
}

void PointerHold::clear() {
    for (GdkEvent* event : held_) gdk_event_free(event);
    held_.clear();
}

}  // namespace tessarin::shell
