/*
 * Sorts a request path into index, asset or not found, the last being the default result.
 */
#include "shell/app_resource.h"

#include <utility>

#include "text/static_files.h"

namespace tessarin::shell {

namespace {

constexpr std::string_view kAssetsPrefix = "/assets/";

}  // namespace

AppResource resolve_app_path(std::string_view url_path, const std::filesystem::path& assets_dir) {
    if (url_path == "/") return {AppResource::Kind::index, {}};
    if (!url_path.starts_with(kAssetsPrefix)) return {};
    // Keeps the prefix's final slash: "/assets/a.js" is looked up as "/a.js".
    auto file = text::resolve_static_file(assets_dir, url_path.substr(kAssetsPrefix.size() - 1));
    if (!file) return {};
    return {AppResource::Kind::asset, std::move(*file)};
}

}  // namespace tessarin::shell
