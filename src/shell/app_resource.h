#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessarin::shell {

// What a request on the interface's own scheme asks for.
struct AppResource {
    enum class Kind { index, asset, not_found };
    Kind kind = Kind::not_found;
    std::filesystem::path file;  // set for Kind::asset: an existing regular file
};

// Maps the (still percent-encoded) path of a request to the index page, a
// file inside `assets_dir`, or nothing. Only "/" is the index; "/assets/<rel>"
// is a file when <rel> decodes to plain names that stay inside the directory.
AppResource resolve_app_path(std::string_view url_path, const std::filesystem::path& assets_dir);

}  // namespace tessarin::shell
