#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "main/guarded_server.h"

namespace tessarin::app {

inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr int kListenPort = 8080;

struct ServerOptions {
    // Static files answered for a GET before the interface page is rendered.
    std::filesystem::path public_dir;
    // Answers "/assets/<file>", the interface's stylesheets and bridge script.
    std::filesystem::path assets_dir;
    // Renders the interface page for a request target (path and query).
    std::function<std::string(std::string target)> render_page;
    // Deadlines, connection cap and the workers of pages and the sign-in.
    ReceptionLimits reception;
    // What calls of the two sign-in functions must carry; empty: none is
    // answered.
    std::string sign_in_secret;
};

// TESSARIN_PUBLIC_DIR when set, else "public" beside the executable; the
// assets folder beside the executable; the real page renderer; the secret
// the window's sign-in calls carry.
ServerOptions default_server_options();

// The local listener's routes: GET /oauth/callback, static files, the
// rendered interface for every other GET, 405 for any other method. Requests
// whose Host is not this listener's own address are refused. Heads and bodies
// are read under deadlines and bounds before a worker sees them (see
// GuardedServer). Throws std::system_error when its threads cannot start.
std::unique_ptr<GuardedServer> build_server_router(const ServerOptions& options);

// The server thread's body: starts the update task, builds the router, binds
// 127.0.0.1:8080 and serves until the process ends. A failure ends this
// thread only, with its panic message on standard error.
void server_thread_main();

}  // namespace tessarin::app
