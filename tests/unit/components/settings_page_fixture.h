#pragma once

// The settings page in the whole frame against the fake back end, with the
// lookups its tests share: buttons, labelled fields, request bodies and the
// sections' message boxes.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "unit/components/frame_fixture.h"

namespace tessarin::testing {

class SettingsPageTest : public FrameTest {
protected:
    void open(const nlohmann::json& knobs = nlohmann::json::object()) {
        reset(knobs);
        mount("/settings");
        wait_text("Tessarin v0.1.0");
    }
    void wait_loaded() {
        wait([&] { return host().find_text("Loading...") == nullptr; }, "both sections loaded");
    }
    std::vector<ui::MemNode*> rows() { return host().query_all("[data-part=account-row]"); }
    ui::MemNode* button_with(std::string_view text) {
        for (auto* b : host().query_all("button")) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }
    // The input under the nth label with this text.
    ui::MemNode* field(std::string_view text, int nth = 0) {
        for (auto* l : host().query_all("label")) {
            if (l->text() == text && nth-- == 0) {
                for (auto* sibling : l->parent()->children()) {
                    if (sibling->tag() == "input" || sibling->tag() == "select") return sibling;
                }
            }
        }
        return nullptr;
    }
    nlohmann::json last_body(const std::string& function) {
        auto got = backend().requests(function);
        EXPECT_FALSE(got.empty()) << function;
        return got.empty() ? nlohmann::json()
                           : nlohmann::json::parse(got.back()["body"].get<std::string>());
    }
    // The texts of the message boxes (OAuth first, then updates).
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (auto* box : host().query_all("[data-part=settings-status]"))
            out.push_back(box->text());
        return out;
    }
    // A message box whose text begins with `text` (failures end with the
    // error's details).
    bool has_status(std::string_view text) {
        for (const auto& s : statuses()) {
            if (s.starts_with(text)) return true;
        }
        return false;
    }
};

}  // namespace tessarin::testing
