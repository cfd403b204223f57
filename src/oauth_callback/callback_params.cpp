#include "oauth_callback/callback_params.h"

#include <array>
#include <fmt/format.h>

namespace tessarin::oauth_callback {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space, "%XX" a byte; a "%" without two hex digits
// stays as it is.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Invalid UTF-8 is replaced by U+FFFD so that the texts stay printable.
std::string to_valid_utf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        auto b = static_cast<unsigned char>(in[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len > 1) {
            // Reject overlong forms, surrogates and values above U+10FFFF.
            unsigned cp = b & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            static constexpr std::array<unsigned, 5> min_cp{0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min_cp[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

}  // namespace

std::expected<CallbackParams, std::string> parse_callback_query(std::string_view query) {
    std::optional<std::string> state, code, error, error_description;
    struct Field {
        std::string_view name;
        std::optional<std::string>* slot;
    };
    const std::array<Field, 4> fields{{{"state", &state},
                                       {"code", &code},
                                       {"error", &error},
                                       {"error_description", &error_description}}};
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string key = to_valid_utf8(form_decode(pair.substr(0, eq)));
        std::string value =
            eq == std::string_view::npos ? std::string() : to_valid_utf8(form_decode(pair.substr(eq + 1)));
        for (const auto& f : fields) {
            if (key != f.name) continue;
            if (f.slot->has_value()) return std::unexpected(fmt::format("duplicate field `{}`", f.name));
            *f.slot = std::move(value);
        }
    }
    if (!state) return std::unexpected(std::string("missing field `state`"));
    return CallbackParams{std::move(*state), std::move(code), std::move(error), std::move(error_description)};
}

}  // namespace tessarin::oauth_callback
