/*
 * Converts between Route values and location texts, both ways driven by the pattern table. Reading
 * cuts off query and fragment, splits and decodes the path, and lets a Matcher walk a tree of
 * shared leading words until a leaf fits and its record is built. Failures met on the way are
 * collected and reach the caller only if nothing fits. Writing walks the same split pattern and
 * fills in the escaped fields. The split patterns and the tree are built on first use and are only
 * read afterwards.
 */
#include "routes/route.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

#include "text/percent.h"
#include "text/utf8.h"

namespace tessarin::routes {
namespace {

// Splits a pattern or path after its leading "/" at every "/", keeping
// empty segments. "/" and "" give no segments.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty()) return out;
    // The first character is dropped unseen, so a non-empty argument must begin with "/". The
    // pieces are views into the caller's text and must not outlive it.
    path.remove_prefix(1);
    if (path.empty()) return out;
    // "/a//b" gives "a", "" and "b". The piece after the last "/" is added before the loop ends,
    // even when it is empty.
    while (true) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

bool is_dynamic(std::string_view segment) { return !segment.empty() && segment[0] == ':'; }

// The parameters of a route record, in pattern order.
template <class T>
std::vector<std::string_view> parameters_of(const T& value) {
    // The number of names in a structured binding must equal the number of fields, hence one
    // branch per arity. The views point into `value`, which must outlive the result.
    if constexpr (detail::record_arity<T>() == 2) {
        const auto& [a, b] = value;
        return {a, b};
    } else if constexpr (detail::record_arity<T>() == 1) {
        const auto& [a] = value;
        return {a};
    } else {
        return {};
    }
}

template <class T>
Route make_route(std::vector<std::string>& params) {
    // Takes the texts in pattern order, which is also field order, and moves them out, so `params`
    // is spent afterwards.
    if constexpr (detail::record_arity<T>() == 2) {
        return T{std::move(params.at(0)), std::move(params.at(1))};
    } else if constexpr (detail::record_arity<T>() == 1) {
        return T{std::move(params.at(0))};
    } else {
        return T{};
    }
}

// Bridges a runtime index to a compile-time type: the pack expands to one function pointer per
// alternative, in Variant order. The lookup is unchecked, so `index` must be below Route::kCount;
// the indices stored in the tree are.
template <std::size_t... I>
Route build(std::size_t index, std::vector<std::string>& params, std::index_sequence<I...>) {
    using Builder = Route (*)(std::vector<std::string>&);
    static constexpr std::array<Builder, sizeof...(I)> builders{
        &make_route<std::variant_alternative_t<I, Route::Variant>>...};
    return builders[index](params);
}

// The patterns as segments, split once.
const std::array<std::vector<std::string_view>, Route::kCount>& pattern_segments() {
    // The stored views point into the constexpr route table, whose literals live as long as the
    // program.
    static const auto table = [] {
        std::array<std::vector<std::string_view>, Route::kCount> t;
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = split_path(Route::kRouteTable[i].pattern);
        return t;
    }();
    return table;
}

// Routes that share a leading fixed word are tried together, so a path that
// does not start with the word costs one comparison and one error for the
// whole group, charged to its first route. Groups nest for as long as the
// patterns' leading segments are fixed words; within a group, members and
// subgroups keep the order in which their first route appears.
struct MatchNode {
    bool leaf = false;
    std::size_t route = 0;  // the leaf's route, or the first route of the group
    std::string_view word;  // group only
    std::vector<MatchNode> children;
};

// For example, "/accounts/new" and "/accounts/:account_id/edit" share the group "accounts", which
// is charged to NewAccount. Inside it come a nested group "new" holding the NewAccount leaf, then
// the EditAccount leaf. "/" has no words, so Inbox is a leaf directly under the root.
const MatchNode& match_tree() {
    static const MatchNode root = [] {
        MatchNode top;
        for (std::size_t i = 0; i < Route::kCount; ++i) {
            // The pointer stays valid because, after each step down, only the children of the node
            // it points to grow; the next route starts again from the top.
            MatchNode* at = &top;
            for (std::string_view segment : pattern_segments()[i]) {
                // Grouping stops at the first parameter. Fixed words behind it, such as "folder",
                // are left for match_leaf to compare.
                if (is_dynamic(segment)) break;
                auto it =
                    std::find_if(at->children.begin(), at->children.end(),
                                 [&](const MatchNode& n) { return !n.leaf && n.word == segment; });
                if (it == at->children.end()) {
                    at->children.push_back(MatchNode{false, i, segment, {}});
                    it = std::prev(at->children.end());
                }
                at = &*it;
            }
            at->children.push_back(MatchNode{true, i, {}, {}});
        }
        return top;
    }();
    return root;
}

// Serves one parse: run() is called once, and take_errors() afterwards empties the list it has
// gathered.
class Matcher {
public:
    explicit Matcher(std::vector<std::string> segments) : segments_(std::move(segments)) {}

    std::optional<Route> run() {
        // The first leaf that fits wins, so the order of the tree decides between patterns that
        // could both match. Errors from earlier attempts stay in the list even on success.
        for (const MatchNode& node : match_tree().children) {
            if (auto r = attempt(node, 0, 0)) return r;
        }
        return std::nullopt;
    }

    std::vector<RouteMatchError> take_errors() { return std::move(errors_); }

private:
    // `pos` is the next unread segment; `depth` the number of pattern
    // segments that enclosing groups have already matched.
    std::optional<Route> attempt(const MatchNode& node, std::size_t pos, std::size_t depth) {
        if (node.leaf) return match_leaf(node.route, pos, depth);
        // A group that meets the end of the path fails silently. For "/accounts" the group "new"
        // adds nothing, while the EditAccount leaf beside it reports the missing `account_id`.
        if (pos == segments_.size()) return std::nullopt;
        if (segments_[pos] != node.word) {
            fail(node.route,
                 RouteMatchError::StaticMismatch{std::string(node.word), segments_[pos]});
            return std::nullopt;
        }
        for (const MatchNode& child : node.children) {
            if (auto r = attempt(child, pos + 1, depth + 1)) return r;
        }
        return std::nullopt;
    }

    // Checks what the groups have not: for "/account/a1/folder/7" it starts at depth 1, takes
    // "a1", compares "folder", takes "7", and builds FolderView from the two texts. `pos` and `i`
    // advance together, one path segment per pattern segment.
    std::optional<Route> match_leaf(std::size_t route, std::size_t pos, std::size_t depth) {
        const auto& pattern = pattern_segments()[route];
        std::vector<std::string> params;
        for (std::size_t i = depth; i < pattern.size(); ++i) {
            const std::string_view want = pattern[i];
            if (is_dynamic(want)) {
                if (pos == segments_.size()) {
                    fail(route, RouteMatchError::DynamicMissing{std::string(want.substr(1))});
                    return std::nullopt;
                }
                // Any segment will do, even an empty one: "/account//folder/7" yields an empty
                // account_id.
                params.push_back(segments_[pos++]);
            } else {
                if (pos == segments_.size() || segments_[pos] != want) {
                    // The end of the path is reported as an empty `found`, so reading past the
                    // last segment is avoided here too.
                    std::string found = pos == segments_.size() ? "" : segments_[pos];
                    fail(route, RouteMatchError::StaticMismatch{std::string(want), found});
                    return std::nullopt;
                }
                ++pos;
            }
        }
        // The pattern is used up but the path is not: "/settings/a/b" fails with the rest "a/b".
        // Without this test, every longer path would match its shorter pattern.
        if (pos != segments_.size()) {
            std::string rest;
            for (std::size_t i = pos; i < segments_.size(); ++i) {
                if (i != pos) rest += '/';
                rest += segments_[i];
            }
            fail(route, RouteMatchError::ExtraSegments{std::move(rest)});
            return std::nullopt;
        }
        return build(route, params, std::make_index_sequence<Route::kCount>{});
    }

    void fail(std::size_t route, decltype(RouteMatchError::reason) reason) {
        errors_.push_back(RouteMatchError{route, std::move(reason)});
    }

    std::vector<std::string> segments_;
    std::vector<RouteMatchError> errors_;
};

bool needs_escape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"':
        case '#':
        case '<':
        case '>':
        case '?':
        case '^':
        case '`':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

}  // namespace

// at() throws std::out_of_range for an index of Route::kCount or more, here and in pattern().
std::string_view Route::name(std::size_t index) { return kRouteTable.at(index).name; }
std::string_view Route::pattern(std::size_t index) { return kRouteTable.at(index).pattern; }

std::string Route::to_string() const {
    const auto& pattern = pattern_segments()[index()];
    // Inbox has no segments, so the loop below would give an empty text, which from_str rejects.
    if (pattern.empty()) return "/";
    const auto params = std::visit([](const auto& v) { return parameters_of(v); }, value_);
    std::string out;
    std::size_t next_param = 0;
    for (std::string_view segment : pattern) {
        out += '/';
        if (is_dynamic(segment)) {
            // The index cannot run past the end: a static_assert in the header ties the number of
            // parameters in each pattern to the number of fields in its record.
            out += percent_encode(params[next_param++]);
        } else {
            out += segment;
        }
    }
    return out;
}

std::expected<Route, RouteParseError> Route::from_str(std::string_view text) {
    if (text.empty() || text.front() != '/') return std::unexpected(RouteParseError{});
    // The two cuts together keep the text before whichever of "#" and "?" comes first; when
    // neither occurs, the whole text stays.
    std::string_view path = text.substr(0, text.find('#'));
    path = path.substr(0, path.find('?'));
    // One trailing slash is forgiven: "/settings/" reads as "/settings", and "/" becomes empty,
    // which is Inbox. "/settings//" still keeps an empty extra segment and fails.
    if (path.ends_with('/')) path.remove_suffix(1);

    std::vector<std::string> segments;
    // Splitting first keeps an escaped "/" inside its parameter: "%2F" becomes a slash in the
    // text, not a new segment. Fixed words are compared after decoding as well, so "/%63ompose" is
    // Compose.
    for (std::string_view raw : split_path(path)) segments.push_back(decode_segment(raw));

    Matcher matcher(std::move(segments));
    if (auto route = matcher.run()) return *std::move(route);
    return std::unexpected(RouteParseError{matcher.take_errors()});
}

std::string RouteMatchError::to_string() const {
    const std::string reason_text = std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ExtraSegments>) {
                return fmt::format("Found additional trailing segments: {}", r.rest);
            } else if constexpr (std::is_same_v<R, StaticMismatch>) {
                return fmt::format("Static segment '{}' did not match instead found '{}'",
                                   r.expected, r.found);
            } else {
                // The last branch stands for DynamicMissing; a new kind of reason needs a branch
                // of its own before it.
                return fmt::format("Dynamic segment '({}:String)' was missing", r.parameter);
            }
        },
        reason);
    return fmt::format("Route '{}' ('{}') did not match:\n{}", Route::name(route),
                       Route::pattern(route), reason_text);
}

std::string RouteParseError::to_string() const {
    std::string out = "Route did not match:\nAttempted Matches:\n";
    // Attempts are numbered from 1 in the order tried. With none, only the two heading lines
    // remain.
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
        out += fmt::format("{}) {}\n", i + 1, attempts_[i].to_string());
    }
    return out;
}

std::string percent_encode(std::string_view parameter) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(parameter.size());
    for (char ch : parameter) {
        // The conversion keeps the shift below within 0 to 15; a negative char would index outside
        // kHex. Text is escaped byte by byte, so a two-byte character such as C3 A9 becomes
        // "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (needs_escape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string decode_segment(std::string_view segment) {
    std::string out = text::percent_decode(segment);
    // The fallback is for the whole segment: in "a%20%FF" the bad byte also leaves "%20"
    // undecoded.
    if (!text::is_valid_utf8(out)) return std::string(segment);
    return out;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Rejects an empty text, a lone sign and a second sign, as in "+-5", which from_chars would
    // otherwise read as -5. It also makes the front() below valid.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    // from_chars reads a leading "-" itself but not "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Both tests are needed: "12a" parses without error but stops before the "a", while
    // 9223372036854775808 is one above the range and sets `ec`. The lowest value,
    // -9223372036854775808, is accepted because the minus is read together with the digits.
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace tessarin::routes
