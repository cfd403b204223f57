/*
 * Checks how resolve_app_path turns a request path and an assets directory into a kind and, for an
 * asset, a file. The fixture builds a real tree in the temporary directory, because the outcome
 * depends on which files exist and where symbolic links lead. One test runs a table of request
 * paths against that tree, and the other passes a directory that does not exist. SetUp builds the
 * tree afresh for each test and TearDown removes it.
 */
#include "shell/app_resource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessarin::shell {
namespace {

namespace fs = std::filesystem;

// An assets directory with a file beside it (outside) that no request may reach.
class AppResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's tree.
        root_ = fs::temp_directory_path() / ("shell-assets-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        assets_ = root_ / "assets";
        fs::create_directories(assets_ / "fonts");
        write(assets_ / "bridge.js");
        write(assets_ / "fonts" / "icons.woff2");
        write(assets_ / "sp ace.css");
        write(root_ / "secret.txt");
        // The link's own path lies inside the assets directory but its target does not, so a check
        // on the path's text alone would let it through. The alias link below stays inside and
        // must still be served.
        fs::create_symlink(root_ / "secret.txt", assets_ / "escape.txt");
        fs::create_symlink(assets_ / "bridge.js", assets_ / "alias.js");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path root_;
    fs::path assets_;
};

TEST_F(AppResourceTest, ServesOnlyTheIndexAndFilesInsideTheAssetsDirectory) {
    using enum AppResource::Kind;
    struct Case {
        std::string path;
        AppResource::Kind kind;
        std::string file;  // relative to the assets directory, for Kind::asset
    };
    const Case cases[] = {
        {"/", index, ""},
        {"/assets/bridge.js", asset, "bridge.js"},
        {"/assets/fonts/icons.woff2", asset, "fonts/icons.woff2"},
        {"/assets/sp%20ace.css", asset, "sp ace.css"},
        {"/assets/alias.js", asset, "bridge.js"},
        {"", not_found, ""},
        {"/index.html", not_found, ""},
        {"/bridge.js", not_found, ""},
        {"/assets", not_found, ""},
        {"/assets/", not_found, ""},
        {"/assets/fonts", not_found, ""},
        {"/assets/fonts/", not_found, ""},
        {"/assets/missing.js", not_found, ""},
        {"/assets/../secret.txt", not_found, ""},
        {"/assets/fonts/../../secret.txt", not_found, ""},
        {"/assets/%2e%2e/secret.txt", not_found, ""},
        {"/assets/%2E%2e%2Fsecret.txt", not_found, ""},
        {"/assets/./bridge.js", not_found, ""},
        {"/assets//etc/passwd", not_found, ""},
        {"/assets/%2Fetc%2Fpasswd", not_found, ""},
        {"/assets/escape.txt", not_found, ""},
        {"/assets/bridge.js%00.png", not_found, ""},
        {"/assets/bad%zzname", not_found, ""},
        {"/assets/trailing%2", not_found, ""},
    };
    // The expected paths start from the resolved directory because the resolver reports the link's
    // target: a request for alias.js yields bridge.js. The temporary directory may itself be
    // reached through a link.
    const auto canonical_assets = fs::canonical(assets_);
    for (const auto& c : cases) {
        auto got = resolve_app_path(c.path, assets_);
        EXPECT_EQ(got.kind, c.kind) << '"' << c.path << '"';
        if (c.kind == asset && got.kind == asset) {
            EXPECT_EQ(got.file, canonical_assets / c.file) << '"' << c.path << '"';
        }
    }
}

TEST_F(AppResourceTest, MissingAssetsDirectoryServesNoFiles) {
    EXPECT_EQ(resolve_app_path("/assets/bridge.js", root_ / "nowhere").kind,
              AppResource::Kind::not_found);
    // The index does not depend on the assets directory, so it is still found.
    EXPECT_EQ(resolve_app_path("/", root_ / "nowhere").kind, AppResource::Kind::index);
}

}  // namespace
}  // namespace tessarin::shell
