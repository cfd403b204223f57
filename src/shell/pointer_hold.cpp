#include "shell/pointer_hold.h"

#include <algorithm>
#include <iterator>

#include "log/log.h"
#include "shell/gobject_handle.h"

namespace tessarin::shell {

namespace {

using Kind = KeyClickOrder::Kind;

// Between two questions to a page that is still behind: short against a
// key's own work, long enough not to crowd the page's thread.
constexpr guint kPollMs = 4;
// Keys the view may still hand back; a key it handled never comes back, and
// those the page has seen are dropped as its count passes them.
constexpr std::size_t kKeysOutMax = 256;

Kind kind_of(const GdkEvent* event, bool over_scrollbar) {
    switch (event->type) {
        case GDK_KEY_PRESS:
            return Kind::key;
        case GDK_KEY_RELEASE:
        case GDK_SCROLL:
            return Kind::ordered;
        case GDK_BUTTON_PRESS:
            // The buttons the page counts; a double or triple press comes
            // beside the press itself and is not sent again.
            if (event->button.button < 1 || event->button.button > 3) return Kind::follower;
            // A press on a scrollbar moves no focus and the page never hears
            // it, but it keeps its place.
            return over_scrollbar ? Kind::ordered : Kind::press;
        default:
            return Kind::follower;
    }
}

bool is_key(const GdkEvent* event) {
    return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
}

bool counted(Kind kind) { return kind == Kind::key || kind == Kind::press; }

}  // namespace

PointerHold::PointerHold(WebKitWebView* view) : view_(view), cancel_(g_cancellable_new()) {
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    // Before the view's own handlers, so that an event is held before the
    // view sends it.
    for (const char* signal :
         {"key-press-event", "key-release-event", "button-press-event", "button-release-event",
          "motion-notify-event", "scroll-event", "enter-notify-event", "leave-notify-event"}) {
        g_signal_connect(view_, signal, G_CALLBACK(on_input), this);
    }
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(on_target), this);
}

PointerHold::~PointerHold() {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (ask_source_ != 0) g_source_remove(ask_source_);
    for (auto& held : held_) gdk_event_free(held.first);
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

gboolean PointerHold::on_input(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
    auto* self = static_cast<PointerHold*>(data);
    if (self->replaying_) return FALSE;
    if (is_key(event) && self->handed_back(event)) return FALSE;
    const Kind kind = kind_of(event, self->over_scrollbar_);
    if (self->order_.arrive(kind)) {
        if (is_key(event)) self->key_out(event, self->order_.keys_sent());
        if (counted(kind)) self->want_count();
        return FALSE;
    }
    self->held_.emplace_back(gdk_event_copy(event), kind);
    self->want_count();
    return TRUE;
}

void PointerHold::on_target(WebKitWebView*, WebKitHitTestResult* hit, guint,
                            gpointer data) noexcept {
    static_cast<PointerHold*>(data)->over_scrollbar_ =
        webkit_hit_test_result_context_is_scrollbar(hit) != FALSE;
}

void PointerHold::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<PointerHold*>(data);
    // An answer still on its way counts the old document.
    self->stop_asking();
    self->keys_out_.clear();
    self->release(self->order_.page_started());
    if (self->order_.holding()) self->want_count();
}

bool PointerHold::handed_back(const GdkEvent* event) {
    const GdkEventKey& key = event->key;
    auto it = std::find_if(keys_out_.begin(), keys_out_.end(), [&](const KeyOut& out) {
        return out.type == key.type && out.time == key.time &&
               out.keycode == key.hardware_keycode && out.state == key.state;
    });
    if (it == keys_out_.end()) return false;
    keys_out_.erase(it);
    return true;
}

void PointerHold::key_out(const GdkEvent* event, std::uint64_t position) {
    const GdkEventKey& key = event->key;
    // A release is settled once the page has seen a key or press after it.
    keys_out_.push_back({key.type, key.time, key.hardware_keycode, key.state,
                         key.type == GDK_KEY_PRESS ? position : position + 1});
    if (keys_out_.size() > kKeysOutMax) keys_out_.pop_front();
}

gboolean PointerHold::on_ask(gpointer self) noexcept {
    auto* hold = static_cast<PointerHold*>(self);
    hold->ask_source_ = 0;
    hold->ask_page();
    return G_SOURCE_REMOVE;
}

void PointerHold::want_count() {
    answers_unmoved_ = 0;
    if (asking_ || ask_source_ != 0) return;
    // Once the view has sent what just passed, so that the answer can count it.
    ask_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &PointerHold::on_ask, this, nullptr);
}

void PointerHold::stop_asking() {
    if (ask_source_ != 0) {
        g_source_remove(ask_source_);
        ask_source_ = 0;
    }
    if (asking_) {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
        cancel_ = g_cancellable_new();
        asking_ = false;
    }
}

void PointerHold::ask_page() {
    if (view_ == nullptr || asking_) return;
    asking_ = true;
    asked_at_sent_ = order_.sent();
    webkit_web_view_evaluate_javascript(
        view_, kPageCount, -1, nullptr, nullptr, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            GErrorHandle error;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, error.out());
            if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            std::int64_t counts[2] = {-1, -1};
            if (value != nullptr) {
                if (jsc_value_is_array(value)) {
                    for (guint i = 0; i < 2; ++i) {
                        JSCValue* count = jsc_value_object_get_property_at_index(value, i);
                        if (jsc_value_is_number(count)) {
                            counts[i] = static_cast<std::int64_t>(jsc_value_to_double(count));
                        }
                        g_object_unref(count);
                    }
                }
                g_object_unref(value);
            }
            static_cast<PointerHold*>(p)->answered(counts[0], counts[1]);
        },
        this);
}

void PointerHold::answered(std::int64_t keys, std::int64_t presses) {
    asking_ = false;
    const std::uint64_t seen_before = order_.seen();
    const bool news = order_.sent() != asked_at_sent_;
    const auto released = order_.page_count(keys, presses, KeyClickOrder::Clock::now());
    const std::uint64_t keys_seen = order_.keys_seen();
    std::erase_if(keys_out_, [&](const KeyOut& out) { return out.settled_at <= keys_seen; });
    answers_unmoved_ = news || order_.seen() != seen_before ? 0 : answers_unmoved_ + 1;
    if (released.stood_still) {
        TLOG_INFO("tessarin::shell",
                  "held input goes on: the page answers, but its count of keys and clicks "
                  "has stood still for a second",
                  {{"keys", keys}, {"presses", presses}});
    }
    release(released.events);
    if (asking_ || ask_source_ != 0) return;
    // While nothing is held the count is kept fresh for the next event, until
    // two answers in a row bring nothing new.
    if (!order_.holding() && !(order_.behind() && answers_unmoved_ < 2)) return;
    ask_source_ = g_timeout_add(kPollMs, &PointerHold::on_ask, this);
}

void PointerHold::release(std::size_t count) {
    if (count == 0) return;
    // Handed to GTK again in their order; what arrives meanwhile waits behind
    // what is still held.
    std::deque<std::pair<GdkEvent*, Kind>> going;
    auto end = held_.begin() + static_cast<std::ptrdiff_t>(count);
    std::move(held_.begin(), end, std::back_inserter(going));
    held_.erase(held_.begin(), end);
    const auto n_counted = std::count_if(going.begin(), going.end(),
                                         [](const auto& held) { return counted(held.second); });
    const auto n_keys = std::count_if(going.begin(), going.end(),
                                      [](const auto& held) { return held.second == Kind::key; });
    std::uint64_t position = order_.keys_sent() - static_cast<std::uint64_t>(n_keys);
    replaying_ = true;
    for (auto& [event, kind] : going) {
        if (kind == Kind::key) ++position;
        if (is_key(event)) key_out(event, position);
        if (view_ != nullptr) gtk_main_do_event(event);
        gdk_event_free(event);
    }
    replaying_ = false;
    if (n_counted > 0 || order_.holding()) want_count();
}

}  // namespace tessarin::shell
