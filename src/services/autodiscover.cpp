/*
 * Finds mail server settings for an address by asking several sources in a fixed order. The domain
 * is cut out, lower-cased, turned into ASCII and checked as a host name before any source sees it.
 * Each source's result then passes through checked, which turns a failure or a bad host name into
 * nothing found, so the search moves on. The first usable result wins, and a guess built from the
 * domain closes the list.
 */
#include "services/autodiscover.h"

#include <fmt/format.h>
#include <idn2.h>

#include <algorithm>
#include <cwctype>
#include <locale>
#include <memory>

#include "log/log.h"
#include "services/autodiscover_http.h"
#include "services/autodiscover_mx.h"
#include "services/autodiscover_providers.h"

namespace tessarin::services {

namespace {

constexpr const char* kTarget = "tessarin::services::autodiscover";

// Loads the locale once and keeps the outcome, including a failure: where C.UTF-8 is not
// installed, this returns null from then on and only ASCII gets lower-cased. The object is never
// deleted, so the pointer stays valid until the process ends.
const std::locale* utf8_locale() {
    static const std::locale* loc = []() -> const std::locale* {
        try {
            return new std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return loc;
}

// Lower-cases every character of well-formed UTF-8; other bytes stay.
std::string unicode_lower(std::string_view s) {
    std::mbstate_t state{};
    const std::locale* loc = utf8_locale();
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80 || loc == nullptr) {
            out += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
            ++i;
            continue;
        }
        const auto& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(*loc);
        wchar_t wc = 0;
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        state = {};
        // Decodes one character at a time, because the output has room for a single wchar_t. A
        // partial result is therefore normal when more text follows; to_next tells it apart from a
        // sequence cut off at the end, which produces no character.
        auto r = cvt.in(state, s.data() + i, s.data() + s.size(), from_next, &wc, &wc + 1, to_next);
        if ((r != std::codecvt_base::ok && r != std::codecvt_base::partial) || to_next != &wc + 1) {
            // Copies one byte and tries again at the next, so a malformed sequence neither stops
            // the loop nor swallows the valid text behind it.
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The number of bytes the character took in the input. For "Ü" (C3 9C) it is 2, and the
        // lower-case "ü" is written as C3 BC.
        const std::size_t used = static_cast<std::size_t>(from_next - (s.data() + i));
        wchar_t lower = std::use_facet<std::ctype<wchar_t>>(*loc).tolower(wc);
        char buf[8];
        char* buf_next = nullptr;
        const wchar_t* wc_next = nullptr;
        state = {};
        auto w = cvt.out(state, &lower, &lower + 1, wc_next, buf, buf + sizeof buf, buf_next);
        if (w == std::codecvt_base::ok) {
            out.append(buf, buf_next);
        } else {
            out.append(s.substr(i, used));
        }
        i += used;
    }
    return out;
}

// For example.com this gives imap.example.com on 993, the port for IMAP over TLS, and
// smtp.example.com on 587, the mail submission port, with password sign-in.
models::DiscoveredConfig guess(const std::string& domain) {
    models::DiscoveredConfig c;
    c.server.imap_host = "imap." + domain;
    c.server.imap_port = 993;
    c.server.imap_tls = true;
    c.server.smtp_host = "smtp." + domain;
    c.server.smtp_port = 587;
    c.server.smtp_tls = true;
    c.auth_method = "password";
    return c;
}

// Host names go into the accounts table and from there into connections:
// nothing but a DNS host name may come out of a source.
std::optional<models::DiscoveredConfig> checked(std::optional<models::DiscoveredConfig> config) {
    // One bad host name discards the whole result; a half-usable configuration is not passed on.
    if (!config || !is_dns_host_name(config->server.imap_host) ||
        !is_dns_host_name(config->server.smtp_host)) {
        return std::nullopt;
    }
    return config;
}

// Drops the error text, so a source that failed counts the same as one that found nothing. The
// explicit optional selects the overload above.
std::optional<models::DiscoveredConfig> checked(
    std::expected<models::DiscoveredConfig, std::string> config) {
    if (!config) return std::nullopt;
    return checked(std::optional(std::move(*config)));
}

// The domain inside an error text: control bytes, quotes and backslashes
// written as escapes, so that the text stays one readable line.
std::string shown(std::string_view domain) {
    std::string out;
    for (char ch : domain) {
        // Without the cast, bytes from 0x80 up could be negative and pass for control bytes; this
        // way UTF-8 letters stay readable. A line feed becomes \x0A, and a backslash becomes \x5C
        // so that escapes stay unambiguous.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

void log_found(const char* message, const std::string& domain, const models::DiscoveredConfig& c) {
    TLOG_INFO(kTarget, message,
              {{"domain", domain}, {"imap", c.server.imap_host}, {"auth", c.auth_method}});
}

}  // namespace

// Without an "@", rfind gives npos, adding 1 wraps to 0 and the whole text is returned, which is
// why discover tests for the "@" first. For "user@" the result is empty.
std::string domain_of(std::string_view email) {
    return unicode_lower(email.substr(email.rfind('@') + 1));
}

std::expected<std::string, std::string> lookup_domain(std::string_view domain) {
    std::string out(domain);
    // Removes one dot only: "example.com.." keeps its other dot and is then refused for an empty
    // label.
    if (out.ends_with('.')) out.pop_back();
    const bool ascii = std::all_of(out.begin(), out.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        if (auto why = host_name_problem(out)) {
            return std::unexpected(
                fmt::format("Invalid email domain \"{}\": {}", shown(out), *why));
        }
        return out;
    }
    // IDNA2008 proper, without the compatibility mapping of UTS #46, which
    // drops characters such as "/" or " " without a word; the domain is
    // lower-cased already.
    char* converted = nullptr;
    const int rc = idn2_to_ascii_8z(out.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NO_TR46);
    // Takes ownership before the result is tested, so the buffer is released on each return path;
    // a null pointer is simply not freed.
    std::unique_ptr<char, decltype(&idn2_free)> owned(converted, &idn2_free);
    if (rc != IDN2_OK || converted == nullptr) {
        return std::unexpected(
            fmt::format("Invalid email domain \"{}\": {}", shown(out), idn2_strerror(rc)));
    }
    // Labels of ASCII pass through the conversion unchecked.
    if (auto why = host_name_problem(converted)) {
        return std::unexpected(fmt::format("Invalid email domain \"{}\": its ASCII form \"{}\": {}",
                                           shown(out), shown(converted), *why));
    }
    return std::string(converted);
}

std::optional<std::string> host_name_problem(std::string_view domain) {
    if (domain.empty()) return "it is empty";
    if (domain.size() > kMaxHostNameBytes) {
        return fmt::format("it is longer than {} bytes", kMaxHostNameBytes);
    }
    std::size_t start = 0;
    for (;;) {
        // With no further dot, find gives npos and min turns it into the end of the text, so the
        // last label is handled like the others.
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.empty()) return std::string("it has an empty label");
        for (char ch : label) {
            const auto c = static_cast<unsigned char>(ch);
            // Characters are tested before length and hyphens, so the label quoted in the hyphen
            // message below holds only letters, digits and hyphens and needs no escaping.
            if (c < 0x80 && (std::isalnum(c) || c == '-')) continue;
            if (c > 0x20 && c < 0x7f)
                return fmt::format("\"{}\" is not allowed in a host name", ch);
            return fmt::format("the byte 0x{:02X} is not allowed in a host name", c);
        }
        if (label.size() > kMaxLabelBytes) {
            return fmt::format("a label is longer than {} bytes", kMaxLabelBytes);
        }
        if (label.front() == '-' || label.back() == '-') {
            return fmt::format("the label \"{}\" begins or ends with \"-\"", label);
        }
        if (dot == domain.size()) return std::nullopt;
        start = dot + 1;
    }
}

bool is_dns_host_name(std::string_view domain) { return !host_name_problem(domain); }

// Once the address and its domain are accepted, a configuration is always the outcome, since the
// guess needs no source to answer.
std::expected<models::DiscoveredConfig, std::string> discover(std::string_view email,
                                                              const DiscoveryOptions& options) {
    if (email.rfind('@') == std::string_view::npos) {
        return std::unexpected(std::string("Invalid email address"));
    }
    // Lower-casing has to come before the conversion, which does no case mapping of its own:
    // "Bücher.DE" becomes "bücher.de" and then "xn--bcher-kva.de".
    auto ascii = lookup_domain(domain_of(email));
    if (!ascii) return std::unexpected(ascii.error());
    const std::string& domain = *ascii;
    TLOG_INFO(kTarget, "autodiscovering email settings", {{"domain", domain}});

    if (auto known = checked(lookup_known_provider(domain))) {
        log_found("found known provider", domain, *known);
        return *known;
    }
    if (auto found = checked(lookup_mozilla_ispdb(domain, options))) {
        // Applied only to the ISPDB and autoconfig results; those of the provider table and the MX
        // lookup are returned as they come.
        auto config = infer_oauth_from_hosts(std::move(*found));
        log_found("found via Mozilla ISPDB", domain, config);
        return config;
    }
    if (auto found = checked(lookup_autoconfig(domain, options))) {
        auto config = infer_oauth_from_hosts(std::move(*found));
        log_found("found via autoconfig", domain, config);
        return config;
    }
    if (auto found = checked(lookup_mx_provider(domain, options))) {
        log_found("found via MX record", domain, *found);
        return *found;
    }
    TLOG_INFO(kTarget, "no autodiscover match, using domain-based guess", {{"domain", domain}});
    return guess(domain);
}

}  // namespace tessarin::services
