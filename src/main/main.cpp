// Process entry: logging, the data directory, the display variables, the
// server thread, then the window with the interface until it is closed.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "async/background.h"
#include "async/executor.h"
#include "components/account_form/account_form_signin.h"
#include "components/reader/attachment_sink.h"
#include "db/data_dir.h"
#include "log/log.h"
#include "log/panic.h"
#include "log/subscriber.h"
#include "main/app.h"
#include "main/listener_outcome.h"
#include "main/page.h"
#include "main/panic_report.h"
#include "main/paths.h"
#include "main/server.h"
#include "main/startup.h"
#include "server_fns/oauth.h"
#include "server_fns/server_url.h"
#include "services/oauth.h"
#include "shell/browser.h"
#include "shell/download_save.h"
#include "shell/glib_executor.h"
#include "shell/window.h"
#include "ui/engine/errors.h"
#include "ui/hosts/bridge_host.h"

namespace {

using namespace tessarin;

std::string describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown panic";
}

// A task that ends by an exception broke an invariant: on the UI thread that
// ends the process; in a page rendered for the listener, only that page.
void install_ui_error_handling() {
    ui::set_error_reporter([](std::string_view message) { TLOG_ERROR("tessarin::ui", message); });
    static const std::thread::id ui_thread = std::this_thread::get_id();
    ui::set_task_failure_handler([](std::exception_ptr error) {
        std::string what = describe(error);
        if (std::this_thread::get_id() == ui_thread) {
            app::report_panic("main", what);
            std::_Exit(101);
        }
        app::report_panic("server-worker", what);
    });
}

int run(int argc, char** argv) {
    log::install(log::subscriber_from_env());
    install_ui_error_handling();

    std::vector<std::string> args = app::collect_args(argc, argv);
    std::string data_dir = app::choose_data_dir(args, app::read_env("TESSARIN_DATA_DIR"));
    TLOG_INFO("tessarin::main", "starting tessarin", {{"data_dir", data_dir}});
    db::set_data_dir(data_dir);
    // Every change to the environment comes before the first thread: a
    // setenv may move the environment while another thread's getenv reads
    // it, and the server thread reads its variables as it starts.
    app::set_display_variables();
    app::set_window_start_variables();
    // Made before the listener exists and known to this process only: the
    // window sends it with its sign-in calls, and nothing else can.
    server_fns::set_sign_in_secret(services::random_token());

    try {
        std::thread(app::server_thread_main).detach();
    } catch (const std::system_error&) {
        throw Panic("failed to spawn thread");
    }
    // The listener gets a head start of up to 200 ms before the interface
    // launches: the pause ends as soon as it listens (or cannot), since
    // waiting longer gives it nothing and would hold the first frame. The
    // window toolkit and the web view start during the pause; the interface
    // is mounted and the server URL fixed once it is over.
    const auto launch_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    shell::GlibExecutor executor;

    shell::ShellConfig config;
    // The page carries what the interface drew before the page was asked
    // for, so its first frame shows the sidebar.
    std::function<ui::BridgeHost::InitialPage()> initial_page;
    config.index_html = [&initial_page] {
        const auto page = initial_page ? initial_page() : ui::BridgeHost::InitialPage();
        return app::window_index_html(page.message, page.markup);
    };
    config.assets_dir = app::executable_dir() / "assets";
    config.automation = shell::automation_requested(args);
    // A page served before the interface is mounted would carry nothing of
    // it: the sidebar would wait for the page's "ready" and a second frame.
    config.hold_index = true;
    auto window = shell::Window::open(std::move(config));
    if (!window) throw Panic(window.error());

    app::on_listener_settled(
        [&executor, w = window->get()] { executor.post([w] { w->end_wait(); }); });
    (*window)->show();
    (*window)->run_until(launch_at);
    server_fns::fix_server_url_from_environment();

    async::Executor::Scope scope(&executor);
    ui::BridgeHost host(
        executor, [w = window->get()](std::string json) { w->post_to_page(std::move(json)); });
    // An attachment goes to the download directory from its bytes, off the
    // interface thread, never through the page: tens of megabytes of script
    // would hold the interface and the page for seconds.
    const components::AttachmentDownloads downloads{
        std::make_shared<const components::AttachmentSink>(
            [](models::AttachmentData data, components::AttachmentSaved done) {
                async::background().post(
                    [data = std::make_shared<models::AttachmentData>(std::move(data)),
                     done = std::move(done)] {
                        auto saved = shell::save_attachment(data->filename, data->content_base64);
                        done(saved ? std::nullopt : std::optional<std::string>(saved.error()));
                    });
            })};
    // A sign-in waiting on a browser that never opened says so.
    const components::BrowserFailures browser_failures;
    shell::set_browser_failure_handler(
        [browser_failures](const std::string& /*uri*/, const std::string& error) {
            browser_failures.report(error);
        });
    initial_page = [&host] { return host.take_initial(); };
    app::WebViewLoads web_view_loads;
    (*window)->set_on_page_message(
        [&host, web_view_loads, first = true](std::string message) mutable {
            if (first) {
                first = false;
                TLOG_DEBUG("tessarin::main", "interface page loaded");
            }
            app::note_page_message(web_view_loads, message);
            host.receive(message);
        });
    // A second copy cannot bind the listener; its window says so.
    components::ListenerState listener;
    app::on_bind_failure([&executor, listener](app::BindFailure failure) {
        executor.post([listener, failure] {
            listener.failure.set(components::ListenerFailure{
                .address_in_use = failure.address_in_use, .error = failure.error});
        });
    });
    host.mount<app::App>({.web_view_loads = web_view_loads,
                          .listener = listener,
                          .downloads = downloads,
                          .browser_failures = browser_failures});
    (*window)->release_index();
    return (*window)->run();
}

}  // namespace

int main(int argc, char** argv) {
    tessarin::async::return_large_blocks_when_freed();
    std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        app::report_panic("main", e.what());
        std::_Exit(101);
    }
    // Closing the window ends the process at once: the server thread, the
    // update task and open connections end with it, unwaited.
    std::fflush(stdout);
    std::_Exit(status);
}
