// The local listener's routes, served on a free port with the Host header a
// browser would send to 127.0.0.1:8080.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "main/server.h"

namespace tessarin::app {
namespace {

namespace fs = std::filesystem;

// Serves a small temporary tree through the real router. The files have known contents and the
// page renderer echoes its target, so a body tells which route answered.
class Listener : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; the removal below
        // clears leftovers of an earlier run.
        root_ = fs::temp_directory_path() / ("tessarin-listener-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "public" / "docs");
        fs::create_directories(root_ / "assets");
        fs::create_directories(root_ / "secret");
        write(root_ / "public" / "docs" / "a.txt", "public text");
        write(root_ / "assets" / "main.css", "body{}");
        write(root_ / "secret" / "key", "do not serve");
        // A link inside the public folder that leads out of it, for requests whose path has no
        // ".." at all.
        fs::create_directory_symlink(root_ / "secret", root_ / "public" / "escape");

        ServerOptions options;
        options.public_dir = root_ / "public";
        options.assets_dir = root_ / "assets";
        options.render_page = [](std::string target) {
            return "<html>page for " + target + "</html>";
        };
        server_ = build_server_router(options);
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server_->stop();
        thread_.join();
        fs::remove_all(root_);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // server starts.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    // Connects to the port really bound while `host` sets the Host header separately, which lets a
    // test pose as any name. Every method other than "POST" is sent as GET.
    httplib::Result send(const std::string& method, const std::string& target,
                         const std::string& host = "127.0.0.1:8080") {
        httplib::Client client("127.0.0.1", port_);
        httplib::Headers headers{{"Host", host}};
        if (method == "POST") return client.Post(target, headers, "", "application/json");
        return client.Get(target, headers);
    }

    fs::path root_;
    std::unique_ptr<GuardedServer> server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(Listener, OAuthCallbackRefusesUndecodableQueries) {
    // A missing `state` is reported whether or not `code` is present, and a repeated one is
    // refused rather than one value being picked.
    const std::pair<const char*, const char*> cases[] = {
        {"/oauth/callback", "Failed to deserialize query string: missing field `state`"},
        {"/oauth/callback?code=1", "Failed to deserialize query string: missing field `state`"},
        {"/oauth/callback?state=a&state=b",
         "Failed to deserialize query string: duplicate field `state`"},
    };
    for (const auto& [target, text] : cases) {
        SCOPED_TRACE(target);
        auto res = send("GET", target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(res->body, text);
    }
    // `state` alone is enough, and unknown parameters are ignored.
    auto ok = send("GET", "/oauth/callback?state=s&unknown=1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(Listener, RendersTheInterfaceForOtherGets) {
    // The query must reach the renderer unchanged, and an /api/ path asked for with GET is an
    // ordinary page.
    for (const char* target :
         {"/settings", "/account/a1/folder/7?x=1", "/api/list_accounts15611410262638648859"}) {
        SCOPED_TRACE(target);
        auto res = send("GET", target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(res->body, std::string("<html>page for ") + target + "</html>");
    }
}

TEST_F(Listener, OtherMethodsAreNotAllowed) {
    // These paths answer GET, or would render a page for it, so the 405 is about the method and
    // not a missing route.
    for (const char* target :
         {"/api/list_accounts15611410262638648859", "/oauth/callback", "/settings"}) {
        auto res = send("POST", target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 405) << target;
    }
}

TEST_F(Listener, ServesFilesOnlyFromInsideTheirFolders) {
    auto file = send("GET", "/docs/a.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "public text");
    auto asset = send("GET", "/assets/main.css");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->body, "body{}");
    EXPECT_EQ(asset->get_header_value("Content-Type"), "text/css; charset=utf-8");

    // Escapes fall through to the rendered page, which never holds file data.
    for (const char* target :
         {"/docs/../../secret/key", "/docs/%2e%2e/%2e%2e/secret/key", "/escape/key",
          "/assets/../secret/key", "/assets/%2E%2E%2Fsecret%2Fkey"}) {
        // The targets climb with plain dots, with encoded dots, with an encoded slash and through
        // the link, so neither a check before decoding nor a search for ".." would cover them all.
        SCOPED_TRACE(target);
        auto res = send("GET", target);
        ASSERT_TRUE(res);
        // Only the body is checked, since falling through to a rendered page is the accepted
        // outcome.
        EXPECT_EQ(res->body.find("do not serve"), std::string::npos);
    }
}

TEST_F(Listener, ARestartBindsTheSamePortAtOnce) {
    // A kept-alive connection that the server closes on stopping lingers in
    // TIME_WAIT on the server's port.
    httplib::Client client("127.0.0.1", port_);
    // Keeping the connection open makes the server the side that closes first, and TIME_WAIT stays
    // with that side.
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Get("/settings", httplib::Headers{{"Host", "127.0.0.1:8080"}}));
    // The server must have ended and released its listening socket before the port is bound again
    // below.
    server_->stop();
    thread_.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A restarted program binds with SO_REUSEADDR alone.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    ::close(fd);
    // TearDown() stops a server and joins a thread unconditionally. Both were used up above, and
    // joining a thread that is not joinable throws, so idle replacements are put in place.
    server_ = build_server_router(ServerOptions{});
    thread_ = std::thread([] {});
}

TEST_F(Listener, RefusesForeignHostNames) {
    // A loopback address without the port or with a different one is refused just like a foreign
    // or empty name.
    for (const char* host : {"evil.example:8080", "127.0.0.1", "localhost:9999", ""}) {
        SCOPED_TRACE(host);
        auto res = send("GET", "/settings", host);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    // The same request with an accepted name and port succeeds, so the refusals above stem from
    // the Host header.
    auto local = send("GET", "/settings", "localhost:8080");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

}  // namespace
}  // namespace tessarin::app
