#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessarin::shell {

struct ShellConfig {
    // The interface page served at the start address; it holds <div id="main">
    // and loads "/assets/bridge.js".
    std::function<std::string()> index_html;
    // Served under "/assets/".
    std::filesystem::path assets_dir;
    // Let a WebDriver session drive the window (see automation_requested).
    bool automation = false;
    // The index page is answered only once release_index() is called: a
    // request that comes sooner waits for it.
    bool hold_index = false;
};

// True when the program was started by WebKitWebDriver (it sets
// WEBKIT_INSPECTOR_SERVER) or with the argument "--automation".
bool automation_requested(std::span<const std::string> args);

// The program's one window: a menu bar above one web view that shows the
// interface. Everything here runs on the UI thread, the thread that created
// the window and calls run().
class Window {
public:
    // Initialises GTK on first use; fails when no display can be opened.
    static std::expected<std::unique_ptr<Window>, std::string> open(ShellConfig config);

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Hands one JSON message to the page's bridge. Messages sent before the
    // page has posted its first message are held and delivered in order once
    // it has, so nothing is lost while the page is still loading.
    void post_to_page(std::string json);

    // Receives each message the page posts (a JSON text), in order. Messages
    // that arrive before a receiver is set are kept for it.
    void set_on_page_message(std::function<void(std::string)> receiver);

    // Shows the window and starts loading the interface page. run() does this
    // itself when it has not happened yet.
    void show();

    // Answers the requests for the index page that were held (see
    // ShellConfig::hold_index), and every later one at once.
    void release_index();

    // Runs the main loop until `until`, until the window closes, or until
    // end_wait(), so that the page loads while the caller waits.
    void run_until(std::chrono::steady_clock::time_point until);
    // Ends the run_until under way now, or the next one at once.
    void end_wait();

    // Shows the window and runs the main loop until the window is closed (or a
    // WebDriver session asks the view to close). Returns the exit status, 0.
    // Threads the program started are not waited for: the caller should end
    // the process right away.
    int run();

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessarin::shell
