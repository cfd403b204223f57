#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/app_resource.h"

namespace tessarin::shell {

// Answers requests on the interface's own scheme: the index page at "/",
// files of the assets directory under "/assets/", 404 for anything else.
struct AppScheme {
    static constexpr const char* kScheme = "tessarin";
    static constexpr const char* kStartUri = "tessarin://app/";

    std::function<std::string()> index_html;
    std::filesystem::path assets_dir;

    void serve(WebKitURISchemeRequest* request) const;
    // Whether `request` asks for the index page.
    bool asks_for_index(WebKitURISchemeRequest* request) const;

private:
    AppResource resolve(WebKitURISchemeRequest* request) const;
};

}  // namespace tessarin::shell
