// A window with a handful of widgets built on the UI layer, driven by the
// end-to-end suite through WebDriver.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "async/executor.h"
#include "demo_app.h"
#include "shell/glib_executor.h"
#include "shell/window.h"
#include "ui/hosts/bridge_host.h"

namespace {

// The script tag comes after the div, so the element "main" already exists when the script runs.
constexpr const char* kIndex =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>"
    "<body><div id=\"main\"></div><script src=\"/assets/bridge.js\"></script></body></html>\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace tessarin;
    std::vector<std::string> args(argv, argv + argc);

    // With an error code the call does not throw. On failure exe is empty and assets_dir becomes
    // the relative path "assets".
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    shell::ShellConfig config{
        .index_html = [] { return std::string(kIndex); },
        .assets_dir = exe.parent_path() / "assets",
        .automation = shell::automation_requested(args),
    };
    auto window = shell::Window::open(std::move(config));
    if (!window) {
        fmt::print(stderr, "ui_demo: {}\n", window.error());
        return 1;
    }

    shell::GlibExecutor executor;
    async::Executor::Scope scope(&executor);
    shell::Window& shell_window = **window;
    ui::BridgeHost host(executor, [&shell_window](std::string json) {
        shell_window.post_to_page(std::move(json));
    });
    // Completes the link in the other direction: host already posts its JSON to the page. The
    // callback captures host by reference, so it can be set only once host exists.
    shell_window.set_on_page_message([&host](std::string message) { host.receive(message); });
    host.mount_node(ui_demo::demo_root());

    int status = shell_window.run();
    // _Exit runs no destructors and need not flush stdio buffers, so pending output is written
    // here.
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing else is waited for once the window is gone.
    std::_Exit(status);
}
