// The update tick and the installation against a loopback release server,
// with the "executable" a file in a temporary directory.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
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
#include "unit/db/temp_dir_child_sqlite.h"
#include "unit/net/local_servers.h"
#include "unit/services/signin_fixtures.h"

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
        // EVP_PKEY_keygen() allocates the key into the raw pointer; from here on key_ owns and
        // frees it.
        key_.reset(key);
    }
    std::string public_b64() const {
        // A raw Ed25519 public key has 32 bytes. Its Base64 is the form the setting
        // updates.public_key takes.
        std::vector<std::uint8_t> raw(32);
        std::size_t len = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &len);
        return text::base64_encode(raw);
    }
    std::string sign(std::string_view data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        // Ed25519 hashes internally, so no digest is named, and the data has to be signed in one
        // EVP_DigestSign() call rather than in pieces. The result is the raw 64 bytes, not text.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return sig;
    }

private:
    // The deleter is a function pointer, so it has to be given even while there is no key yet.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a comparison with expected content
    // fails instead of throwing.
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& p, std::string_view content) {
    // The temporary stream closes at the end of the statement, so the content is readable by the
    // time the function returns. An existing file is truncated.
    std::ofstream(p, std::ios::binary) << content;
}

// What the makers sign for a file, the build `version`, published as `name`
// in the release `tag`.
std::string signed_text(std::string_view tag, std::string_view version, std::string_view name,
                        std::string_view content) {
    // The signature covers the content only through its hash, next to the tag, version and name.
    // Changing any of the four gives another text, so a genuine signature cannot be moved to
    // another release or file.
    unsigned char digest[32];
    unsigned int len = sizeof digest;
    EVP_Digest(content.data(), content.size(), digest, &len, EVP_sha256(), nullptr);
    std::string hex;
    // Two lower-case digits for each byte with the leading zero kept, so the hash is always 64
    // characters long.
    for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
    return fmt::format("tessarin-release-signature-v2\ntag={}\nversion={}\nasset={}\nsha256={}\n",
                       tag, version, name, hex);
}

// The name the test signatures are made for. The server below spells the same name in its asset
// list, so the two have to change together.
constexpr std::string_view kAsset = "tessarin-linux-x86_64";

// A release server with one repository "team/app" whose release (v0.2.0
// unless told otherwise) carries the asset and its signature; the release
// tagged "latest" carries the same files under the name `name`.
struct ReleaseServer {
    LocalServer http;
    std::string tag = "v0.2.0";
    std::string name = "Two";
    std::string asset = "NEW BUILD";
    std::string signature;
    bool publish_signature = true;
    int asset_status = 200;
    std::atomic<bool> stall_released{false};
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;  // path, authorization

    ReleaseServer() {
        // One handler takes every path and reads the fields when a request comes in, so a test can
        // change the tag, the asset or the signature after construction and the next request shows
        // it.
        http.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Requests are handled on the server's threads, not on the test's. Unknown paths
                // are recorded too, as this comes before the routing.
                std::lock_guard lock(mutex);
                // The path comes without its query, which is why the tests compare with
                // ".../releases" although the lookup asks for ".../releases?limit=20".
                seen.emplace_back(req.path, req.get_header_value("Authorization"));
            }
            std::string assets = fmt_asset("tessarin-linux-x86_64", "/dl/asset");
            // Only the listing changes: /dl/asset.sig still answers, but a client that goes by the
            // release's assets finds no signature.
            if (publish_signature) {
                assets += "," + fmt_asset("tessarin-linux-x86_64.sig", "/dl/asset.sig");
            }
            if (req.path == "/api/v1/repos/team/app/releases") {
                // The JSON is joined from plain strings without escaping, so tags and names must
                // not hold quotes or backslashes.
                res.set_content(R"([{"tag_name":")" + tag + R"(","name":")" + name +
                                    R"(","published_at":"P2","assets":[)" + assets + "]}]",
                                "application/json");
            } else if (req.path == "/dl/asset") {
                res.status = asset_status;
                if (asset_status == 200) res.set_content(asset, "application/octet-stream");
            } else if (req.path == "/api/v1/repos/team/app/releases/tags/latest") {
                // Taken on the latest train although it is marked draft and pre-release.
                res.set_content(R"({"tag_name":"latest","name":")" + name +
                                    R"(","draft":true,"prerelease":true,)"
                                    R"("published_at":"PL","assets":[)" +
                                    assets + "]}",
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

// Has to match the name the updater gives its temporary file. The installation runs inside the
// test process, so the process id is the test's own.
std::string fmt_tmp() { return ".tessarin.new." + std::to_string(::getpid()); }

// Each test starts with an executable holding "OLD BUILD", a server offering a correctly signed
// v0.2.0, and settings under which a tick installs it. The settings live in a map behind the
// context's two callbacks, so a test can arrange and check them directly. Tests go through
// run_auto_update_tick() for the whole decision, or through apply() for the installation alone.
struct Install : ::testing::Test {
    TempDir dir;
    fs::path exe = dir.path() / "tessarin.x86_64";
    SigningKey key;
    ReleaseServer server;
    // std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> settings;
    UpdateContext context;

    // Also called by the tests with tables to start each case afresh. It restores the server's
    // release, the executable's content, the limits and the settings. It removes no files, and
    // context.files, exe's path and stall_released keep what the last case set.
    void SetUp() override {
        server.tag = "v0.2.0";
        server.name = "Two";
        server.asset = "NEW BUILD";
        server.publish_signature = true;
        server.asset_status = 200;
        server.seen.clear();
        write_file(exe, "OLD BUILD");
        ::chmod(exe.c_str(), 0700);
        context.executable = exe;
        context.limits.lookup_timeout = 2s;
        context.limits.download_timeout = 2s;
        // 1048576 bytes, the number the size limit's error text shows.
        context.limits.max_download_bytes = 1 << 20;
        context.get_setting =
            [this](std::string_view k) -> std::expected<std::optional<std::string>, std::string> {
            auto it = settings.find(k);
            // A missing key is reported as no value, which is different from a key with empty
            // text.
            if (it == settings.end()) return std::nullopt;
            return it->second;
        };
        context.set_setting = [this](std::string_view k,
                                     std::string_view v) -> std::expected<void, std::string> {
            settings[std::string(k)] = std::string(v);
            return {};
        };
        // A fixed clock makes the stored check time exact. The quarter second shows that it is
        // written with three decimals: 12:00:00.250.
        context.now = [] {
            auto t = parse_rfc3339("2026-12-16T12:00:00.25Z");
            return Time(t->seconds) + std::chrono::nanoseconds(t->nanos);
        };
        // The assignment replaces the whole map, so install records and backup records from an
        // earlier case are gone as well.
        settings = {{"updates.enabled", "true"},
                    {"updates.auto_apply", "true"},
                    {"updates.base_url", server.repo()},
                    {"updates.public_key", key.public_b64()}};
        // Has to come last, as it reads the train from the settings and the tag and asset from the
        // server.
        sign();
    }

    // The lookup with [] adds an empty updates.train when there is none, so after a call the key
    // exists. An empty value does not select the latest train.
    bool latest_train() { return settings["updates.train"] == "latest"; }

    // Signs the build the way the makers do for the train in use.
    void sign() {
        // On the latest train the tag is always "latest", so the release's name stands as the
        // version; on the release train the tag is both. Call this again after changing the tag,
        // name or asset, or the old signature no longer fits.
        server.signature =
            latest_train() ? key.sign(signed_text("latest", server.name, kAsset, server.asset))
                           : key.sign(signed_text(server.tag, server.tag, kAsset, server.asset));
    }

    void use_latest_train(std::string name) {
        settings["updates.train"] = "latest";
        server.name = std::move(name);
        sign();
    }

    std::expected<void, std::string> apply() {
        // Goes from the lookup straight to the installation, past the tick's checks of whether
        // updates are on, due and newer. That lets a test install the same version repeatedly.
        auto info = fetch_latest(server.repo(), "", latest_train(), context.limits);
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
    // The strictest usual mask, to show that the new file gets mode 0755 whatever the process mask
    // is. It is restored before the first assertion, so a failure cannot leave it set for other
    // tests.
    const mode_t old_mask = ::umask(077);
    auto tick = run_auto_update_tick(context);
    ::umask(old_mask);
    ASSERT_TRUE(tick) << tick.error();
    EXPECT_EQ(read_file(exe), "NEW BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak"), "OLD BUILD");
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(settings["updates.last_checked_at"], "2026-12-16T12:00:00.250+00:00");
    EXPECT_EQ(settings["updates.last_installed_tag"], "v0.2.0");
    EXPECT_EQ(settings["updates.last_installed_published_at"], "P2");

    // Up to date now; and a second installation moves the first one aside.
    settings.erase("updates.last_checked_at");
    // Without a check time the tick is due again, but v0.2.0 is already installed. Had it been
    // installed a second time, the backup would now hold "NEW BUILD".
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak"), "OLD BUILD");
    server.tag = "v0.3.0";
    server.asset = "THIRD BUILD";
    sign();
    settings.erase("updates.last_checked_at");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(exe), "THIRD BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak"), "NEW BUILD");
    // The second installation replaced its own earlier backup instead of taking the next free
    // name.
    EXPECT_FALSE(fs::exists(dir.path() / "tessarin.x86_64.bak.1"));
}

TEST_F(Install, NothingIsInstalledWithoutAValidSignature) {
    SigningKey other;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // The start of the expected error; an empty text means that the installation must succeed.
        std::string error_start;
    };
    const Case cases[] = {
        {"tampered", [&] { server.asset = "NEW BUILD, changed"; },
         "signature check failed: tessarin-linux-x86_64 is not signed by the configured key for "
         "release v0.2.0"},
        {"other key",
         [&] {
             // The signed text is right in every field, so only the key can be the reason for the
             // refusal.
             server.signature = other.sign(signed_text("v0.2.0", "v0.2.0", kAsset, server.asset));
         },
         "signature check failed"},
        // A build signed for an older release, served as a newer one.
        {"other tag",
         [&] {
             server.signature = key.sign(signed_text("v0.0.1", "v0.0.1", kAsset, server.asset));
         },
         "signature check failed"},
        {"other version",
         [&] {
             server.signature = key.sign(signed_text("v0.2.0", "v0.0.1", kAsset, server.asset));
         },
         "signature check failed"},
        {"other asset name",
         [&] {
             server.signature =
                 key.sign(signed_text("v0.2.0", "v0.2.0", "tessarin-linux-arm64", server.asset));
         },
         "signature check failed"},
        // An older "latest" build whose release was renamed to a newer version.
        {"latest build renamed after signing",
         [&] {
             use_latest_train("v0.2.0");
             // Changed after signing: the signature says version v0.2.0 while the release now
             // calls itself v0.9.0. The error names both the tag and the announced version.
             server.name = "v0.9.0";
         },
         "signature check failed: tessarin-linux-x86_64 is not signed by the configured key for "
         "release latest (v0.9.0)"},
        // A release-train build served as the latest one.
        {"latest build signed for a release tag",
         [&] {
             use_latest_train("v0.2.0");
             // The version matches the release's name, but the text was signed with tag v0.2.0 and
             // the build is served under "latest".
             server.signature = key.sign(signed_text("v0.2.0", "v0.2.0", kAsset, server.asset));
         },
         "signature check failed"},
        {"bytes alone", [&] { server.signature = key.sign(server.asset); },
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
             // The signature file may hold the raw 64 bytes or their Base64, and a line end after
             // the text does no harm.
             server.signature = text::base64_encode(std::vector<std::uint8_t>(
                                    server.signature.begin(), server.signature.end())) +
                                "\n";
         },
         ""},
        {"latest build signed with its version", [&] { use_latest_train("v0.2.0-dev.7"); }, ""},
    };
    // The accepted cases stand last in the table. SetUp() deletes nothing, so a backup they leave
    // would still be there when a later refused case calls expect_untouched().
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
        // A refusal must not leave the temporary file behind either.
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
    // One byte over the limit and correctly signed afterwards, so the size alone can be the reason
    // for the refusal.
    server.asset = std::string((1 << 20) + 1, 'x');
    sign();
    EXPECT_EQ(apply().error(), "download exceeds the size limit of 1048576 bytes");
    expect_untouched();

    SetUp();
    context.limits.download_timeout = 300ms;
    // Built by hand because the server's listings only ever point at /dl/asset. The signature URL
    // is never reached, as the download fails first.
    ReleaseInfo stalled{.tag = "v9",
                        .asset_name = "a-linux-x86_64",
                        .download_url = server.http.url("/stall"),
                        .signature_url = "x"};
    EXPECT_EQ(download_and_apply(context, "", stalled, server.repo(), key.public_b64()).error(),
              "download timed out after 0.3 s");
    // Lets the stalled handler finish.
    server.stall_released = true;
    expect_untouched();

    // Nothing is expected to listen on port 1. Only the start of the text is checked, since the
    // rest comes from the network layer.
    ReleaseInfo refused{.tag = "v9", .asset_name = "a", .download_url = "http://127.0.0.1:1/x"};
    auto no_server = download_and_apply(context, "", refused, server.repo(), key.public_b64());
    EXPECT_TRUE(no_server.error().starts_with("download failed: ")) << no_server.error();
}

TEST_F(Install, UnwritableDirectoryFailsAtTheTemporaryFile) {
    // The lookup and the download succeed, so the missing directory first shows when the temporary
    // file is created next to the executable.
    context.executable = dir.path() / "missing-dir" / "tessarin";
    auto result = apply();
    EXPECT_EQ(result.error(), "write tmp: No such file or directory (os error 2)");

    // The context holds either a path or the reason why the path could not be found. That reason
    // is passed on behind "current_exe: ".
    context.executable = std::unexpected(std::string("gone (os error 2)"));
    EXPECT_EQ(apply().error(), "current_exe: gone (os error 2)");
    // A bare file name has an empty parent path, so there is no directory to put the temporary
    // file in. It is refused rather than taken as relative to the working directory.
    context.executable = fs::path("tessarin");
    EXPECT_EQ(apply().error(), "current_exe has no parent dir");
    expect_untouched();
}

TEST_F(Install, PlantedTemporaryNameIsReplacedNotFollowed) {
    // The temporary name can be worked out from the process id, so something may already be there.
    // Writing through this link would overwrite the victim with the build; the link has to be
    // replaced by a fresh file.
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
    // Twelve hours before the fixed clock. That is too early while no interval is set, but due
    // once the interval is 6 hours further down, with the same stored time.
    settings["updates.last_checked_at"] = "2026-12-16T00:00:00Z";
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_TRUE(server.seen.empty());

    // Auto-apply off: a lookup, the time written, nothing downloaded.
    settings["updates.check_interval_hours"] = "6";
    // Only the lower-case "true" switches it on, so this spelling counts as off.
    settings["updates.auto_apply"] = "TRUE";
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(settings["updates.last_checked_at"], "2026-12-16T12:00:00.250+00:00");
    expect_untouched();

    // A failed lookup leaves the time alone; a failed install the tags.
    settings["updates.last_checked_at"] = "garbage";
    // The unreadable check time set just before counts as due, otherwise there would be no request
    // and no error here. It must also survive the failed lookup unchanged.
    settings["updates.base_url"] = server.http.url("/team/none");
    EXPECT_EQ(
        run_auto_update_tick(context).error(),
        server.http.url("/api/v1/repos/team/none/releases?limit=20") + " returned 404 Not Found");
    EXPECT_EQ(settings["updates.last_checked_at"], "garbage");

    settings["updates.base_url"] = server.repo();
    settings["updates.auto_apply"] = "true";
    server.asset_status = 500;
    // The lookup worked and the download did not, so the check time moves on while no installed
    // tag is recorded. The next attempt therefore waits for the interval.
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
    // With auto-apply off each tick makes its lookup and nothing more, so seen[0] is the request
    // that shows the train.
    settings["updates.auto_apply"] = "false";
    for (const auto& [train, latest] : cases) {
        // Cleared together with the check time: each case needs a due tick and an empty record of
        // requests.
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
    // Held to the end of the test, so the token is encrypted and read back under the same phrase.
    testing::ScopedEnv secret("TESSARIN_SECRET", "phrase for the test");
    auto enc = encrypt_password("tok-123");
    ASSERT_TRUE(enc);
    settings["updates.forgejo_token"] = text::base64_encode(*enc);
    ASSERT_TRUE(run_auto_update_tick(context));
    // The release lookup, the build and its signature. All three are on the configured server, so
    // all three carry the token.
    ASSERT_EQ(server.seen.size(), 3u);
    for (const auto& [path, auth] : server.seen) EXPECT_EQ(auth, "token tok-123") << path;

    // A token that does not decode means no token, not a failure.
    for (const char* stored : {"not base64!", "AAAA"}) {
        settings["updates.forgejo_token"] = stored;
        settings.erase("updates.last_checked_at");
        server.seen.clear();
        ASSERT_TRUE(run_auto_update_tick(context));
        ASSERT_FALSE(server.seen.empty());
        EXPECT_EQ(server.seen[0].second, "") << stored;
    }
}

TEST_F(Install, OnlyAVersionNewerThanRunningAndInstalledIsDownloaded) {
    struct Case {
        const char* tag;
        std::optional<std::string> installed;
        // Null means the release train. An empty string is a real case of its own: a latest
        // release without a name.
        const char* latest_name = nullptr;  // the latest train, its release named so
    };
    // Each signed with the configured key, for its own tag and version.
    const Case cases[] = {
        {"v0.0.1", std::nullopt},
        {"v0.1.0", std::nullopt},
        {"nightly", std::nullopt},
        {"v0.1.5", "v0.2.0"},
        {"v0.2.0", "v0.2.0"},
        {"latest", std::nullopt, ""},
        {"latest", std::nullopt, "main build 512"},
        {"latest", std::nullopt, "v0.0.9"},
        // An older latest build replayed after a newer one was installed.
        {"latest", "v0.3.0-dev.2", "v0.3.0-dev.1"},
        {"latest", "v0.3.0-dev.2", "v0.3.0-dev.2"},
    };
    for (const auto& c : cases) {
        SetUp();
        server.tag = c.tag;
        sign();
        // Tests the pointer, not the text, so the empty name also selects the latest train. It
        // signs again, replacing the signature made for the release train above.
        if (c.latest_name) use_latest_train(c.latest_name);
        if (c.installed) {
            settings["updates.last_installed_tag"] = *c.installed;
            settings["updates.last_installed_published_at"] = "P0";
        }
        // The first get() also installs the capture, so it has to come before the tick. Clearing
        // keeps one case's message from passing the next case's check.
        testing::LogCapture::get().clear();
        ASSERT_TRUE(run_auto_update_tick(context)) << c.tag;
        // The signatures are valid, so these builds are turned down for their version alone. For
        // example, v0.1.5 loses against the installed v0.2.0, and "nightly" or "main build 512"
        // cannot be ranked as versions. The decision falls before anything is downloaded.
        EXPECT_EQ(server.seen.size(), 1u) << c.tag;  // the lookup alone
        expect_untouched();
        EXPECT_NE(testing::LogCapture::get().all().find(
                      fmt::format("auto-update: no new version tag={}", c.tag)),
                  std::string::npos)
            << c.tag;
    }
}

TEST_F(Install, LatestTrainInstallsNewerBuildsByTheirSignedVersion) {
    use_latest_train("v0.3.0-dev.1");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(exe), "NEW BUILD");
    // The release's name is recorded rather than its tag. The tag is "latest" for every build of
    // this train, so it could not tell a newer build from an older one.
    EXPECT_EQ(settings["updates.last_installed_tag"], "v0.3.0-dev.1");
    EXPECT_EQ(settings["updates.last_installed_published_at"], "PL");

    // The next build under the same tag is newer; the one before it, served
    // again with its genuine signature, is not.
    server.asset = "THIRD BUILD";
    use_latest_train("v0.3.0-dev.2");
    settings.erase("updates.last_checked_at");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(read_file(exe), "THIRD BUILD");
    EXPECT_EQ(settings["updates.last_installed_tag"], "v0.3.0-dev.2");

    server.asset = "NEW BUILD";
    // Signs the older build again under its own version. Its signature is as good as it was the
    // first time, and only the recorded v0.3.0-dev.2 keeps it out.
    use_latest_train("v0.3.0-dev.1");
    settings.erase("updates.last_checked_at");
    server.seen.clear();
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(read_file(exe), "THIRD BUILD");

    // Nor does a switch of train roll the installation back.
    settings["updates.train"] = "release";
    server.tag = "v0.2.0";
    // Correctly signed for the release train as well. The installed version is compared across
    // trains, and v0.2.0 is older than v0.3.0-dev.2.
    sign();
    settings.erase("updates.last_checked_at");
    server.seen.clear();
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(read_file(exe), "THIRD BUILD");
}

TEST_F(Install, AnExecutableNamedLikeABackupIsKept) {
    // The suffix is added to the full name, giving "tessarin.bak.bak". An executable that happens
    // to end in ".bak" must not be taken for a backup and removed.
    exe = dir.path() / "tessarin.bak";
    write_file(exe, "OLD BUILD");
    context.executable = exe;
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(exe), "NEW BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.bak.bak"), "OLD BUILD");
}

TEST_F(Install, TheBackupNeverReplacesAFileOfTheUser) {
    struct Case {
        const char* exe;
        std::vector<const char*> users;  // files of the user, kept as they are
        const char* backup;
    };
    // The suffix goes behind the whole name. Swapping the extension instead would turn
    // "tessarin-0.1" into "tessarin-0.bak" and hit the user's file. When the plain name is taken,
    // numbers follow: with ".bak" and ".bak.1" in use the backup becomes ".bak.2".
    const Case cases[] = {
        {"tessarin-0.1", {"tessarin-0.bak"}, "tessarin-0.1.bak"},
        {"mail.AppImage", {"mail.bak"}, "mail.AppImage.bak"},
        {"tessarin", {"tessarin.bak"}, "tessarin.bak.1"},
        {"tessarin", {"tessarin.bak", "tessarin.bak.1"}, "tessarin.bak.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        TempDir here;
        // Each case has its own directory and no SetUp(). The server goes on offering the same
        // signed v0.2.0, which apply() installs each time.
        exe = here.path() / c.exe;
        write_file(exe, "OLD BUILD");
        context.executable = exe;
        for (const char* user : c.users) write_file(here.path() / user, "USER FILE");
        ASSERT_TRUE(apply());
        EXPECT_EQ(read_file(exe), "NEW BUILD");
        EXPECT_EQ(read_file(here.path() / c.backup), "OLD BUILD");
        for (const char* user : c.users) EXPECT_EQ(read_file(here.path() / user), "USER FILE");
    }

    // A link of the user's at the backup's name is kept too, and the next
    // installation replaces the backup it made itself, not a third name.
    TempDir here;
    exe = here.path() / "tessarin";
    write_file(exe, "OLD BUILD");
    context.executable = exe;
    write_file(here.path() / "target", "USER FILE");
    // A link counts as a taken name whatever it points to, so the backup moves on to ".bak.1" and
    // neither the link nor its target is touched.
    fs::create_symlink(here.path() / "target", here.path() / "tessarin.bak");
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(here.path() / "tessarin.bak.1"), "OLD BUILD");
    server.tag = "v0.3.0";
    server.asset = "THIRD BUILD";
    sign();
    // The backup from the first round is known to be the updater's own, so ".bak.1" is reused and
    // now holds the build just replaced.
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(exe), "THIRD BUILD");
    EXPECT_EQ(read_file(here.path() / "tessarin.bak.1"), "NEW BUILD");
    EXPECT_FALSE(fs::exists(here.path() / "tessarin.bak.2"));
    EXPECT_TRUE(fs::is_symlink(here.path() / "tessarin.bak"));
    EXPECT_EQ(read_file(here.path() / "target"), "USER FILE");
}

// The names in `dir`, sorted.
std::vector<std::string> entries(const fs::path& dir) {
    // Hidden names are listed too, so a forgotten ".tessarin.new." or ".tessarin.old." file makes
    // a comparison fail. Directory order is not defined, hence the sort.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The system's file calls with `link` refused with `error`, and renameat2()'s
// flags refused too unless `rename_flags`: a FAT or network file system.
InstallFiles without_links(int error, bool rename_flags = true) {
    // Starts from the real calls and swaps single ones, so everything not replaced still works on
    // real files.
    InstallFiles files = system_install_files();
    files.link = [error](const char*, const char*) {
        errno = error;
        return -1;
    };
    if (!rename_flags) {
        // The real rename is copied into the closure before the member is overwritten; calling
        // files.rename from inside would call itself forever.
        files.rename = [plain = files.rename](const char* from, const char* to, unsigned flags) {
            // A rename with flags fails as renameat2() does where the file system lacks them, so
            // the updater has to manage with plain renames.
            if (flags != 0) {
                errno = EINVAL;
                return -1;
            }
            return plain(from, to, 0);
        };
    }
    return files;
}

TEST_F(Install, WithoutHardLinksTheBackupIsAWholeCopy) {
    struct Case {
        const char* what;
        int error;
        bool rename_flags = true;
    };
    const Case cases[] = {
        {"EPERM (FAT)", EPERM},
        {"EXDEV", EXDEV},
        {"ENOTSUP", ENOTSUP},
        {"EMLINK", EMLINK},
        {"EPERM, no renameat2 flags", EPERM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TempDir here;
        exe = here.path() / "tessarin";
        write_file(exe, "OLD BUILD");
        ::chmod(exe.c_str(), 0750);
        context.executable = exe;
        // SetUp() does not reset the file calls, so each case sets them itself.
        context.files = without_links(c.error, c.rename_flags);
        // A file of the user's at the backup's name is kept on this path too.
        write_file(here.path() / "tessarin.bak", "USER FILE");

        auto first = apply();
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(read_file(exe), "NEW BUILD");
        EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
        EXPECT_EQ(read_file(here.path() / "tessarin.bak.1"), "OLD BUILD");
        // The copy takes over the mode of the executable it saves, 0750, while the new build gets
        // 0755. A hard link would share the mode by itself; a copy has to set it.
        EXPECT_EQ(fs::status(here.path() / "tessarin.bak.1").permissions(), fs::perms(0750));

        // The next installation replaces the copy it made, and only that.
        server.tag = "v0.3.0";
        server.asset = "THIRD BUILD";
        sign();
        auto second = apply();
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(read_file(exe), "THIRD BUILD");
        EXPECT_EQ(read_file(here.path() / "tessarin.bak.1"), "NEW BUILD");
        EXPECT_EQ(read_file(here.path() / "tessarin.bak"), "USER FILE");
        // The full listing also shows that no half-made copy or temporary file is left.
        EXPECT_EQ(entries(here.path()),
                  (std::vector<std::string>{"tessarin", "tessarin.bak", "tessarin.bak.1"}));
    }
}

TEST_F(Install, OnlyTheBackupItMadeIsRemoved) {
    // Restored from a backup with its attributes: it carries a mark that an
    // earlier version of this updater set on every backup it made.
    const fs::path bak = dir.path() / "tessarin.x86_64.bak";
    write_file(bak, "RESTORED BUILD");
    // Needs a temporary directory on a file system that has user attributes. The mark travels with
    // a restored file, so it proves nothing about who made it: the file stays and the backup goes
    // to ".bak.1".
    ASSERT_EQ(::setxattr(bak.c_str(), "user.tessarin.update-backup", "1", 1, 0), 0);
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(bak), "RESTORED BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak.1"), "OLD BUILD");

    // The backup it made, changed by the user since, is the user's now.
    write_file(dir.path() / "tessarin.x86_64.bak.1", "EDITED");
    server.tag = "v0.3.0";
    server.asset = "THIRD BUILD";
    sign();
    // The edited file no longer matches what was recorded when the backup was made, so it is kept
    // and the next free name is used.
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak.1"), "EDITED");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak.2"), "NEW BUILD");

    // A record that names the backup's path but that another installation
    // wrote (other bytes) does not make a file removable either.
    write_file(bak, "OTHER BUILD");
    // Overwrites the updater's own record. The path fits, but the rest does not describe "OTHER
    // BUILD", so that file stays. The record of ".bak.2" is lost with it, so that backup is no
    // longer known as the updater's own and the new one becomes ".bak.3".
    settings["updates.backup"] = fmt::format("{} {} {}", 14, std::string(64, 'a'), bak.string());
    server.tag = "v0.4.0";
    server.asset = "FOURTH BUILD";
    sign();
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_file(bak), "OTHER BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak.2"), "NEW BUILD");
    EXPECT_EQ(read_file(dir.path() / "tessarin.x86_64.bak.3"), "THIRD BUILD");
}

TEST_F(Install, EveryFailureLeavesTheOldExecutableAndNoFileOfItsOwn) {
    // `call` of the system's file calls fails with `error` for the paths
    // that `when` picks; links are refused unless `links`.
    struct Case {
        const char* what;
        bool links;
        // Applied after the file calls have been chosen, so a fault can sit on top of the refused
        // links.
        std::function<void(InstallFiles&)> fault;
        std::string error;
    };
    auto on_path = [](std::string suffix, int error) {
        return [suffix, error](const char* path) {
            // Compares the end of the path only, as each case runs in a directory with another
            // name. errno is set here because the updater builds its message from it.
            if (std::string_view(path).ends_with(suffix)) {
                errno = error;
                return true;
            }
            return false;
        };
    };
    const std::string tmp = fmt_tmp();
    // The hidden name under which the old build is copied when it cannot be linked; it has to
    // match the updater's own.
    const std::string old_copy = ".tessarin.old." + std::to_string(::getpid());
    auto failing_create = [&](std::string suffix, int error) {
        return [suffix, error, on_path](InstallFiles& f) {
            // The call is kept before it is replaced, so paths other than the chosen one still
            // reach the real file system.
            f.create = [fail = on_path(suffix, error), real = f.create](const char* p, unsigned m) {
                return fail(p) ? -1 : real(p, m);
            };
        };
    };
    auto failing_rename_to = [&](std::string suffix, int error) {
        return [suffix, error, on_path](InstallFiles& f) {
            f.rename = [fail = on_path(suffix, error), real = f.rename](
                           const char* from, const char* to, unsigned flags) {
                // Looks at the target of the rename. "/tessarin.x86_64" therefore hits only the
                // last step, which puts the new build in place, and ".bak" only the naming of the
                // backup.
                return fail(to) ? -1 : real(from, to, flags);
            };
        };
    };
    const Case cases[] = {
        {"temporary file not created", true, failing_create(tmp, ENOSPC),
         "write tmp: No space left on device (os error 28)"},
        {"copy not created", false, failing_create(old_copy, ENOSPC),
         "copy exe -> bak: No space left on device (os error 28)"},
        {"copy not named", false, failing_rename_to(".bak", EIO),
         "rename exe -> bak: Input/output error (os error 5)"},
        {"final rename, links", true, failing_rename_to("/tessarin.x86_64", EBUSY),
         "rename tmp -> exe: Device or resource busy (os error 16)"},
        {"final rename, copy", false, failing_rename_to("/tessarin.x86_64", EBUSY),
         "rename tmp -> exe: Device or resource busy (os error 16)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TempDir here;
        exe = here.path() / "tessarin.x86_64";
        write_file(exe, "OLD BUILD");
        context.executable = exe;
        context.files = c.links ? system_install_files() : without_links(EPERM);
        c.fault(context.files);
        auto result = apply();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(read_file(exe), "OLD BUILD");
        // By the time the final rename fails the backup already exists, so a clean directory here
        // means that it was taken back.
        EXPECT_EQ(entries(here.path()), std::vector<std::string>{"tessarin.x86_64"});
    }

    // Every backup name taken by the user's files.
    SetUp();
    // exe still names a path in the last case's directory, so it is set again after SetUp().
    exe = dir.path() / "tessarin.x86_64";
    write_file(exe, "OLD BUILD");
    context.executable = exe;
    for (unsigned n = 0; n < 100; ++n) {
        // n = 0 gives the plain ".bak" and 1 to 99 give ".bak.1" to ".bak.99". With these 100
        // names taken the updater gives up with "File exists".
        write_file(dir.path() / ("tessarin.x86_64.bak" + (n ? fmt::format(".{}", n) : "")),
                   "USER FILE");
    }
    for (bool links : {true, false}) {
        context.files = links ? system_install_files() : without_links(EPERM);
        EXPECT_EQ(apply().error(), "rename exe -> bak: File exists (os error 17)");
        EXPECT_EQ(read_file(exe), "OLD BUILD");
        // The 100 files of the user and the executable, and nothing left over from the attempt.
        EXPECT_EQ(entries(dir.path()).size(), 101u);
    }
}

// Settings kept in files, so that what a killed child wrote stays.
struct FileSettings {
    TempDir dir;
    void attach(UpdateContext& context) {
        // One file for each key. A map would not do: the child changes its own copy of the memory,
        // and the parent would never see the record of the backup it made. The callbacks hold this
        // object's address, so it has to outlive their use.
        context.get_setting =
            [this](std::string_view k) -> std::expected<std::optional<std::string>, std::string> {
            const fs::path p = dir.path() / std::string(k);
            if (!fs::exists(p)) return std::nullopt;
            return read_file(p);
        };
        context.set_setting = [this](std::string_view k,
                                     std::string_view v) -> std::expected<void, std::string> {
            write_file(dir.path() / std::string(k), v);
            return {};
        };
    }
};

TEST_F(Install, TheExecutableIsWholeAfterAKillAtEveryStep) {
    for (bool links : {true, false}) {
        bool completed = false;
        // The child is killed just before its k-th call that creates, names
        // or removes a file.
        for (int k = 1; !completed; ++k) {
            SCOPED_TRACE(fmt::format("{}, killed before call {}", links ? "links" : "copy", k));
            // Stops the loop should the child never finish.
            ASSERT_LT(k, 30);
            TempDir here;
            FileSettings store;
            // A copy, so the fixture's own context keeps its map of settings.
            UpdateContext ctx = context;
            store.attach(ctx);
            const fs::path app = here.path() / "tessarin";
            ctx.executable = app;
            ctx.files = links ? system_install_files() : without_links(EPERM);
            // An earlier installation left a backup of its own.
            write_file(app, "PREVIOUS BUILD");
            // Makes "OLD BUILD" the running build and "PREVIOUS BUILD" its recorded backup, so the
            // child also has an old backup to deal with.
            ASSERT_TRUE(install_build(ctx, "OLD BUILD"));

            const pid_t child = ::fork();
            if (child == 0) {
                int calls = 0;
                // The count is captured by reference: the four wrappers below each hold a copy of
                // this closure but have to share one count.
                auto step = [&calls, k] {
                    // SIGKILL cannot be caught, so no destructor or clean-up runs, as in a real
                    // kill.
                    if (++calls == k) ::raise(SIGKILL);
                };
                InstallFiles& f = ctx.files;
                f.create = [step, real = f.create](const char* p, unsigned m) {
                    step();
                    return real(p, m);
                };
                f.link = [step, real = f.link](const char* a, const char* b) {
                    step();
                    return real(a, b);
                };
                f.rename = [step, real = f.rename](const char* a, const char* b, unsigned fl) {
                    step();
                    return real(a, b, fl);
                };
                f.unlink = [step, real = f.unlink](const char* p) {
                    step();
                    return real(p);
                };
                ::_exit(install_build(ctx, "NEW BUILD") ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            completed = WIFEXITED(status);
            if (completed) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                // At least three counted calls must have happened, or the wrappers were not in the
                // path of the installation and the test would show nothing.
                EXPECT_GT(k, 3);
                EXPECT_EQ(read_file(app), "NEW BUILD");
            } else {
                ASSERT_EQ(WTERMSIG(status), SIGKILL);
                // Holds for every k, so renaming the new build into place is the last counted
                // call: no kill falls after it.
                EXPECT_EQ(read_file(app), "OLD BUILD");
                // The next tick clears what the killed process left, and the
                // installation then goes through as if nothing had happened.
                remove_leftover_update_files(here.path(), app);
                ASSERT_TRUE(install_build(ctx, "NEW BUILD"));
            }
            EXPECT_EQ(read_file(app), "NEW BUILD");
            // The retry has to cope with whatever state the kill left the backup and its record
            // in, and still end with one backup holding the build it replaced.
            EXPECT_EQ(read_file(here.path() / "tessarin.bak"), "OLD BUILD");
            EXPECT_EQ(entries(here.path()), (std::vector<std::string>{"tessarin", "tessarin.bak"}));
        }
    }
}

TEST_F(Install, LeftoversOfKilledInstallationsGoAtTheNextTick) {
    // The id of a process that has ended.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = ".tessarin.new." + std::to_string(child);
    const fs::path victim = dir.path() / "victim";
    write_file(victim, "KEEP");
    write_file(dir.path() / dead, std::string(1000, 'x'));
    // Carries the id of the running test process, but no installation is under way in it, so the
    // file must come from an earlier process with the same id.
    write_file(dir.path() / fmt_tmp(), "half");
    const std::string dead_copy = ".tessarin.old." + std::to_string(child);
    write_file(dir.path() / dead_copy, "OLD BUILD");
    // An added digit makes another number: 1234 becomes 12340. The link itself has to go while its
    // target stays.
    fs::create_symlink(victim, dir.path() / (dead + "0"));
    // A directory is never something the updater made, so it stays even though its name fits.
    fs::create_directory(dir.path() / (dead + "1"));
    // Near misses of the pattern: no number, a letter, a leading zero, no leading dot, another
    // prefix. Such names are not the updater's and have to be left alone.
    const char* kept[] = {".tessarin.new.1",  // a process that runs
                          ".tessarin.new.",  ".tessarin.new.x", ".tessarin.new.01",
                          "tessarin.new.5",  ".tessarin.old.1", ".tessarin.bak.9"};
    for (const char* name : kept) write_file(dir.path() / name, "other");

    // The clean-up does not depend on the setting: with updates off it still runs, and no request
    // is made.
    settings.erase("updates.enabled");
    ASSERT_TRUE(run_auto_update_tick(context));
    EXPECT_TRUE(server.seen.empty());
    EXPECT_FALSE(fs::exists(dir.path() / dead));
    EXPECT_FALSE(fs::exists(dir.path() / fmt_tmp()));
    EXPECT_FALSE(fs::exists(dir.path() / dead_copy));
    EXPECT_FALSE(fs::is_symlink(dir.path() / (dead + "0")));
    EXPECT_EQ(read_file(victim), "KEEP");
    EXPECT_TRUE(fs::is_directory(dir.path() / (dead + "1")));
    for (const char* name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_EQ(read_file(exe), "OLD BUILD");
}

TEST(ReleaseSignature, TheSigningScriptMakesWhatTheProgramAccepts) {
    TempDir dir;
    // Taken from the source tree and run as a program, so the script has to be executable there.
    const fs::path script = fs::path(TESSARIN_SOURCE_DIR) / "scripts" / "sign-release";
    const fs::path key = dir.path() / "key.pem";
    const fs::path build = dir.path() / "build";
    write_file(build, "A BUILD\n");
    auto run = [](const std::string& command) {
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buf[256];
        while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
        // pclose() gives the command's exit status; a pipe that never opened counts as a failure.
        EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << command;
        return out;
    };
    auto sign = [&](const std::string& args) {
        // The arguments reach the shell as they are, so callers quote them. The status is returned
        // rather than checked, because some calls below are meant to fail.
        return std::system(
            fmt::format("'{}' sign '{}' {} >/dev/null 2>&1", script.string(), key.string(), args)
                .c_str());
    };
    // The script's output is used as it comes, line end included, just as someone would paste it
    // into the setting.
    std::string public_key = run(fmt::format("'{}' new-key '{}'", script.string(), key.string()));
    const std::string content = read_file(build);
    // Only a view: content has to stay alive and unchanged for every verify() below.
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    auto verify = [&](std::string_view tag, std::string_view version, std::string_view name) {
        // The signature is read again on each call, since every successful sign() writes to the
        // same ".sig" file.
        return verify_release_signature(public_key, tag, version, name, bytes,
                                        read_file(build.string() + ".sig"));
    };

    ASSERT_EQ(sign(fmt::format("v1.2.3 '{}' tessarin-linux-x86_64", build.string())), 0);
    // One signature is checked against the right values and then with the tag, version or name
    // off, so each field is shown to count.
    EXPECT_TRUE(verify("v1.2.3", "v1.2.3", "tessarin-linux-x86_64"));
    EXPECT_FALSE(verify("v1.2.4", "v1.2.4", "tessarin-linux-x86_64"));
    EXPECT_FALSE(verify("v1.2.3", "v1.2.4", "tessarin-linux-x86_64"));
    EXPECT_FALSE(verify("v1.2.3", "v1.2.3", "tessarin-linux-x86"));

    ASSERT_EQ(sign(fmt::format("latest '{}' --version v1.3.0-dev.4", build.string())), 0);
    // No asset name was given to the script this time, so the file's own name, "build", was
    // signed. The version comes from --version because the tag "latest" is not one.
    EXPECT_TRUE(verify("latest", "v1.3.0-dev.4", "build"));
    EXPECT_FALSE(verify("latest", "v1.3.0-dev.5", "build"));
    // A build signed for the latest train is not valid as a release, even when the release tag
    // equals its version.
    EXPECT_FALSE(verify("v1.3.0-dev.4", "v1.3.0-dev.4", "build"));

    // Fields that could end a line of the signed text, and versions that do
    // not read as one, are never signed or accepted.
    for (const char* args : {"\"$(printf 'v1.0.0\\nasset=x')\"", "latest",
                             "v1.2.3 --version 01.2.3", "v1.2.3 --version ''"}) {
        // The first argument puts a real line break into the tag, which would otherwise add an
        // asset line of its own to the signed text. The others lack a version, have one with a
        // leading zero, or have an empty one.
        EXPECT_NE(sign(fmt::format("{} '{}'", args, build.string())), 0) << args;
    }
    // The program refuses such fields with a message of their own, not as a signature that does
    // not match.
    EXPECT_EQ(verify("v1\n", "v1.0.0", "a").error(),
              "release tag or asset name is empty or holds control characters; nothing installed");
    EXPECT_EQ(verify("latest", "main build", "a").error(),
              "release latest: the build's version does not read as a version; nothing installed");
}

}  // namespace
}  // namespace tessarin::services
