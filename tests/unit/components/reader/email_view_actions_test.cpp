// The message view's actions when the back end refuses them: the back end's
// own text beside the button that started the action, the message left
// where it was, until the next action or a few seconds; and the move menu
// placed inside the window whatever room the button leaves it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/reader/email_view.h"
#include "unit/components/frame_fixture.h"
#include "unit/components/page_answers.h"
#include "unit/components/page_shell.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using testing::kWorkAccountId;
using testing::render_page;
using testing::test_mode;
using ui::MemNode;

constexpr const char* kRefused = "mailbox is read-only";

class EmailViewActions : public testing::FrameTest {
protected:
    // The message in the folder view's pane, so that a close shows.
    void open_in_pane() {
        reset();
        test_mode().set("vertical");
        mount(fmt::format("/account/{}/folder/1", kWorkAccountId), &render_page);
        wait([&] { return host().query("[data-email-id]") != nullptr; }, "the rows");
        // The page reads the folders itself as it opens: once for its total,
        // twice around its first sync. A refusal set up before all three are
        // in would be spent on one of them, whichever the threads sent last.
        wait(
            [&] {
                return calls("list_folders_local") >= 3 &&
                       host().find_text("Syncing emails...") == nullptr &&
                       host().find_text("0 of 0") == nullptr;
            },
            "the page's own folder reads");
        drain();
        id_ = *host().query("[data-email-id]")->attr("data-email-id");
        host().click(host().query("[data-email-id]"));
        wait([&] { return button("Mark Unread") != nullptr; }, "the message");
    }
    MemNode* button(std::string_view text) {
        for (auto* b : host().query_all("button")) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }
    void refuse(const std::string& function, int times = 1) {
        backend().fail({.function = function, .message = kRefused, .times = times});
    }
    MemNode* error() { return host().query("[data-part=action-error]"); }
    std::string error_text() { return error() ? error()->text() : "<none>"; }
    bool pane_open() { return host().find_text("Select an email to read") == nullptr; }
    void open_menu() {
        host().click(button("Move to..."));
        wait([&] { return host().query("[data-part=move-menu] button") != nullptr; },
             "the folder menu");
    }

    std::string id_;
};

TEST_F(EmailViewActions, ARefusedActionSaysWhyBesideItsButtonAndLeavesTheMessage) {
    open_in_pane();
    const bool flagged = button("Unflag") != nullptr;
    struct Case {
        const char* function;
        const char* click;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"set_flag", flagged ? "Unflag" : "Flag",
         fmt::format("Could not {}: {}", flagged ? "unflag" : "flag", kRefused)},
        {"set_flag", "Mark Unread", fmt::format("Could not mark unread: {}", kRefused)},
        {"delete_email", "Delete", fmt::format("Could not delete: {}", kRefused)},
    };
    for (const auto& c : cases) {
        refuse(c.function);
        const std::size_t before = calls(c.function);
        host().click(button(c.click));
        wait([&] { return error() != nullptr; }, c.shown);
        EXPECT_EQ(calls(c.function), before + 1);
        EXPECT_EQ(error_text(), c.shown);
        EXPECT_TRUE(error()->has_class("text-red-600"));
        EXPECT_EQ(error()->parent(), host().query("[data-part=email-actions]")) << c.click;
        EXPECT_TRUE(pane_open()) << c.click << " left the message";
        EXPECT_NE(host().query(fmt::format("[data-email-id=\"{}\"]", id_)), nullptr);
        EXPECT_NE(button(flagged ? "Unflag" : "Flag"), nullptr) << "the flag did not change";
        // A few seconds later it is gone by itself.
        host().advance(ActionError::kShown);
        EXPECT_EQ(error(), nullptr) << c.click;
    }

    // The next action takes it away at once, and Mark Unread that worked closes.
    refuse("delete_email");
    host().click(button("Delete"));
    wait([&] { return error() != nullptr; }, "the failed delete");
    host().click(button("Mark Unread"));
    EXPECT_EQ(error(), nullptr);
    wait([&] { return !pane_open(); }, "the pane to close after Mark Unread");
}

TEST_F(EmailViewActions, ARefusedMoveOrFolderLoadSaysSoInTheMenu) {
    open_in_pane();
    refuse("list_folders_local");
    host().click(button("Move to..."));
    wait([&] { return error() != nullptr; }, "the failed folder load");
    EXPECT_EQ(error_text(), fmt::format("Could not load folders: {}", kRefused));
    EXPECT_EQ(error()->parent(), host().query("[data-part=move-menu]"));

    // Closing and opening again loads them again, without the old failure.
    host().click(button("Move to..."));
    open_menu();
    EXPECT_EQ(error(), nullptr);

    refuse("move_email");
    MemNode* entry = host().query("[data-part=move-menu] button");
    const std::string folder = entry->text();
    host().click(entry);
    wait([&] { return error() != nullptr; }, "the failed move");
    EXPECT_EQ(error_text(), fmt::format("Could not move to {}: {}", folder, kRefused));
    EXPECT_EQ(error()->parent(), host().query("[data-part=move-menu]"));
    EXPECT_TRUE(pane_open());
    EXPECT_NE(host().query(fmt::format("[data-email-id=\"{}\"]", id_)), nullptr);
}

// The menu's rectangle where its classes put it, the button's, the window's size.
struct Room {
    ui::Rect menu;
    ui::Rect button;
    double view_width = 0;
    double view_height = 0;
};

class MoveMenuPlace : public EmailViewActions {
protected:
    MemNode* menu() { return host().query("[data-part=move-menu]"); }
    // Answers the open menu's measurement with `room`.
    void measure(const Room& room) {
        testing::answer_rect(host(), menu(), room.menu);
        testing::answer_rect(host(), menu()->parent(), room.button);
        testing::answer_view_size(host(), room.view_width, room.view_height);
    }
};

TEST_F(MoveMenuPlace, BelowItsButtonWhenItFitsElseInsideTheWindow) {
    open_in_pane();
    const std::string below =
        "absolute top-full left-0 mt-1 w-48 bg-white border border-gray-200 rounded shadow-lg "
        "z-50 max-h-64 overflow-y-auto";
    // Moved out of the pane's clip: fixed in the window.
    const std::string moved =
        "fixed w-48 bg-white border border-gray-200 rounded shadow-lg z-50 max-h-64 "
        "overflow-y-auto";
    struct Case {
        const char* what;
        Room room;
        std::string cls;
        std::optional<std::string> style;
    };
    // The button 30 px high at (x, y), the menu 4 px below it as its classes put it.
    auto room = [](double button_y, double vw, double vh, double x = 420) {
        return Room{.menu = {x, button_y + 34, 192, 256},
                    .button = {x, button_y, 90, 30},
                    .view_width = vw,
                    .view_height = vh};
    };
    const std::vector<Case> cases = {
        {"room below", room(100, 1280, 800), below, std::nullopt},
        // The 800x600 window with the reader under the list: 40 px short below.
        {"no room below", room(350, 800, 600), moved, "left: 420px; top: 90px;"},
        {"neither side, more below", room(100, 800, 300), moved,
         "left: 420px; top: 134px; max-height: 166px;"},
        {"neither side, more above", room(170, 800, 300), moved,
         "left: 420px; top: 0px; max-height: 166px;"},
        {"at the right edge", room(100, 800, 600, 700), moved, "left: 598px; top: 134px;"},
    };
    bool first = true;
    for (const auto& c : cases) {
        if (menu()) host().click(button("Move to..."));
        ASSERT_EQ(menu(), nullptr);
        host().click(button("Move to..."));
        if (first) {
            // The folders arrive after the opening: the filled menu is the one measured.
            wait([&] { return host().query("[data-part=move-menu] button") != nullptr; },
                 "the folders");
            first = false;
        }
        EXPECT_EQ(*menu()->attr("class"), below + " invisible")
            << c.what << ": unmeasured, below the button and hidden until placed";
        measure(c.room);
        EXPECT_EQ(*menu()->attr("class"), c.cls) << c.what;
        EXPECT_EQ(menu()->attr("style"), c.style) << c.what;
    }
}

}  // namespace
}  // namespace tessarin::components
