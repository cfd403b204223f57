/*
 * Turns filter text into a default threshold plus a list of per-target directives, then decides
 * for an event whether its level reaches the threshold that applies. Parsing gives up at the first
 * bad part, so a filter is either complete or absent, and from_variable() replaces an absent one
 * with the fallback. Lookup scans the whole list, since directives stay in parse order.
 */
#include "log/filter.h"

#include <cctype>

namespace tessarin::log {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A "::" path of non-empty names of letters, digits and "_".
bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    while (true) {
        const auto sep = target.find("::");
        const std::string_view part = target.substr(0, sep);
        if (part.empty()) return false;
        for (char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        }
        if (sep == std::string_view::npos) return true;
        // For "a::" this leaves an empty rest, which the next round rejects as an empty name.
        target.remove_prefix(sep + 2);
    }
}

bool is_off(std::string_view s) {
    return s.size() == 3 && std::tolower(static_cast<unsigned char>(s[0])) == 'o' &&
           std::tolower(static_cast<unsigned char>(s[1])) == 'f' &&
           std::tolower(static_cast<unsigned char>(s[2])) == 'f';
}

bool covers(std::string_view directive, std::string_view target) {
    return target.starts_with(directive) &&
           (target.size() == directive.size() || target.substr(directive.size()).starts_with("::"));
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string_view part =
            trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // One past the end stops the loop; size() itself still passes its test, so "info," yields
        // a last empty part.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        // A stray comma ("info," or "a=info,,b=warn") is harmless.
        if (part.empty()) continue;

        const auto eq = part.find('=');
        const std::string_view level_text =
            trim(eq == std::string_view::npos ? part : part.substr(eq + 1));
        std::uint8_t threshold;
        if (auto level = parse_level(level_text)) {
            threshold = static_cast<std::uint8_t>(*level);
        } else if (is_off(level_text)) {
            threshold = kOff;
        } else {
            return std::nullopt;
        }

        if (eq == std::string_view::npos) {
            filter.default_threshold_ = threshold;
        } else {
            const std::string_view target = trim(part.substr(0, eq));
            if (!valid_target(target)) return std::nullopt;
            // A later directive replaces an earlier one for the same target: "a=info,a=off" keeps
            // only off. With both kept, enabled() would pick the first, as it needs a strictly
            // longer match.
            std::erase_if(filter.directives_,
                          [&](const Directive& d) { return d.target == target; });
            filter.directives_.push_back({std::string(target), threshold});
        }
        any = true;
    }
    // Blank text or bare commas set nothing and count as unreadable, which leads from_variable()
    // to the fallback instead of a silent filter.
    if (!any) return std::nullopt;
    return filter;
}

Filter Filter::fallback() {
    Filter filter;
    filter.directives_.push_back({"tessarin", static_cast<std::uint8_t>(Level::Info)});
    return filter;
}

Filter Filter::from_variable(const char* value) {
    if (value == nullptr) return fallback();
    if (auto parsed = parse(value)) return *std::move(parsed);
    return fallback();
}

bool Filter::enabled(Level level, std::string_view target) const {
    std::uint8_t threshold = default_threshold_;
    std::size_t best = 0;
    bool matched = false;
    for (const Directive& d : directives_) {
        // With "tessarin=info,tessarin::db=trace", the target "tessarin::db::pool" is covered by
        // both; length 12 beats 8, so the threshold is 0.
        if (covers(d.target, target) && (!matched || d.target.size() > best)) {
            threshold = d.threshold;
            best = d.target.size();
            matched = true;
        }
    }
    // Error is 4 and kOff is 5, so no level passes an off threshold.
    return static_cast<std::uint8_t>(level) >= threshold;
}

}  // namespace tessarin::log
