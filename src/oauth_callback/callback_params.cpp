/*
 * Splits a raw query at "&", decodes each name and value, and keeps the values whose names it
 * knows in four optional slots, which become the record once the whole text is read. Splitting
 * comes before decoding, so an escaped "&" or "=" stays inside its value. A repeated known name
 * ends the parse at once, while a missing `state` shows only at the end.
 */
#include "oauth_callback/callback_params.h"

#include <fmt/format.h>

#include <array>

#include "text/percent.h"
#include "text/utf8.h"

namespace tessarin::oauth_callback {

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
    // The bound is inclusive: after a trailing "&" one empty pair is read and skipped, and the
    // last pair sets `pos` to size + 1, which ends the loop.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty()) continue;
        // Only the first "=" splits, so "code=a=b" gives "a=b". Without one, the whole pair is the
        // name and its value is present but empty.
        std::size_t eq = pair.find('=');
        std::string key = text::to_valid_utf8(text::percent_decode(pair.substr(0, eq), true));
        std::string value =
            eq == std::string_view::npos
                ? std::string()
                : text::to_valid_utf8(text::percent_decode(pair.substr(eq + 1), true));
        for (const auto& f : fields) {
            if (key != f.name) continue;
            // Presence counts, not content: "state=&state=x" is a duplicate.
            if (f.slot->has_value())
                return std::unexpected(fmt::format("duplicate field `{}`", f.name));
            *f.slot = std::move(value);
        }
    }
    if (!state) return std::unexpected(std::string("missing field `state`"));
    return CallbackParams{std::move(*state), std::move(code), std::move(error),
                          std::move(error_description)};
}

}  // namespace tessarin::oauth_callback
