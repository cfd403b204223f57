#pragma once

// Answers for what a component asks the page while a test drives it: the
// rectangle of one element and the window's inner size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "support/ui/test_host.h"

namespace tessarin::testing {

// Waits for the rectangle query of `element` and answers it with `rect`.
inline void answer_rect(ui::TestHost& host, const ui::MemNode* element, ui::Rect rect) {
    ASSERT_NE(element, nullptr);
    std::uint64_t query = 0;
    ASSERT_TRUE(host.settle_until(
        [&] {
            for (const auto& r : host.pending_rects()) {
                if (r.element == element->id()) query = r.query_id;
            }
            return query != 0;
        },
        std::chrono::seconds(5)))
        << "no rectangle query for the element";
    host.resolve_rect(query, rect);
}

// Waits for the question for the window's inner size and answers it.
inline void answer_view_size(ui::TestHost& host, double width, double height) {
    std::uint64_t query = 0;
    ASSERT_TRUE(host.settle_until(
        [&] {
            for (const auto& e : host.pending_evals()) {
                if (e.js == "return [innerWidth, innerHeight]") query = e.eval_id;
            }
            return query != 0;
        },
        std::chrono::seconds(5)))
        << "no question for the window's size";
    host.resolve_eval(query, {width, height});
    host.settle();
}

}  // namespace tessarin::testing
