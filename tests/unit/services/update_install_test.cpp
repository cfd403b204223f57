// The update tick and the installation against a loopback release server,
// with the "executable" a file in a temporary directory.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "services/crypto.h"
#include "services/release.h"
#include "services/signature.h"
#include "services/updater.h"
#include "support/scoped_env.h"
#include "text/base64.h"
#include "unit/db/test_util.h"
#include "unit/net/local_servers.h"

namespace tessarin::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LocalServer;
using testutil::TempDir;

// An Ed25519 key pair made for the test.
class SigningKey {
public:
    SigningKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen(ctx.get(), &key);
        key_.reset(key);
    }
    std::string public_b64() const {
        std::vector<std::uint8_t> raw(32);
        std::size_t len = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &len);
        return text::base64_encode(raw);
    }
    std::string sign(std::string_view data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return sig;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary) << content;
}

// A release server with one repository "team/app" whose release v0.2.0
// carries the asset and, unless told otherwise, its signature.
struct ReleaseServer {
    LocalServer http;
    std::string asset = "NEW BUILD";
    std::string signature;
    bool publish_signature = true;
    int asset_status = 200;
    std::atomic<bool> stall_released{false};
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;  // path, authorization

    ReleaseServer() {
        http.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                seen.emplace_back(req.path, req.get_header_value("Authorization"));
            }
            if (req.path == "/api/v1/repos/team/app/releases") {
                std::string assets = fmt_asset("tessarin-linux-x86_64", "/dl/asset");
                if (publish_signature) {
                    assets += "," + fmt_asset("tessarin-linux-x86_64.sig", "/dl/asset.sig");
                }
                res.set_content(R"([{"tag_name":"v0.2.0","name":"Two","published_at":"P2",)"
                                R"("assets":[)" +
                                    assets + "]}]",
                                "application/json");
            } else if (req.path == "/dl/asset") {
                res.status = asset_status;
                if (asset_status == 200) res.set_content(asset, "application/octet-stream");
            } else if (req.path == "/api/v1/repos/team/app/releases/tags/latest") {
                // Taken on the latest train although it is marked draft and pre-release.
                res.set_content(R"({"tag_name":"latest","draft":true,"prerelease":true,)"
                                R"("published_at":"PL","assets":[)" +
                                    fmt_asset("tessarin-linux-x86_64", "/dl/asset") + "]}",
                                "application/json");
            } else if (req.path == "/stall") {
                while (!stall_released) std::this_thread::sleep_for(10ms);
                res.set_content("late", "text/plain");
            } else if (req.path == "/dl/asset.sig") {
                res.set_content(signature, "application/octet-stream");
            } else {
                res.status = 404;
            }
        });
    }
    std::string fmt_asset(const std::string& name, const std::string& path) {
        return R"({"name":")" + name + R"(","browser_download_url":")" + http.url(path) + R"("})";
    }
    std::string repo() { return http.url("/team/app"); }
};

std::string fmt_tmp() { return ".tessarin.new." + std::to_string(::getpid()); }

struct Install : ::testing::Test {
    TempDir dir;
    fs::path exe = dir.path() / "tessarin.x86_64";
    SigningKey key;
    ReleaseServer server;
    std::map<std::string, std::string, std::less<>> settings;
    UpdateContext context;

    void SetUp() override {
        server.asset = "NEW BUILD";
        server.publish_signature = true;
        server.asset_status = 200;
        server.seen.clear();
        write_file(exe, "OLD BUILD");
        ::chmod(exe.c_str(), 0700);
        server.signature = key.sign(server.asset);
        context.executable = exe;
        context.limits.lookup_timeout = 2s;
        context.limits.download_timeout = 2s;
        context.limits.max_download_bytes = 1 << 20;
        context.get_setting =
            [this](std::string_view k) -> std::expected<std::optional<std::string>, std::string> {
            auto it = settings.find(k);
            if (it == settings.end()) return std::nullopt;
            return it->second;
        };
        context.set_setting = [this](std::string_view k,
                                     std::string_view v) -> std::expected<void, std::string> {
            settings[std::string(k)] = std::string(v);
            return {};
        };
        context.now = [] {
            auto t = parse_rfc3339("2026-12-16T12:00:00.25Z");
            return Time(t->seconds) + std::chrono::nanoseconds(t->nanos);
        };
        settings = {{"updates.enabled", "true"},
                    {"updates.auto_apply", "true"},
                    {"updates.base_url", server.repo()},
                    {"updates.public_key", key.public_b64()}};
    }

    std::expected<void, std::string> apply() {
        auto info = fetch_latest(server.repo(), "", false, context.limits);
        EXPECT_TRUE(info) << info.error();
        return download_and_apply(context, "", *info, server.repo(),
                                  settings["updates.public_key"]);
    }

    void expect_untouched() {
        EXPECT_EQ(read_file(exe), "OLD BUILD");
        EXPECT_FALSE(fs::exists(backup_path(exe)));
    }
};

TEST_F(Install, SignedReleaseReplacesTheExecutableAndKeepsTheOld) {
    const mode_t old_mask = ::umask(077);
    auto tick = run_auto_update_tick(context);
    ::umask(old_mask);
    ASSERT_TRUE(tick) << tick.error();
    EXPECT_EQ(read_file(exe), "NEW BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.bak"), "OLD BUILD");
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(settings["updates.last_checked_at"], "2026-12-16T12:00:00.250+00:00");
    EXPECT_EQ(settings["updates.last_installed_tag"], "v0.2.0");
    EXPECT_EQ(settings["updates.last_installed_published_at"], "P2");

    // Up to date now; and a second installation moves the first one aside.
    settings.erase("updates.last_checked_at");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(dir.path() / "tessarin.bak"), "OLD BUILD");
    settings["updates.last_installed_published_at"] = "P1";
    settings.erase("updates.last_checked_at");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(dir.path() / "tessarin.bak"), "NEW BUILD");
}

TEST_F(Install, NothingIsInstalledWithoutAValidSignature) {
    SigningKey other;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error_start;
    };
    const Case cases[] = {
        {"tampered", [&] { server.asset = "NEW BUILD, changed"; },
         "signature check failed: tessarin-linux-x86_64 is not signed"},
        {"other key", [&] { server.signature = other.sign(server.asset); },
         "signature check failed"},
        {"no signature", [&] { server.publish_signature = false; },
         "release v0.2.0 has no signature tessarin-linux-x86_64.sig"},
        {"malformed", [&] { server.signature = "short"; },
         "malformed signature tessarin-linux-x86_64.sig"},
        {"no key", [&] { settings.erase("updates.public_key"); },
         "no update signing key configured"},
        {"bad key", [&] { settings["updates.public_key"] = "AAAA"; },
         "updates.public_key is not the Base64 of a 32-byte Ed25519 key"},
        {"base64 signature accepted",
         [&] {
             server.signature = text::base64_encode(std::vector<std::uint8_t>(
                                    server.signature.begin(), server.signature.end())) +
                                "\n";
         },
         ""},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        auto result = apply();
        if (c.error_start.empty()) {
            EXPECT_TRUE(result) << c.what << ": " << result.error();
            continue;
        }
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.what << ": " << result.error();
        expect_untouched();
        EXPECT_FALSE(fs::exists(dir.path() / fmt_tmp())) << c.what;
    }
}

TEST_F(Install, DownloadFaultsAndLimitsHaveTheirOwnTexts) {
    server.asset_status = 404;
    auto not_found = apply();
    EXPECT_EQ(not_found.error(),
              "download returned 404 Not Found: " + server.http.url("/dl/asset"));
    expect_untouched();

    SetUp();
    server.asset = std::string((1 << 20) + 1, 'x');
    server.signature = key.sign(server.asset);
    EXPECT_EQ(apply().error(), "download exceeds the size limit of 1048576 bytes");
    expect_untouched();

    SetUp();
    context.limits.download_timeout = 300ms;
    ReleaseInfo stalled{.tag = "v9",
                        .asset_name = "a-linux-x86_64",
                        .download_url = server.http.url("/stall"),
                        .signature_url = "x"};
    EXPECT_EQ(download_and_apply(context, "", stalled, server.repo(), key.public_b64()).error(),
              "download timed out after 0.3 s");
    server.stall_released = true;
    expect_untouched();

    ReleaseInfo refused{.tag = "v9", .asset_name = "a", .download_url = "http://127.0.0.1:1/x"};
    auto no_server = download_and_apply(context, "", refused, server.repo(), key.public_b64());
    EXPECT_TRUE(no_server.error().starts_with("download failed: ")) << no_server.error();
}

TEST_F(Install, UnwritableDirectoryFailsAtTheTemporaryFile) {
    context.executable = dir.path() / "missing-dir" / "tessarin";
    auto result = apply();
    EXPECT_EQ(result.error(), "write tmp: No such file or directory (os error 2)");

    context.executable = std::unexpected(std::string("gone (os error 2)"));
    EXPECT_EQ(apply().error(), "current_exe: gone (os error 2)");
    context.executable = fs::path("tessarin");
    EXPECT_EQ(apply().error(), "current_exe has no parent dir");
    expect_untouched();
}

TEST_F(Install, PlantedTemporaryNameIsReplacedNotFollowed) {
    const fs::path victim = dir.path() / "victim";
    write_file(victim, "KEEP");
    fs::create_symlink(victim, dir.path() / fmt_tmp());
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(victim), "KEEP");
    EXPECT_EQ(read_file(exe), "NEW BUILD");
}

TEST_F(Install, TickDecisionsAndBookkeeping) {
    // Updates off: no request at all.
    settings.erase("updates.enabled");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_TRUE(server.seen.empty());

    // Not due yet.
    settings["updates.enabled"] = "true";
    settings["updates.last_checked_at"] = "2026-12-16T00:00:00Z";
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_TRUE(server.seen.empty());

    // Auto-apply off: a lookup, the time written, nothing downloaded.
    settings["updates.check_interval_hours"] = "6";
    settings["updates.auto_apply"] = "TRUE";
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(settings["updates.last_checked_at"], "2026-12-16T12:00:00.250+00:00");
    expect_untouched();

    // A failed lookup leaves the time alone; a failed install the tags.
    settings["updates.last_checked_at"] = "garbage";
    settings["updates.base_url"] = server.http.url("/team/none");
    EXPECT_EQ(
        run_auto_update_tick(context).error(),
        server.http.url("/api/v1/repos/team/none/releases?limit=20") + " returned 404 Not Found");
    EXPECT_EQ(settings["updates.last_checked_at"], "garbage");

    settings["updates.base_url"] = server.repo();
    settings["updates.auto_apply"] = "true";
    server.asset_status = 500;
    EXPECT_TRUE(run_auto_update_tick(context).error().starts_with("download returned 500"));
    EXPECT_FALSE(settings.contains("updates.last_installed_tag"));
    EXPECT_EQ(settings["updates.last_checked_at"], "2026-12-16T12:00:00.250+00:00");

    // A read error ends the tick with the store's text.
    context.get_setting =
        [](std::string_view) -> std::expected<std::optional<std::string>, std::string> {
        return std::unexpected(std::string("database is locked"));
    };
    EXPECT_EQ(run_auto_update_tick(context).error(), "database is locked");
}

TEST_F(Install, TrainLatestOnlyForTheExactText) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"release", false}, {"Latest", false},
        {"latest ", false},    {"", false},        {"latest", true},
    };
    settings["updates.auto_apply"] = "false";
    for (const auto& [train, latest] : cases) {
        server.seen.clear();
        settings.erase("updates.last_checked_at");
        if (train) {
            settings["updates.train"] = *train;
        } else {
            settings.erase("updates.train");
        }
        ASSERT_TRUE(run_auto_update_tick(context)) << train.value_or("<missing>");
        ASSERT_EQ(server.seen.size(), 1u);
        EXPECT_EQ(server.seen[0].first, latest ? "/api/v1/repos/team/app/releases/tags/latest"
                                               : "/api/v1/repos/team/app/releases")
            << train.value_or("<missing>");
    }
}

TEST_F(Install, StoredTokenIsDecryptedAndSentOnlyToTheServer) {
    testing::ScopedEnv secret("TESSARIN_SECRET", "phrase for the test");
    auto enc = encrypt_password("tok-123");
    ASSERT_TRUE(enc);
    settings["updates.forgejo_token"] = text::base64_encode(*enc);
    ASSERT_TRUE(run_auto_update_tick(context));
    ASSERT_EQ(server.seen.size(), 3u);
    for (const auto& [path, auth] : server.seen) EXPECT_EQ(auth, "token tok-123") << path;

    // A token that does not decode means no token, not a failure.
    for (const char* stored : {"not base64!", "AAAA"}) {
        settings["updates.forgejo_token"] = stored;
        settings.erase("updates.last_checked_at");
        settings.erase("updates.last_installed_tag");
        server.seen.clear();
        ASSERT_TRUE(run_auto_update_tick(context));
        ASSERT_FALSE(server.seen.empty());
        EXPECT_EQ(server.seen[0].second, "") << stored;
    }
}

}  // namespace
}  // namespace tessarin::services
