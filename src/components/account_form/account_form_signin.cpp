/*
 * Handles the authorization address of a sign-in: picks out the state to poll with, checks the
 * scheme, and wraps the address in a script that opens it. Browser failures travel separately:
 * report() calls the handlers that Watch objects have registered in a shared table, and
 * browser_failure_notice() draws the error with the address. A Watch holds the table weakly and
 * removes its own entry when it ends.
 */
#include "components/account_form/account_form_signin.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <map>

#include "text/percent.h"
#include "text/utf8.h"
#include "ui/engine/html.h"

namespace tessarin::components {

namespace {

// Up to two characters read as a number from 0 to 255; the first may be a
// "+" when a digit follows it.
std::optional<unsigned> read_hex_byte(std::string_view digits) {
    // The sign is dropped only with a character after it: "+5" reads as 5, while a lone "+" fails.
    if (!digits.empty() && digits.front() == '+' && digits.size() > 1) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        int d = text::hex_digit_value(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

std::string decode_query_value(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '+') {
            out.push_back(' ');
            ++i;
        } else if (c == '%') {
            std::string_view taken = raw.substr(i + 1, 2);
            // substr gives fewer than two characters near the end of the text, so the step follows
            // what was taken. "%4" reads as 4, and a final "%" is skipped.
            i += 1 + taken.size();
            if (auto byte = read_hex_byte(taken)) text::append_utf8(out, *byte);
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

bool has_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> extract_state_from_url(std::string_view url) {
    auto start = url.find('?');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(start + 1);
    if (auto end = query.find('?'); end != std::string_view::npos) query = query.substr(0, end);
    while (true) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // In "a=1&state=x%2Fy&state=z" the second pair matches and gives "x/y". A "state" without
        // "=" is passed over, and "state=" gives an empty string rather than nullopt.
        if (auto eq = pair.find('=');
            eq != std::string_view::npos && pair.substr(0, eq) == "state") {
            return decode_query_value(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

bool is_web_address(std::string_view url) {
    return has_scheme(url, "http://") || has_scheme(url, "https://");
}

std::string window_open_script(std::string_view url) {
    std::string js = "window.open('";
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        // Backslashes are escaped as well as quotes; otherwise a backslash already before a quote
        // would pair with the added one and let the quote end the string.
        if (c == '\\') {
            js += "\\\\";
        } else if (c == '\'') {
            js += "\\'";
        } else if (c == '\n') {
            js += "\\n";
        } else if (c == '\r') {
            js += "\\r";
        } else if (c == '\xE2' && i + 2 < url.size() && url[i + 1] == '\x80' &&
                   (url[i + 2] == '\xA8' || url[i + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line inside a script string.
            js += url[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // These characters take three bytes in UTF-8; the loop's own step covers the third.
            i += 2;
        } else {
            js += c;
        }
    }
    js += "', '_blank')";
    return js;
}

void BrowserFailures::report(const std::string& error) const {
    // A watch may end itself from its handler: call copies.
    const auto on_failure = watchers_->on_failure;
    for (const auto& [id, fn] : on_failure) fn(error);
}

BrowserFailures::Watch::Watch(const BrowserFailures& failures, OnFailure on_failure)
    : watchers_(failures.watchers_), id_(++failures.watchers_->next) {
    failures.watchers_->on_failure.emplace(id_, std::move(on_failure));
}

BrowserFailures::Watch::~Watch() {
    // The table may already be gone: a page without the context watches a temporary one that ends
    // at once.
    if (auto watchers = watchers_.lock()) watchers->on_failure.erase(id_);
}

ui::Node browser_failure_notice(const std::string& error, const std::string& address) {
    using namespace ui;
    return div({cls("mt-3 px-4 py-3 text-sm text-red-700 bg-red-50 rounded-lg break-words")},
               p(fmt::format("Could not open the browser: {}", error)),
               p({cls("mt-2 text-gray-700")}, "Open this address in your browser to sign in:"),
               p({cls("mt-1 text-xs text-gray-800 break-words")}, address));
}

}  // namespace tessarin::components
