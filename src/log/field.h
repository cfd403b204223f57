#pragma once

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::log {

// One key=value pair of an event. Values are rendered to text when the
// event is built, so a field can be given any formattable value:
// {"data_dir", dir}, {"port", 8080}, {"ok", true}.
struct Field {
    std::string key;
    std::string value;

    Field(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    Field(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
    Field(std::string k, const char* v) : key(std::move(k)), value(v) {}

    template <class T>
    requires(!std::convertible_to<const T&, std::string_view> && fmt::is_formattable<T>::value)
        Field(std::string k, const T& v)
        : key(std::move(k)), value(fmt::format("{}", v)) {}

    bool operator==(const Field&) const = default;
};

using Fields = std::vector<Field>;

}  // namespace tessarin::log
