/*
 * Draws a sign-in button whose mark and colours follow the provider string and whose click is
 * passed on to onclick. A provider without a mark still gets a working button, in a plain blue
 * style.
 */
#include "components/account_form/oauth_button.h"

#include <fmt/format.h>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

Node filled_path(std::string d, std::string fill) {
    return path({attr("d", std::move(d)), attr("fill", std::move(fill))});
}

// Matching is exact: "google" and "microsoft" get a mark, while "Google" or an empty string gets
// an empty span in its place.
Node provider_icon(const std::string& provider) {
    if (provider == "google") {
        return svg(
            {cls("w-5 h-5"), attr("viewBox", "0 0 24 24")},
            filled_path("M22 12.2c0-.7-.1-1.4-.2-2.1H12v4h5.6a4.8 4.8 0 0 1-2.1 3.1v2.6h3.4"
                        "c2-1.8 3.1-4.5 3.1-7.6z",
                        "#4285F4"),
            filled_path("M12 22c2.8 0 5.2-.9 6.9-2.5l-3.4-2.6c-.9.6-2.1 1-3.5 1-2.7 0-5-1.8"
                        "-5.8-4.3H2.7v2.7A10 10 0 0 0 12 22z",
                        "#34A853"),
            filled_path("M6.2 13.6a6 6 0 0 1 0-3.2V7.7H2.7a10 10 0 0 0 0 8.6l3.5-2.7z", "#FBBC05"),
            filled_path("M12 6c1.5 0 2.9.5 4 1.5l3-3A10 10 0 0 0 2.7 7.7l3.5 2.7C7 7.9 9.3 6"
                        " 12 6z",
                        "#EA4335"));
    }
    // Squares 10 wide start at 1 and 12 in a 23-unit box: the first ends at 11 and the second at
    // 22, which leaves a gap and margins of 1.
    if (provider == "microsoft") {
        return svg(
            {cls("w-5 h-5"), attr("viewBox", "0 0 23 23")}, filled_path("M1 1h10v10H1z", "#f35325"),
            filled_path("M12 1h10v10H12z", "#81bc06"), filled_path("M1 12h10v10H1z", "#05a6f0"),
            filled_path("M12 12h10v10H12z", "#ffba08"));
    }
    return span();
}

}  // namespace

Node OAuthButton::render() const {
    // Must list the same providers as provider_icon: one added only there would show its coloured
    // mark on the blue button.
    const bool known = props().provider == "google" || props().provider == "microsoft";
    std::string classes =
        "flex items-center justify-center gap-3 w-full px-4 py-3 rounded-lg text-sm "
        "font-medium transition-colors ";
    classes += known ? "bg-white border border-gray-300 hover:bg-gray-50 text-gray-700"
                     : "bg-blue-600 hover:bg-blue-700 text-white";
    return button({cls(std::move(classes)), on_click([this] { props().onclick(); })},
                  provider_icon(props().provider), fmt::format("Sign in with {}", props().label));
}

}  // namespace tessarin::components
