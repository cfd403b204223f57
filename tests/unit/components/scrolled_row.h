#pragma once

#include <string>

#include "support/ui/test_host.h"

namespace tessarin::testing {

// The message id of the row last scrolled into view; empty when none was.
inline std::string scrolled_row(const ui::TestHost& host) {
    const auto rows = host.scrolled_into_view();
    if (rows.empty()) return {};
    const auto id = rows.back()->attr("data-email-id");
    return id ? std::string(*id) : std::string();
}

}  // namespace tessarin::testing
