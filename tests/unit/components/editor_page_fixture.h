#pragma once

// The whole frame with the lookups the rule and saved-search pages' tests
// share: a button by its text, and the last request body of a back-end call.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "unit/components/frame_fixture.h"

namespace tessarin::testing {

class EditorPageTest : public FrameTest {
protected:
    ui::MemNode* button_text(std::string_view text) {
        for (auto* b : host().query_all("button")) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }

    nlohmann::json last_body(const std::string& function) {
        auto got = backend().requests(function);
        if (got.empty()) return nullptr;
        return nlohmann::json::parse(got.back()["body"].get<std::string>());
    }
};

}  // namespace tessarin::testing
