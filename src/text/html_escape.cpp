/*
 * Escapes text for HTML in one pass over the input, so the "&" of an entity just written is not
 * escaped again.
 */
#include "text/html_escape.h"

namespace tessarin::text {

std::string escape_html(std::string_view text, HtmlContext where) {
    const bool quote = where != HtmlContext::content;
    const bool apostrophe = where == HtmlContext::anywhere;
    std::string out;
    // Only a lower bound: each escape makes the result longer than the input, and the string grows
    // as needed.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quote ? "&quot;" : "\"";
                break;
            case '\'':
                out += apostrophe ? "&#39;" : "'";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tessarin::text
