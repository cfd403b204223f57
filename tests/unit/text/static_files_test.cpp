/*
 * Checks how a request path becomes a file below a root directory, against a small tree made on
 * disk, and how a file name alone gives the content type.
 */
#include "text/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessarin::text {
namespace {

namespace fs = std::filesystem;

TEST(StaticFiles, ResolvesPlainNamesOnly) {
    // The process id keeps test processes that run at the same time out of each other's tree.
    fs::path root = fs::temp_directory_path() / ("tessarin-static-" + std::to_string(::getpid()));
    fs::create_directories(root / "sub");
    std::ofstream(root / "sub" / "f.js") << "x";
    EXPECT_EQ(resolve_static_file(root, "/sub/f.js"), fs::canonical(root / "sub" / "f.js"));
    EXPECT_EQ(resolve_static_file(root, "/sub/f.js?v=1"), fs::canonical(root / "sub" / "f.js"));
    // Some of these would lead to the f.js that exists, such as "/sub/../sub/f.js": it is the form
    // of the path that is refused, not a missing file.
    for (const char* bad : {"/", "/sub", "/sub/../sub/f.js", "/sub%2f..%2fsub/f.js", "sub/f.js",
                            "/sub/f.js%00", "/sub\\f.js", "/sub/%zz"}) {
        EXPECT_EQ(resolve_static_file(root, bad), std::nullopt) << bad;
    }
    fs::remove_all(root);
}

TEST(ContentType, FollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"main.css", "text/css; charset=utf-8"},
        {"bridge.js", "text/javascript; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"logo.png", "image/png"},
        {"fa.woff2", "font/woff2"},
        {"MAIN.CSS", "text/css; charset=utf-8"},
        {"archive.tar.gz", "application/octet-stream"},
        {"LICENSE", "application/octet-stream"},
    };
    for (auto [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

}  // namespace
}  // namespace tessarin::text
