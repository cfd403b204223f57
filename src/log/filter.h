#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/level.h"

namespace tessarin::log {

// Which events are written, from the text of TESSARIN_LOG:
//   "debug"                          every target at DEBUG and above
//   "tessarin=info,tessarin::db=trace"  per target; the longest matching target wins
//   "warn,tessarin::net=off"         a bare level is the default for unmatched targets
// A target matches itself and everything below it in the "::" path, so
// "tessarin::db" covers "tessarin::db::pool" but not "tessarin::dbx".
// Without a bare level, targets that no directive names are silent.
class Filter {
public:
    // nullopt when the text is empty or any directive does not read.
    static std::optional<Filter> parse(std::string_view text);

    // "tessarin=info": the program's own events at INFO and above, nothing else.
    static Filter fallback();

    // The filter for the value of the filter variable (nullptr when unset):
    // the parsed text, or fallback() when it is unset or does not read.
    static Filter from_variable(const char* value);

    bool enabled(Level level, std::string_view target) const;

private:
    // Lowest admitted level as its number; kOff admits nothing.
    static constexpr std::uint8_t kOff = 5;

    struct Directive {
        std::string target;
        std::uint8_t threshold;
    };

    std::vector<Directive> directives_;
    std::uint8_t default_threshold_ = kOff;
};

}  // namespace tessarin::log
