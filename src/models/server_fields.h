#pragma once

// How a record that keeps its ServerSettings under a member reads them from
// its flat JSON form. Apart from models/server_settings.h so that the
// records' headers stay free of the JSON reader.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "models/json_reader.h"
#include "models/server_settings.h"

namespace tessarin::models {

namespace detail {

template <auto Server, auto Member>
constexpr auto server_field(std::string_view name) {
    using R = typename member_of<decltype(Server)>::record;
    return FieldSpec<R>{name, true, [](JsonReader& reader, R& record) {
                            return read_value(reader, (record.*Server).*Member);
                        }};
}

}  // namespace detail

// The six fields' readers for a record that keeps its settings in `Server`.
template <auto Server>
constexpr auto server_fields() {
    return std::array{
        detail::server_field<Server, &ServerSettings::imap_host>("imap_host"),
        detail::server_field<Server, &ServerSettings::imap_port>("imap_port"),
        detail::server_field<Server, &ServerSettings::imap_tls>("imap_tls"),
        detail::server_field<Server, &ServerSettings::smtp_host>("smtp_host"),
        detail::server_field<Server, &ServerSettings::smtp_port>("smtp_port"),
        detail::server_field<Server, &ServerSettings::smtp_tls>("smtp_tls"),
    };
}

// One list of field readers from several, in order.
template <class R, std::size_t... N>
constexpr std::array<FieldSpec<R>, (N + ...)> join_fields(
    const std::array<FieldSpec<R>, N>&... parts) {
    std::array<FieldSpec<R>, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
    return out;
}

}  // namespace tessarin::models
