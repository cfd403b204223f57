#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::oauth_callback {

// The query of the provider's redirect to /oauth/callback.
struct CallbackParams {
    std::string state;
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> error_description;

    bool operator==(const CallbackParams&) const = default;
};

// Reads an application/x-www-form-urlencoded query (without the "?").
// Keys the record does not name are ignored; a missing `state` or a named
// key given twice is an error whose text names the field.
std::expected<CallbackParams, std::string> parse_callback_query(std::string_view query);

}  // namespace tessarin::oauth_callback
