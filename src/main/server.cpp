#include "main/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "log/log.h"
#include "log/panic.h"
#include "main/guarded_server.h"
#include "main/listener_outcome.h"
#include "main/page.h"
#include "main/panic_report.h"
#include "main/paths.h"
#include "oauth_callback/routes.h"
#include "server_fns/call.h"
#include "server_fns/oauth.h"
#include "services/updater.h"
#include "text/sign_in.h"
#include "text/static_files.h"

namespace tessarin::app {

namespace fs = std::filesystem;

static_assert(kListenPort == server_fns::kOwnListenerPort,
              "back-end calls recognise the listener by its port");

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Rendered pages carry account data. A page elsewhere in the browser could
// reach this port through a host name that resolves to 127.0.0.1 (DNS
// rebinding); such requests carry that foreign name in Host and are refused.
bool host_allowed(const httplib::Request& req) {
    if (!req.has_header("Host")) return false;
    std::string host = lower(req.get_header_value("Host"));
    return host == fmt::format("127.0.0.1:{}", kListenPort) ||
           host == fmt::format("localhost:{}", kListenPort);
}

bool send_file(const fs::path& file, httplib::Response& res) {
    // Opened close-on-exec (a stream would not be), so that a child process
    // started meanwhile does not inherit it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::string body;
    char chunk[64 * 1024];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) body.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) return false;
    res.status = 200;
    res.set_content(body, text::content_type_for(file).c_str());
    return true;
}

void refuse_method(const httplib::Request&, httplib::Response& res) {
    res.status = 405;
    res.set_content("Method Not Allowed", kText);
}

std::string os_error(int code) {
    return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The OS error of binding the listen address, or none when the address is
// free. The listener itself binds right after.
std::optional<BindFailure> probe_bind_error() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return BindFailure{.error = os_error(errno)};
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kListenPort);
    ::inet_pton(AF_INET, kListenHost, &addr.sin_addr);
    std::optional<BindFailure> failure;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        failure = BindFailure{.address_in_use = errno == EADDRINUSE, .error = os_error(errno)};
    }
    ::close(fd);
    return failure;
}

// The window says it too: without the listener no sign-in completes here.
[[noreturn]] void bind_failed(BindFailure failure) {
    std::string message =
        fmt::format("Failed to bind server to {}:{}: {}", kListenHost, kListenPort, failure.error);
    report_bind_failure(std::move(failure));
    throw Panic(std::move(message));
}

}  // namespace

ServerOptions default_server_options() {
    ServerOptions options;
    const char* public_dir = std::getenv("TESSARIN_PUBLIC_DIR");
    options.public_dir = public_dir != nullptr ? fs::path(public_dir) : executable_dir() / "public";
    options.assets_dir = executable_dir() / "assets";
    options.render_page = [](std::string target) { return render_page(std::move(target)); };
    options.sign_in_secret = server_fns::sign_in_secret();
    return options;
}

std::unique_ptr<GuardedServer> build_server_router(const ServerOptions& options) {
    auto server = std::make_unique<GuardedServer>(kListenPort, options.reception);

    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (host_allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("Forbidden", kText);
        return httplib::Server::HandlerResponse::Handled;
    });

    // The sign-in's redirect and its two back-end functions; before the
    // catch-all routes below.
    oauth_callback::register_routes(*server, options.sign_in_secret);
    server->set_sign_in_gate([secret = options.sign_in_secret](const httplib::Headers& fields) {
        const auto field = [&](const char* name) {
            auto it = fields.find(name);
            return it == fields.end() ? std::string() : it->second;
        };
        const oauth_callback::CallHeaders headers{
            field("X-Request-Client"), field("Content-Type"),
            field(std::string(text::kSignInSecretHeader).c_str())};
        return !oauth_callback::refuse_foreign_call(headers, secret);
    });

    server->Get(".*", [options](const httplib::Request& req, httplib::Response& res) {
        std::string_view path(req.target);
        path = path.substr(0, path.find_first_of("?#"));
        if (path.starts_with("/assets/")) {
            if (auto file = text::resolve_static_file(options.assets_dir, path.substr(7));
                file && send_file(*file, res)) {
                return;
            }
        }
        if (auto file = text::resolve_static_file(options.public_dir, path);
            file && send_file(*file, res))
            return;
        res.status = 200;
        res.set_content(options.render_page(req.target), kHtml);
    });

    server->Post(".*", refuse_method);
    server->Put(".*", refuse_method);
    server->Patch(".*", refuse_method);
    server->Delete(".*", refuse_method);
    server->Options(".*", refuse_method);

    // A task that fails while answering ends that request only.
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown panic";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            report_panic("server-worker", what);
            res.status = 500;
            res.set_content("Internal Server Error", kText);
        });
    return server;
}

void server_thread_main() {
    try {
        // The listener's workers are the server's runtime.
        std::unique_ptr<GuardedServer> server;
        try {
            server = build_server_router(default_server_options());
        } catch (const std::system_error&) {
            throw Panic("Failed to create server runtime");
        }
        // Started before the bind, so that it exists even when the bind
        // fails; it then stops with the rest of this thread.
        std::jthread updates([exe = services::current_executable()](std::stop_token stop) {
            try {
                services::auto_update_loop(stop, exe);
            } catch (const std::exception& e) {
                // A failed tick's panic ends the update task only.
                report_panic("update", e.what());
            }
        });

        if (auto failure = probe_bind_error()) bind_failed(std::move(*failure));
        if (!server->bind_to_port(kListenHost, kListenPort)) {
            const int code = errno;
            bind_failed({.address_in_use = code == EADDRINUSE, .error = os_error(code)});
        }
        TLOG_INFO("tessarin::server", "listening",
                  {{"address", fmt::format("{}:{}", kListenHost, kListenPort)}});
        // Bound and listening: connections wait in the backlog from here.
        report_listener_settled();
        if (!server->listen_after_bind()) {
            throw Panic("Server exited unexpectedly: the listener stopped accepting connections");
        }
        throw Panic("Server exited unexpectedly: the listener stopped");
    } catch (const std::exception& e) {
        report_panic("<unnamed>", e.what());
    }
    report_listener_settled();
}

}  // namespace tessarin::app
