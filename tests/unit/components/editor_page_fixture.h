#pragma once

// The whole frame with the lookups the rule and saved-search pages' tests
// share: a button by its text, the last request body of a back-end call, and
// an editor whose account and record id change under it.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/component.h"
#include "ui/engine/signal.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::testing {

// The editor `Page` with the props the test sets last, so that its account
// and record id can change under the mounted page.
template <class Page, class Props>
class EditorSwitch : public ui::Component<> {
public:
    static inline ui::Signal<Props> shown{Props{}};
    ui::Node render() const override { return ui::component<Page>(shown.get()); }
    static ui::Node frame(const routes::Route&, std::size_t) {
        return ui::component<EditorSwitch>();
    }
};

class EditorPageTest : public FrameTest {
protected:
    // The name field of an editor, empty while there is none.
    std::string name_field() {
        auto* input = host().query("input[type=text]");
        return input ? input->value() : std::string();
    }

    template <class Props>
    struct KeyChange {
        const char* what;
        Props now;
        std::string former;  // the name on show before
        std::string shown;   // once read; empty: the read fails with `failure`
    };

    // While the record of a new key is read (`read` held back), the editor
    // shows neither the former record nor a Save that could store it under
    // the new key; then the new record, or the failure without a Save.
    template <class Page, class Props>
    void expect_each_key_shows_its_own(Props first, const std::string& first_name,
                                       const std::string& read, const std::string& failure,
                                       const std::vector<KeyChange<Props>>& changes) {
        using Switch = EditorSwitch<Page, Props>;
        Switch::shown.set(std::move(first));
        mount("/", &Switch::frame);
        wait([&] { return name_field() == first_name; }, first_name);
        for (const auto& c : changes) {
            backend().delay(read, std::chrono::milliseconds(300), 1);
            Switch::shown.set(c.now);
            host().settle();
            EXPECT_NE(name_field(), c.former) << c.what;
            EXPECT_EQ(button_text("Save"), nullptr) << c.what;
            if (c.shown.empty()) {
                wait_text(failure);
                EXPECT_EQ(button_text("Save"), nullptr) << c.what;
            } else {
                wait([&] { return name_field() == c.shown; }, c.what);
                EXPECT_NE(button_text("Save"), nullptr) << c.what;
            }
        }
    }

    // While the edited record is read the page offers its way back; a read
    // that the back end refuses once shows its error with the countdown of
    // the next try and the way back, and the form with the record comes by
    // itself once the pause is over, on the same page.
    void expect_the_wait_keeps_a_way_back_and_a_refused_read_comes_back(
        const std::string& path, const std::string& read, const std::string& failure,
        const std::string& name, const std::string& back_href) {
        auto expect_way_back = [&](const char* when) {
            auto* cancel = link_text("Cancel");
            ASSERT_NE(cancel, nullptr) << when;
            EXPECT_EQ(cancel->attr("href"), back_href) << when;
            EXPECT_EQ(button_text("Save"), nullptr) << when;
        };
        backend().delay(read, std::chrono::milliseconds(300), 1);
        mount(path);
        EXPECT_NE(host().find_text("Loading..."), nullptr);
        expect_way_back("while the read runs");
        wait([&] { return name_field() == name; }, "the slow read's form");

        backend().fail(
            FailSpec{.function = read, .status = 500, .message = "store locked", .times = 1});
        mount(path);
        wait_text(failure + "error running server function: store locked");
        EXPECT_NE(host().find_text("Trying again in 2 s..."), nullptr);
        expect_way_back("while the read fails");
        const std::size_t before = calls(read);
        host().advance(std::chrono::seconds(1));
        host().advance(std::chrono::seconds(1));
        wait([&] { return name_field() == name; }, "the form once the back end answers");
        EXPECT_EQ(host().find_text(failure), nullptr);
        EXPECT_NE(button_text("Save"), nullptr);
        EXPECT_EQ(calls(read), before + 1);
    }

    ui::MemNode* link_text(std::string_view text) {
        for (auto* a : host().query_all("a")) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }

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
