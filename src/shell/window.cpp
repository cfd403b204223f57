#include "shell/window.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "log/log.h"
#include "shell/app_scheme.h"
#include "shell/browser.h"
#include "shell/downloads.h"
#include "shell/gobject_handle.h"
#include "shell/menu_bar.h"
#include "shell/navigation_policy.h"
#include "shell/pointer_hold.h"

namespace tessarin::shell {

namespace {

constexpr const char* kMessageChannel = "tessarin";

std::string take_string(char* owned) {
    if (owned == nullptr) return "null";
    std::string out(owned);
    g_free(owned);
    return out;
}

}  // namespace

struct Window::Impl {
    AppScheme scheme;
    bool hold_index = false;
    std::vector<GObjectHandle<WebKitURISchemeRequest>> held_requests;
    bool automation = false;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    bool shown = false;
    bool wait_fired = false;
    bool waiting = false;     // in run_until
    bool wait_ended = false;  // end_wait() was called
    WebKitWebView* view = nullptr;
    std::unique_ptr<PointerHold> pointer_hold;
    bool start_loaded = false;
    bool page_ready = false;
    std::vector<std::string> outbox;
    std::vector<std::string> inbox;
    std::function<void(std::string)> receiver;

    void send(const std::string& json);
    void page_message(std::string message);
    bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

    // GTK and WebKit callbacks. They are noexcept: an exception must not
    // cross the C frames that call them, so one that escapes ends the process,
    // as any exception escaping interface code on the UI thread does.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept;
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) noexcept;
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) noexcept;
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) noexcept;
    static void on_view_close(WebKitWebView*, gpointer self) noexcept;
    static void on_destroy(GtkWidget*, gpointer self) noexcept;
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) noexcept;
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) noexcept;
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept;
};

// ---------------------------------------------------------------------------
// The bridge

void Window::Impl::send(const std::string& json) {
    if (view == nullptr) return;
    // The message goes as a string argument, data rather than source code:
    // the page parses it as JSON, which is far cheaper than compiling a
    // megabyte of script. The bridge's encoder writes valid UTF-8 only.
    static constexpr const char* kApply = "window.__tessarin.apply(m);";
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(json.c_str()));
    // WebKit copies the arguments but never takes their floating reference,
    // so a message left floating would stay in memory for good: it is ours
    // to drop once the call has read it.
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(
        view, kApply, -1, args, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GErrorHandle error;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out());
            if (value != nullptr) g_object_unref(value);
            if (error) {
                TLOG_WARN("tessarin::shell", "the page could not apply a message",
                          {{"error", error.message()}});
            }
        },
        nullptr);
    g_variant_unref(args);
}

void Window::Impl::page_message(std::string message) {
    if (!page_ready) {
        // The page speaks only once its bridge is running, so what was held
        // for it can go now, ahead of anything the receiver answers.
        page_ready = true;
        for (const auto& json : std::exchange(outbox, {})) send(json);
    }
    if (receiver) {
        receiver(std::move(message));
    } else {
        inbox.push_back(std::move(message));
    }
}

void Window::post_to_page(std::string json) {
    if (impl_->page_ready) {
        impl_->send(json);
    } else {
        impl_->outbox.push_back(std::move(json));
    }
}

void Window::set_on_page_message(std::function<void(std::string)> receiver) {
    impl_->receiver = std::move(receiver);
    if (!impl_->receiver) return;
    for (auto& message : std::exchange(impl_->inbox, {})) impl_->receiver(std::move(message));
}

void Window::Impl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                     gpointer self) noexcept {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value))
                                                  : take_string(jsc_value_to_json(value, 0));
    static_cast<Impl*>(self)->page_message(std::move(text));
}

// ---------------------------------------------------------------------------
// What the view loads

void Window::Impl::on_app_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
    auto* impl = static_cast<Impl*>(self);
    if (impl->hold_index && impl->scheme.asks_for_index(request)) {
        impl->held_requests.emplace_back(
            static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
        return;
    }
    impl->scheme.serve(request);
}

void Window::release_index() {
    impl_->hold_index = false;
    for (auto& request : std::exchange(impl_->held_requests, {})) {
        impl_->scheme.serve(request.get());
    }
}

bool Window::Impl::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    NavigationKind kind;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        kind = NavigationKind::main_frame;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        kind = NavigationKind::new_window;
    } else {
        return false;  // responses: WebKit's own handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto how = webkit_navigation_action_get_navigation_type(action);
    bool user_initiated = webkit_navigation_action_is_user_gesture(action) ||
                          how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          how == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    const bool reload = how == WEBKIT_NAVIGATION_TYPE_RELOAD;
    switch (judge_navigation({kind, uri, user_initiated, reload}, AppScheme::kStartUri,
                             start_loaded, automation)) {
        case NavigationVerdict::load:
            start_loaded = true;
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::open_in_browser:
            open_in_browser(uri);
            webkit_policy_decision_ignore(decision);
            break;
        case NavigationVerdict::download:
            webkit_policy_decision_download(decision);
            break;
        case NavigationVerdict::refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return true;
}

gboolean Window::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) noexcept {
    return static_cast<Impl*>(self)->decide(decision, type) ? TRUE : FALSE;
}

// window.open() reaches here without a policy decision first.
GtkWidget* Window::Impl::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                   gpointer) noexcept {
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (judge_navigation({NavigationKind::new_window, uri}, AppScheme::kStartUri, true) ==
        NavigationVerdict::open_in_browser) {
        open_in_browser(uri);
    }
    return nullptr;  // no window, ever
}

void Window::Impl::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                       gpointer) noexcept {
    save_download(download);
}

// ---------------------------------------------------------------------------
// Keys, closing, WebDriver

// Keys go to the page first, as in a browser: a shortcut fires only for a key
// press that the page left alone, which WebKit hands back to GTK.
gboolean Window::Impl::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) noexcept {
    auto* window = GTK_WINDOW(widget);
    if (!gtk_window_propagate_key_event(window, event)) gtk_window_activate_key(window, event);
    // GTK's own handler would give the key to the page a second time.
    return TRUE;
}

// A WebDriver session that ends asks the view to close: end as a closed window does.
void Window::Impl::on_view_close(WebKitWebView*, gpointer self) noexcept {
    if (auto* impl = static_cast<Impl*>(self); impl->window != nullptr) {
        gtk_widget_destroy(impl->window);
    }
}

void Window::Impl::on_destroy(GtkWidget*, gpointer self) noexcept {
    auto* impl = static_cast<Impl*>(self);
    impl->window = nullptr;
    impl->view = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
}

void Window::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                         gpointer self) noexcept {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tessarin");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// The session drives the program's one view; it never gets another.
WebKitWebView* Window::Impl::on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept {
    return static_cast<Impl*>(self)->view;
}

bool automation_requested(std::span<const std::string> args) {
    if (std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) return true;
    for (const auto& arg : args) {
        if (arg == "--automation") return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Construction and the main loop

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
    g_signal_handlers_disconnect_by_data(impl_->context, impl_.get());
    if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

std::expected<std::unique_ptr<Window>, std::string> Window::open(ShellConfig config) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open the display; is DISPLAY set?");
    }
    // The scheme and the automation session belong to the process-wide web
    // context, so there can be only one window.
    static bool opened = false;
    if (opened) return std::unexpected("the window is already open");
    opened = true;

    auto impl = std::make_unique<Impl>();
    Impl* self = impl.get();
    self->scheme = {std::move(config.index_html), std::move(config.assets_dir)};
    self->automation = config.automation;
    self->hold_index = config.hold_index;
    self->context = webkit_web_context_get_default();

    webkit_web_context_register_uri_scheme(self->context, AppScheme::kScheme, Impl::on_app_request,
                                           self, nullptr);
    g_signal_connect(self->context, "download-started", G_CALLBACK(Impl::on_download_started),
                     self);
    if (self->automation) {
        webkit_web_context_set_automation_allowed(self->context, TRUE);
        g_signal_connect(self->context, "automation-started",
                         G_CALLBACK(Impl::on_automation_started), self);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, fmt::format("script-message-received::{}", kMessageChannel).c_str(),
                     G_CALLBACK(Impl::on_script_message), self);
    webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);

    self->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", self->context, "user-content-manager", content,
        "is-controlled-by-automation", self->automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);  // the view holds it now
    // The interface opens outside addresses with window.open() from scripts
    // that run after the click that asked for them, when the user gesture is
    // gone, and WebKit's popup blocker would swallow those. No window ever
    // opens: the address goes to the default browser.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(self->view), TRUE);
    g_signal_connect(self->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), self);
    g_signal_connect(self->view, "create", G_CALLBACK(Impl::on_create), self);
    g_signal_connect(self->view, "close", G_CALLBACK(Impl::on_view_close), self);
    prune_context_menus_of(self->view);
    self->pointer_hold = std::make_unique<PointerHold>(self->view);

    self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The size the window would have if nothing asked for one.
    gtk_window_set_default_size(GTK_WINDOW(self->window), 800, 600);
    g_signal_connect(self->window, "destroy", G_CALLBACK(Impl::on_destroy), self);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkAccelGroup* accel_group = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(self->window), accel_group);
    gtk_box_pack_start(GTK_BOX(box),
                       build_menu_bar(GTK_WINDOW(self->window), self->view, accel_group), FALSE,
                       FALSE, 0);
    g_object_unref(accel_group);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(self->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(self->window), box);
    // Connected once the menu bar is in the window, so that the menu bar's own
    // key handler (F10) runs first.
    g_signal_connect(self->window, "key-press-event", G_CALLBACK(Impl::on_key_press), nullptr);

    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::show() {
    if (impl_->window == nullptr || impl_->shown) return;
    impl_->shown = true;
    // Asked for before the window is shown, the page's web process starts
    // while GTK realizes and maps the window: the window appears later, but
    // its content sooner.
    webkit_web_view_load_uri(impl_->view, AppScheme::kStartUri);
    gtk_widget_show_all(impl_->window);
    gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
}

void Window::run_until(std::chrono::steady_clock::time_point until) {
    auto now = std::chrono::steady_clock::now();
    if (impl_->window == nullptr || until <= now || impl_->wait_ended) return;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // The window may close first: then the timer must not outlive this wait
    // and end a later main loop.
    guint timer = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer fired) -> gboolean {
            *static_cast<bool*>(fired) = true;
            if (gtk_main_level() > 0) gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &impl_->wait_fired);
    impl_->wait_fired = false;
    impl_->waiting = true;
    gtk_main();
    impl_->waiting = false;
    if (!impl_->wait_fired) g_source_remove(timer);
}

void Window::end_wait() {
    impl_->wait_ended = true;
    if (impl_->waiting && gtk_main_level() > 0) gtk_main_quit();
}

int Window::run() {
    if (impl_->window == nullptr) return 0;
    show();
    gtk_main();
    return 0;
}

}  // namespace tessarin::shell
