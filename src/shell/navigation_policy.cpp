/*
 * Decides whether a navigation loads in the view, goes to the browser, becomes a download or is
 * refused. The checks run in a fixed order and the first that applies answers: new windows,
 * automation, the time before the start page has loaded, then what the user began. An address that
 * matches nothing is refused.
 */
#include "shell/navigation_policy.h"

#include <cctype>

namespace tessarin::shell {

namespace {

// Scheme comparison ignores case, as URL schemes do.
bool has_scheme(std::string_view uri, std::string_view scheme_with_colon) {
    // The second argument must be lower case, as only the address is folded.
    if (uri.size() < scheme_with_colon.size()) return false;
    for (std::size_t i = 0; i < scheme_with_colon.size(); ++i) {
        auto c = static_cast<unsigned char>(uri[i]);
        if (std::tolower(c) != scheme_with_colon[i]) return false;
    }
    return true;
}

bool is_web_address(std::string_view uri) {
    return has_scheme(uri, "http://") || has_scheme(uri, "https://");
}

bool is_interface_address(std::string_view uri, std::string_view start_uri) {
    if (!uri.starts_with(start_uri)) return false;
    std::string_view rest = uri.substr(start_uri.size());
    return rest != "assets" && !rest.starts_with("assets/") && !rest.starts_with("assets?") &&
           !rest.starts_with("assets#");
}

}  // namespace

NavigationVerdict judge_navigation(const Navigation& navigation, std::string_view start_uri,
                                   bool start_loaded, bool automation) {
    std::string_view uri = navigation.uri;
    if (navigation.kind == NavigationKind::new_window) {
        return is_web_address(uri) ? NavigationVerdict::open_in_browser : NavigationVerdict::refuse;
    }
    if (automation && !navigation.reload && is_interface_address(uri, start_uri)) {
        return NavigationVerdict::load;
    }
    // Here the address must equal the start address exactly; a longer one is refused.
    if (!start_loaded) {
        return uri == start_uri ? NavigationVerdict::load : NavigationVerdict::refuse;
    }
    if (!navigation.user_initiated) return NavigationVerdict::refuse;
    if (is_web_address(uri) || has_scheme(uri, "mailto:")) {
        return NavigationVerdict::open_in_browser;
    }
    if (has_scheme(uri, "data:")) return NavigationVerdict::download;
    return NavigationVerdict::refuse;
}

}  // namespace tessarin::shell
