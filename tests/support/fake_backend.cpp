/*
 * Starts a Python server as a child process and steers it over HTTP on the loopback address. The
 * constructor connects pipes to the child's stdin and stdout, learns its port from the first line
 * printed, and then resets it if options were given. Calls such as fail() and store() build a JSON
 * body and go through control(), which turns transport errors and statuses outside 200 to 299 into
 * exceptions. The stdin pipe stays open for the child's whole life, and stop() closes it.
 */
#include "support/fake_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

// Debian ships cpp-httplib as a compiled library built with these options; the header's class
// layouts depend on them, so every includer must see the same set.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

extern char** environ;

namespace tessarin::testing {
namespace {

// The error text in read_port_line spells out 20 s, so change both together.
constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string script_path() {
    return std::string(TESSARIN_SOURCE_DIR) + "/tests/fakes/backend/fake_backend.py";
}

// Being noreturn, it lets read_port_line end in a catch block without returning a value.
[[noreturn]] void fail_start(const std::string& what) {
    throw std::runtime_error("fake back end: " + what);
}

// Reads the child's "PORT <n>" line; the fake prints nothing else on stdout.
int read_port_line(int fd) {
    std::string line;
    // One deadline covers the whole line, so output that arrives in pieces does not restart the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) fail_start("no PORT line within 20 s");
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout returns to the deadline check above, which raises the error.
        if (ready <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 is end of file: no process holds the write end any more.
        if (n <= 0) fail_start("exited before listening (see its stderr)");
        line.append(buf, static_cast<size_t>(n));
    }
    // Drops the newline and anything that arrived after it in the same read.
    line.resize(line.find('\n'));
    if (line.rfind("PORT ", 0) != 0) fail_start("unexpected first line: " + line);
    try {
        // stoi stops at the first character that is not a digit, so "PORT 8080\r" gives 8080,
        // while "PORT x" throws.
        return std::stoi(line.substr(5));
    } catch (const std::exception&) {
        fail_start("unreadable port in: " + line);
    }
}

}  // namespace

FakeBackend::FakeBackend(const nlohmann::json& reset_options) {
    // Close-on-exec from the start: our ends must not leak into children that other threads
    // spawn meanwhile, or the fake would outlive this object there.
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail_start(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        fail_start(std::string("pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies without close-on-exec, so they survive into the child while the
    // original pipe ends are closed there.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    const std::string python = "/usr/bin/python3";
    const std::string script = script_path();
    // Port 0 leaves the choice of a free port to the system, which is why the real one is read
    // back. The last option asks the child to end when its stdin closes, which also happens if
    // this process dies without calling stop().
    std::vector<std::string> args = {python, script, "--port", "0", "--exit-on-stdin-eof"};
    // These pointers lead into args, which must stay unchanged until posix_spawn returns. The list
    // has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends are closed on our side too. If we kept the write end of its stdout, read()
    // would never report end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawn returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) {
        ::close(out[0]);
        ::close(in[1]);
        pid_ = -1;
        fail_start(std::string("cannot start /usr/bin/python3: ") + std::strerror(rc));
    }
    stdin_fd_ = in[1];

    try {
        port_ = read_port_line(out[0]);
    } catch (...) {
        ::close(out[0]);
        // The destructor does not run when a constructor throws, so the child has to be ended
        // here.
        stop();
        throw;
    }
    ::close(out[0]);
    // Only an empty object skips the reset; null passes this test and is sent as {}.
    if (!reset_options.is_object() || !reset_options.empty()) reset(reset_options);
}

FakeBackend::~FakeBackend() { stop(); }

// Closing stdin and SIGTERM both ask the child to leave; after 5 s SIGKILL forces it. The
// descriptor and the pid are set to -1, so a second call, such as the destructor's after an
// explicit stop(), does nothing.
void FakeBackend::stop() {
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        stdin_fd_ = -1;
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // waitpid gives 0 while the child still runs. An error other than EINTR, such as ECHILD,
        // means there is no child left to wait for.
        if (r == pid_ || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::string FakeBackend::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

nlohmann::json FakeBackend::control(const std::string& method, const std::string& path,
                                    const nlohmann::json& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(30));
    // The path is given without a leading slash and is not escaped here: "store/x" becomes
    // "/_control/store/x".
    const std::string target = "/_control/" + path;
    // A null body is sent as empty text, not as the word null.
    const std::string text = body.is_null() ? std::string() : body.dump();
    auto send = [&]() -> httplib::Result {
        if (method == "GET") return client.Get(target);
        if (method == "POST") return client.Post(target, text, "application/json");
        if (method == "PUT") return client.Put(target, text, "application/json");
        if (method == "DELETE") return client.Delete(target);
        throw std::invalid_argument("fake back end: unsupported method " + method);
    };
    httplib::Result res = send();
    // True when no answer arrived, for instance on a refused connection or a timeout. An error
    // status still yields a result and is handled below.
    if (!res) {
        throw std::runtime_error("fake back end: " + method + " " + target + ": " +
                                 httplib::to_string(res.error()));
    }
    if (res->status < 200 || res->status > 299) {
        throw std::runtime_error("fake back end: " + method + " " + target + " answered " +
                                 std::to_string(res->status) + ": " + res->body);
    }
    // parse() would throw on empty text, so an answer without a body becomes JSON null.
    if (res->body.empty()) return nullptr;
    return nlohmann::json::parse(res->body);
}

void FakeBackend::reset(const nlohmann::json& options) {
    control("POST", "reset", options.is_null() ? nlohmann::json::object() : options);
}

nlohmann::json FakeBackend::requests() const { return control("GET", "requests"); }

nlohmann::json FakeBackend::requests(const std::string& function) const {
    nlohmann::json all = requests();
    nlohmann::json out = nlohmann::json::array();
    for (auto& r : all) {
        // An entry without a function falls back to JSON null, which equals no string, so it is
        // left out.
        if (r.value("function", nlohmann::json()) == function) out.push_back(r);
    }
    return out;
}

void FakeBackend::clear_requests() { control("DELETE", "requests"); }

void FakeBackend::fail(const std::string& function, int status, const std::string& message) {
    FailSpec spec;
    spec.function = function;
    spec.status = status;
    spec.message = message;
    fail(spec);
}

// Function and status are always sent. An unset optional leaves its key out, whereas one set to an
// empty string is still sent.
void FakeBackend::fail(const FailSpec& spec) {
    nlohmann::json body = {{"function", spec.function}, {"status", spec.status}};
    if (spec.message) body["message"] = *spec.message;
    if (spec.code) body["code"] = *spec.code;
    if (spec.data) body["data"] = *spec.data;
    if (spec.raw_body) body["raw_body"] = *spec.raw_body;
    if (spec.raw_body_base64) body["raw_body_base64"] = *spec.raw_body_base64;
    if (spec.times) body["times"] = *spec.times;
    control("POST", "fail", body);
}

void FakeBackend::delay(const std::string& function, std::chrono::milliseconds ms,
                        std::optional<int> times) {
    nlohmann::json body = {{"function", function}, {"ms", ms.count()}};
    if (times) body["times"] = *times;
    control("POST", "delay", body);
}

void FakeBackend::stall(const std::string& function) {
    control("POST", "stall", {{"function", function}});
}

void FakeBackend::release(const std::string& function) {
    // With an empty function name the body stays {}, so the request names no function.
    nlohmann::json body = nlohmann::json::object();
    if (!function.empty()) body["function"] = function;
    control("POST", "release", body);
}

void FakeBackend::set_cookie(const std::string& name, const std::string& value) {
    control("POST", "set_cookie", {{"name", name}, {"value", value}});
}

nlohmann::json FakeBackend::complete_oauth(const std::string& state,
                                           const std::optional<std::string>& error) {
    nlohmann::json body = nlohmann::json::object();
    // An empty state counts as not given, but an error that is set is sent even when its text is
    // empty.
    if (!state.empty()) body["state"] = state;
    if (error) body["error"] = *error;
    return control("POST", "complete_oauth", body);
}

nlohmann::json FakeBackend::store() const { return control("GET", "store"); }

nlohmann::json FakeBackend::put(const std::string& table, const nlohmann::json& body) {
    return control("PUT", "store/" + table, body);
}

}  // namespace tessarin::testing
