#pragma once

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessarin::routes {

class RouteParseError;

// A route's name (as parse errors show it) and its pattern: fixed words and
// ":parameter" segments, each "/"-separated. Leading fixed words group the
// routes that are tried together (see Route::from_str).
struct RouteSpec {
    std::string_view name;
    std::string_view pattern;
};

// Every screen of the interface. Links and navigation always name a Route;
// its text form (to_string) is the location the router keeps, and from_str
// reads a location back. An alternative is the property record of the page
// it shows, where the page takes its route's texts as they are; parameters
// are text, also where a page reads a number out of them (see parse_id).
//
// Adding a page: its record here (a struct, its place in Variant, its row in
// kRouteTable) and its line in the page table (components/route_render.cpp).
class Route {
public:
    struct Inbox {
        bool operator==(const Inbox&) const = default;
    };
    struct FolderView {
        std::string account_id;
        std::string folder_id;
        bool operator==(const FolderView&) const = default;
    };
    struct EmailView {
        std::string account_id;
        std::string email_id;
        bool operator==(const EmailView&) const = default;
    };
    struct Compose {
        bool operator==(const Compose&) const = default;
    };
    struct ComposeReply {
        std::string account_id;
        std::string reply_to;
        bool operator==(const ComposeReply&) const = default;
    };
    struct ComposeReplyAll {
        std::string account_id;
        std::string reply_to;
        bool operator==(const ComposeReplyAll&) const = default;
    };
    struct ComposeForward {
        std::string account_id;
        std::string forward_from;
        bool operator==(const ComposeForward&) const = default;
    };
    struct Settings {
        bool operator==(const Settings&) const = default;
    };
    struct NewAccount {
        bool operator==(const NewAccount&) const = default;
    };
    struct EditAccount {
        std::string account_id;
        bool operator==(const EditAccount&) const = default;
    };
    struct FilterView {
        std::string account_id;
        std::string filter_id;
        bool operator==(const FilterView&) const = default;
    };
    struct FilterNew {
        std::string account_id;
        bool operator==(const FilterNew&) const = default;
    };
    struct FilterEdit {
        std::string account_id;
        std::string filter_id;
        bool operator==(const FilterEdit&) const = default;
    };
    struct RuleList {
        std::string account_id;
        bool operator==(const RuleList&) const = default;
    };
    struct RuleNew {
        std::string account_id;
        bool operator==(const RuleNew&) const = default;
    };
    struct RuleEdit {
        std::string account_id;
        std::string rule_id;
        bool operator==(const RuleEdit&) const = default;
    };

    // The alternative's position is the route's index: it is the row of
    // kRouteTable, and it orders the attempts in parse errors.
    using Variant = std::variant<Inbox, FolderView, EmailView, Compose, ComposeReply,
                                 ComposeReplyAll, ComposeForward, Settings, NewAccount, EditAccount,
                                 FilterView, FilterNew, FilterEdit, RuleList, RuleNew, RuleEdit>;
    static constexpr std::size_t kCount = std::variant_size_v<Variant>;

    // In Variant order; the parameters of a pattern are the record's fields
    // in declaration order.
    static constexpr std::array<RouteSpec, kCount> kRouteTable{{
        {"Inbox", "/"},
        {"FolderView", "/account/:account_id/folder/:folder_id"},
        {"EmailView", "/account/:account_id/email/:email_id"},
        {"Compose", "/compose"},
        {"ComposeReply", "/compose/:account_id/:reply_to"},
        {"ComposeReplyAll", "/compose/:account_id/:reply_to/all"},
        {"ComposeForward", "/forward/:account_id/:forward_from"},
        {"Settings", "/settings"},
        {"NewAccount", "/accounts/new"},
        {"EditAccount", "/accounts/:account_id/edit"},
        {"FilterView", "/account/:account_id/filter/:filter_id"},
        {"FilterNew", "/account/:account_id/filters/new"},
        {"FilterEdit", "/account/:account_id/filters/:filter_id/edit"},
        {"RuleList", "/account/:account_id/rules"},
        {"RuleNew", "/account/:account_id/rules/new"},
        {"RuleEdit", "/account/:account_id/rules/:rule_id/edit"},
    }};

    Route() = default;  // Inbox

    template <class T>
    requires std::constructible_from<Variant, T&&> &&
        (!std::same_as<std::remove_cvref_t<T>, Route>)Route(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

    std::size_t index() const { return value_.index(); }
    const Variant& variant() const { return value_; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The path, e.g. "/account/a1/folder/7"; Inbox is "/".
    std::string to_string() const;

    // Reads a location (path with optional query and fragment, both ignored).
    // Routes are tried in index order, except that those sharing leading
    // fixed words are tried together, where the first of them stands; a
    // shared word that does not match is one error, charged to that first
    // route, and one that finds no segment is none.
    static std::expected<Route, RouteParseError> from_str(std::string_view text);

    // "FolderView", and "/account/:account_id/folder/:folder_id", by index.
    static std::string_view name(std::size_t index);
    static std::string_view pattern(std::size_t index);

    bool operator==(const Route&) const = default;

private:
    Variant value_;
};

namespace detail {

// Records hold up to two texts; an aggregate of N strings is
// brace-constructible from N strings, so the arity is probed from the widest
// form down.
template <class T>
constexpr std::size_t record_arity() {
    if constexpr (requires { T{std::string{}, std::string{}}; }) {
        static_assert(
            !requires {
                T{std::string{}, std::string{}, std::string{}};
            },
            "a route record holds at most two texts");
        return 2;
    } else if constexpr (requires { T{std::string{}}; }) {
        return 1;
    } else {
        return 0;
    }
}

constexpr std::size_t count_parameters(std::string_view pattern) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '/' && pattern[i + 1] == ':') ++n;
    }
    return n;
}

// A pattern starts with "/", has no empty segment and no trailing "/"
// (except "/" itself), and every parameter has a name.
constexpr bool well_formed(std::string_view pattern) {
    if (pattern == "/") return true;
    if (pattern.empty() || pattern.front() != '/' || pattern.back() == '/') return false;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '/' && pattern[i + 1] == '/') return false;
        if (pattern[i] == '/' && pattern[i + 1] == ':' &&
            (i + 2 == pattern.size() || pattern[i + 2] == '/')) {
            return false;
        }
    }
    return true;
}

template <std::size_t... I>
constexpr bool table_fits_records(std::index_sequence<I...>) {
    return ((count_parameters(Route::kRouteTable[I].pattern) ==
             record_arity<std::variant_alternative_t<I, Route::Variant>>()) &&
            ...);
}

constexpr bool table_is_sound() {
    const auto& t = Route::kRouteTable;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].name.empty() || !well_formed(t[i].pattern)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (t[i].name == t[j].name || t[i].pattern == t[j].pattern) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::table_is_sound(),
              "every route has a name and a well-formed pattern, none of them twice");
static_assert(detail::table_fits_records(std::make_index_sequence<Route::kCount>{}),
              "a route's pattern names one parameter per field of its record");

// Why one route did not match during a parse.
struct RouteMatchError {
    // Segments left once the pattern was used up, joined with "/".
    struct ExtraSegments {
        std::string rest;
        bool operator==(const ExtraSegments&) const = default;
    };
    // A fixed word of the pattern met another segment, or none ("").
    struct StaticMismatch {
        std::string expected;
        std::string found;
        bool operator==(const StaticMismatch&) const = default;
    };
    // No segment was left for the named parameter.
    struct DynamicMissing {
        std::string parameter;
        bool operator==(const DynamicMissing&) const = default;
    };

    std::size_t route;  // Route::index() of the route attempted
    std::variant<ExtraSegments, StaticMismatch, DynamicMissing> reason;

    std::string to_string() const;
    bool operator==(const RouteMatchError&) const = default;
};

// Every failed attempt, in the order tried; empty when the text was empty
// or did not begin with "/".
class RouteParseError {
public:
    RouteParseError() = default;
    explicit RouteParseError(std::vector<RouteMatchError> attempts)
        : attempts_(std::move(attempts)) {}

    const std::vector<RouteMatchError>& attempts() const { return attempts_; }
    std::string to_string() const;
    bool operator==(const RouteParseError&) const = default;

private:
    std::vector<RouteMatchError> attempts_;
};

// A route parameter escaped for the path: controls, space, " # < > ? ^ ` { },
// DEL and all non-ASCII bytes become %XX; "/" and "%" stay as they are.
std::string percent_encode(std::string_view parameter);

// Every "%XX" (either case) becomes its byte; a "%" without two hex digits
// stays. When the result is not valid UTF-8 the segment is kept undecoded.
std::string decode_segment(std::string_view segment);

// Reads an id out of a route parameter: an optional "+" or "-", then one or
// more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_id(std::string_view text);

}  // namespace tessarin::routes

template <>
struct fmt::formatter<tessarin::routes::Route> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const tessarin::routes::Route& route, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(route.to_string(), ctx);
    }
};
