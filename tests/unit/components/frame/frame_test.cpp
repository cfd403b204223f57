// Layout, Sidebar, AccountSection and FolderTree mounted together under the
// router, against the fake back end.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/shared_values.h"
#include "components/frame/account_section.h"
#include "ui/engine/html.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using testing::kPersonalAccountId;
using testing::kWorkAccountId;
using ui::MemNode;

// A page that shows what a real page would read of Layout's shared values,
// and bumps accounts_refresh as the account form does after a save.
class Probe : public ui::Component<> {
public:
    // Static, so one count covers every Probe instance and a const render() can raise it. It
    // outlives a mounted tree, so a test that checks it has to start from zero.
    static inline int renders = 0;
    ui::Node render() const override {
        ++renders;
        // The span reads the stored mode during render, so its text is the value a page would see.
        // The button does nothing but call refresh() on the shared account list.
        return ui::div(
            {ui::id("probe")}, ui::span({ui::id("mode")}, mode_.stored()),
            ui::button({ui::id("bump"), ui::on_click([this] { accounts_.refresh(); })}, "bump"));
    }

private:
    SplitPaneMode mode_ = use_context<SplitPaneMode>();
    AccountListOwner accounts_ = use_context<AccountListOwner>();
};

// Level 1 becomes Probe whatever the route is, while every other level goes to the real
// render_route. Layout is therefore still mounted at level 0 and supplies the contexts that Probe
// asks for.
ui::Node render_with_probe(const routes::Route& route, std::size_t level) {
    if (level == 1) return ui::component<Probe>();
    return components::render_route(route, level);
}

// Helpers that find parts of the mounted tree by tag, class or data-part. Each one queries the
// host again when called, so a result reflects the latest render and should not be kept across a
// step that changes the tree.
class Frame : public testing::FrameTest {
protected:
    void SetUp() override { Probe::renders = 0; }

    void mount_probe() { mount("/", &render_with_probe); }

    MemNode* root() { return host().query("[data-part=frame]"); }
    MemNode* column() { return host().query("[data-part=sidebar-column]"); }
    MemNode* handle() { return host().query("div.resize-handle-v"); }
    // Compares the whole class attribute, not one class in it. Lines such as "px-3 py-2 text-sm
    // text-gray-400" in an empty tree also carry py-2 and must not count as sections.
    std::vector<MemNode*> sections() {
        std::vector<MemNode*> out;
        for (auto* div : host().query_all("div")) {
            if (div->attr("class") == "py-2") out.push_back(div);
        }
        return out;
    }
    // Counts the titled buttons of the whole document, so the index matches a section only while
    // the sync button is the one titled button in each. at() throws when there is no such section.
    MemNode* sync_button(std::size_t section) {
        return host().query_all("button[title]").at(section);
    }
    // Both the progress and the error form of the status carry mx-4, which is why that class is
    // the mark. Null means that the section shows no status, but the section itself must exist.
    MemNode* status_line(std::size_t section) {
        for (auto* child : sections().at(section)->children()) {
            if (child->has_class("mx-4")) return child;
        }
        return nullptr;
    }
    // Takes the nav links of the whole document and keeps those that have the given section among
    // their ancestors, in document order. Each link is expected to have an href, since the
    // attribute is dereferenced.
    std::vector<std::string> folder_links(std::size_t section) {
        std::vector<std::string> hrefs;
        auto* tree = sections().at(section);
        for (auto* a : host().query_all("nav a")) {
            // The section can occur only once on the way up to the root, so going on after a match
            // adds no second entry.
            for (auto* p = a->parent(); p; p = p->parent()) {
                if (p == tree) hrefs.push_back(*a->attr("href"));
            }
        }
        return hrefs;
    }
    // The title and the links are there at once; the accounts once read.
    void wait_sidebar() {
        // The list element also appears for an empty account list and after a failed read, so this
        // wait ends in those cases too.
        wait([&] { return host().query("[data-part=account-list]") != nullptr; }, "the sidebar");
    }
    void wait_folders(std::size_t section) {
        // The size is tested first because folder_links() would throw for a section that is not
        // there yet.
        wait([&] { return sections().size() > section && !folder_links(section).empty(); },
             "the folder links");
    }
};

// The limits stand in the style as well as in the number: a width of "500" is expected together
// with max-width: 500px.
std::string width_style(const std::string& width) {
    return "width: " + width + "px; min-width: 180px; max-width: 500px;";
}

// Follows one drag from press to release. The move listener, the dragging classes and the width
// have to change together, and the listener must be gone again afterwards.
TEST_F(Frame, DraggingTheHandleSetsTheClampedWidth) {
    reset();
    mount_probe();
    EXPECT_EQ(column()->attr("style"), width_style("256"));

    EXPECT_EQ(root()->listener(ui::EventType::MouseMove), nullptr);
    // The press itself leaves the width alone; only moves set it.
    auto pressed = host().mousedown(handle(), 250, 10);
    EXPECT_TRUE(pressed.default_prevented);
    // Moves cross only while the drag runs, at most once a frame.
    ASSERT_NE(root()->listener(ui::EventType::MouseMove), nullptr);
    EXPECT_TRUE(root()->listener(ui::EventType::MouseMove)->options.coalesce);
    EXPECT_EQ(root()->attr("class"), "flex h-screen bg-gray-100 dragging");
    EXPECT_EQ(handle()->attr("class"), "resize-handle-v active");

    // A NaN fails every comparison, so a clamp could let it through into the style. The expected
    // result is the lower limit, 180.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The width is the client x clamped to 180..500, not the starting width plus the distance
    // moved. Pressed at 250 with a width of 256, a move to 312.5 gives 312.5 and not 318.5; 620
    // gives 500 and 40 gives 180. The last two entries are the limits themselves.
    const std::vector<std::pair<double, std::string>> moves = {
        {620, "500"}, {40, "180"}, {312.5, "312.5"}, {nan, "180"}, {500, "500"}, {180, "180"}};
    for (const auto& [x, width] : moves) {
        host().mousemove(root(), x, 10);
        EXPECT_EQ(column()->attr("style"), width_style(width)) << "client x " << x;
    }

    // The release is at 300 but the last move was at 180. The width checked below is still 180, so
    // neither the release nor the later move to 300 sets it.
    host().mouseup(root(), 300, 10);
    EXPECT_EQ(root()->attr("class"), "flex h-screen bg-gray-100");
    EXPECT_EQ(handle()->attr("class"), "resize-handle-v");
    EXPECT_EQ(root()->listener(ui::EventType::MouseMove), nullptr);
    host().mousemove(root(), 300, 10);
    EXPECT_EQ(column()->attr("style"), width_style("180"));
}

// With no press before them, a release and a move at 300 must leave the starting width of 256 and
// must not turn on the dragging class.
TEST_F(Frame, MovesAndReleasesWithoutAPressChangeNothing) {
    reset();
    mount_probe();
    host().mouseup(root(), 300, 10);
    host().mousemove(root(), 300, 10);
    EXPECT_EQ(root()->attr("class"), "flex h-screen bg-gray-100");
    EXPECT_EQ(column()->attr("style"), width_style("256"));
}

// The mode is handed to pages as the text the back end gave. "no such mode" arrives unchanged
// instead of being replaced by a default.
TEST_F(Frame, PagesSeeTheSplitPaneModeOfTheBackEnd) {
    for (const std::string mode : {"vertical", "no such mode"}) {
        reset({{"split_pane_mode", mode}});
        mount_probe();
        wait([&] { return host().query("#mode")->text() == mode; }, mode);
    }
}

TEST_F(Frame, SplitPaneModeStaysOffWhenTheBackEndSaysOffOrFails) {
    // The first pass has the back end answer normally, the second has the request fail with 503.
    // Both must end with "off" and a single render.
    for (bool fail : {false, true}) {
        reset();
        if (fail) backend().fail("get_split_pane_mode", 503, "down");
        // SetUp runs once for the test, not once per pass, so the second pass needs its own zero.
        Probe::renders = 0;
        mount_probe();
        // Seeing the request go out does not show that its answer was handled. The sidebar wait
        // and the drain give a late write the chance to cause a second render before the count is
        // checked.
        wait([&] { return calls("get_split_pane_mode") == 1; }, "the mode request");
        wait_sidebar();
        drain();
        EXPECT_EQ(host().query("#mode")->text(), "off");
        // An equal answer is not written, so readers are not disturbed.
        EXPECT_EQ(Probe::renders, 1);
    }
}

TEST_F(Frame, SidebarListsAccountsWithSeparatorsAndLinks) {
    reset();
    mount_probe();
    wait([&] { return sections().size() == 2; }, "two sections");

    EXPECT_EQ(host().query("aside")->attr("class"), "flex-1 bg-white flex flex-col h-full");
    auto* title = host().query("aside h1");
    EXPECT_EQ(title->text(), "Tessarin");
    EXPECT_EQ(title->attr("class"), "text-lg font-bold text-gray-800");

    auto* compose = host().query("aside a[href=\"/compose\"]");
    ASSERT_NE(compose, nullptr);
    EXPECT_EQ(compose->text(), "Compose");
    EXPECT_EQ(compose->attr("href"), "/compose");

    auto* list = host().query("[data-part=account-list]");
    // Two sections with one separator between them make three children; there is no separator
    // before the first section or after the last.
    ASSERT_EQ(list->children().size(), 3u);
    EXPECT_TRUE(list->children()[0]->has_class("py-2"));
    EXPECT_EQ(list->children()[1]->attr("class"), "mx-3 border-t border-gray-200");
    EXPECT_TRUE(list->children()[1]->children().empty());
    EXPECT_TRUE(list->children()[2]->has_class("py-2"));
    // The order matters here: Work comes first and Personal second, and other tests use section
    // index 0 for Work on that ground.
    EXPECT_EQ(host().query_all("[data-part=account] [data-part=account-name]").at(0)->text(),
              "Work");
    EXPECT_EQ(host().query_all("[data-part=account] [data-part=account-name]").at(1)->text(),
              "Personal");

    auto bottom = host().query_all("div.mt-auto a");
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_EQ(bottom[0]->text(), "Add Account");
    EXPECT_EQ(bottom[0]->attr("href"), "/accounts/new");
    EXPECT_EQ(bottom[1]->text(), "Settings");
    EXPECT_EQ(bottom[1]->attr("href"), "/settings");
    EXPECT_EQ(bottom[1]->attr("class"),
              "block px-3 py-1.5 text-sm text-gray-600 hover:bg-gray-100 rounded");
}

TEST_F(Frame, SidebarWithoutAccountsKeepsOnlyTitleAndLinks) {
    reset({{"accounts", 0}});
    mount_probe();
    wait_sidebar();
    // The Compose link needs an account to write from: it is there with two accounts and missing
    // with none. Add Account and Settings stay in either case.
    EXPECT_EQ(host().find_text("Compose"), nullptr);
    EXPECT_TRUE(sections().empty());
    EXPECT_TRUE(host().query("[data-part=account-list]")->children().empty());
    EXPECT_EQ(host().query_all("div.mt-auto a").size(), 2u);
}

TEST_F(Frame, SidebarWithAFailedReadSaysSoWithTheError) {
    reset({{"accounts", 2}});
    // The back end holds two accounts but the read fails, so no section may appear. Compose is
    // missing just as with an empty list, and the error text is what tells the two states apart.
    backend().fail("list_accounts", 500, "db locked");
    mount_probe();
    wait_sidebar();
    EXPECT_EQ(host().find_text("Compose"), nullptr);
    EXPECT_TRUE(sections().empty());
    const std::string list = host().query("[data-part=account-list]")->outer_html();
    // It answered: it was reached.
    EXPECT_NE(list.find("The mail back end answered with an error"), std::string::npos) << list;
    EXPECT_NE(list.find("db locked"), std::string::npos) << list;
    EXPECT_EQ(host().query_all("div.mt-auto a").size(), 2u);
}

TEST_F(Frame, RaisingAccountsRefreshReloadsTheSidebar) {
    reset();
    mount_probe();
    wait([&] { return sections().size() == 2; }, "two sections");
    // Changes the data behind the mounted page without telling the page. It also starts the call
    // counts again, which is why the single list_accounts call counted below is the reload alone.
    backend().reset({{"accounts", 1}});
    // Nothing reads the list again by itself.
    drain();
    EXPECT_EQ(sections().size(), 2u);

    // The click runs accounts_.refresh() in Probe, the same route an account form would take.
    host().click(host().query("#bump"));
    wait([&] { return sections().size() == 1; }, "one section");
    EXPECT_EQ(calls("list_accounts"), 1u);
    EXPECT_EQ(host().query("[data-part=account] [data-part=account-name]")->text(), "Work");
    // One section is left, so the separator has to go with the second one.
    EXPECT_EQ(host().query("div.mx-3"), nullptr);
}

// The sidebar and the pages read one list of an account's folders: what a
// page reads after it synchronised a folder is what the sidebar counts.
TEST_F(Frame, TheSidebarCountsWhatAFolderSyncReadAgain) {
    reset({{"accounts", 1}});
    // The one message is read, so the folder starts without an unread count and the later count
    // can only come from the new mail.
    backend().put("emails", {{"folder_id", testing::kWorkInboxId},
                             {"emails", {{{"subject", "Seen"}, {"is_read", true}}}}});
    mount(fmt::format("/account/{}/folder/{}", kWorkAccountId, testing::kWorkInboxId));
    // Selects the count inside the sidebar link of exactly this folder. The element is missing
    // when nothing is unread, so null stands for zero.
    const std::string count =
        fmt::format("nav a[href=\"/account/{}/folder/{}\"] [data-part=unread-count]",
                    kWorkAccountId, testing::kWorkInboxId);
    auto sync = [&] { return host().query("[data-part=toolbar] button"); };
    // Opening the folder page synchronises once without a click. The call count shows that this
    // sync was started and the label "Sync" that the button is idle again, so the click below
    // begins a sync of its own.
    wait([&] { return sync() && sync()->text() == "Sync" && calls("sync_folder") == 1; },
         "the first sync");
    drain();
    EXPECT_EQ(host().query(count), nullptr) << "nothing unread yet";

    // New mail arrives; the user synchronises the folder.
    backend().put("emails", {{"folder_id", testing::kWorkInboxId},
                             {"emails",
                              {{{"subject", "Seen"}, {"is_read", true}},
                               {{"subject", "New"}, {"is_read", false}},
                               {{"subject", "Newer"}, {"is_read", false}}}}});
    host().click(sync());
    wait([&] { return host().query(count) != nullptr; }, "the new count in the sidebar");
    auto* shown = host().query(count);
    ASSERT_NE(shown, nullptr);
    // Two of the three messages are unread.
    EXPECT_EQ(shown->text(), "2");
    // The one call is the tree's refresh at mount. The new count therefore reached the sidebar
    // through the shared folder list.
    EXPECT_EQ(calls("list_folders"), 1u) << "the tree did not refresh by itself";
}

// One answer of the back end's folder list with the status text expected after a sync. PrintTo
// lets a failure name the case by that text instead of by raw bytes.
struct SyncCase {
    nlohmann::json folders;
    std::string status;
    friend void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.status; }
};

class SyncAll : public Frame, public ::testing::WithParamInterface<SyncCase> {};

// Holds the sync request open to look at the running state, then lets it go and checks the result,
// the end of the status after its wait, and that the folder tree was not read again.
TEST_P(SyncAll, ShowsProgressThenTheCountsThenClearsAfterTheWait) {
    reset({{"accounts", 1}});
    backend().put("folders", {{"account_id", kWorkAccountId}, {"folders", GetParam().folders}});
    mount_probe();
    wait_sidebar();
    // The tree makes two local reads and one refresh of its own. Waiting for them here is what
    // lets the same counts at the end prove that the sync added none.
    wait([&] { return calls("list_folders_local") == 2; }, "the tree's reads");
    // Has to be set before the click; otherwise the answer could arrive before the disabled button
    // and the spinner are checked.
    backend().stall("sync_all_folders");

    auto* button = sync_button(0);
    EXPECT_EQ(button->attr("title"), "Sync all folders");
    EXPECT_EQ(button->text(), "↻ Sync All");
    host().click(button);
    wait([&] { return calls("sync_all_folders") == 1; }, "the sync request");
    EXPECT_TRUE(sync_button(0)->has_attr("disabled"));
    auto* spinner = host().query("button span");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->attr("class"), "inline-block animate-spin");
    EXPECT_EQ(spinner->text(), "↻");
    ASSERT_NE(status_line(0), nullptr);
    EXPECT_EQ(status_line(0)->text(), "Syncing...");
    EXPECT_EQ(status_line(0)->attr("class"),
              "mx-4 mb-1 px-2 py-1 text-xs text-blue-600 bg-blue-50 rounded");
    // The body is compared as text, so it holds the account id and nothing else.
    EXPECT_EQ(backend().requests("sync_all_folders")[0]["body"],
              std::string(R"({"account_id":")") + kWorkAccountId + R"("})");

    backend().release("sync_all_folders");
    wait([&] { return !sync_button(0)->has_attr("disabled"); }, "the sync to end");
    EXPECT_EQ(status_line(0)->text(), GetParam().status);
    EXPECT_EQ(sync_button(0)->text(), "↻ Sync All");

    // The status stays 4000 ms (virtual time: the test host's timers).
    host().advance(std::chrono::milliseconds(3999));
    ASSERT_NE(status_line(0), nullptr);
    // The status was still there after 3999 ms; this last millisecond completes the 4000 and
    // removes it.
    host().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(status_line(0), nullptr);
    // The sync leaves the folder tree alone: it reads nothing again.
    drain();
    EXPECT_EQ(calls("list_folders_local"), 2u);
    EXPECT_EQ(calls("list_folders"), 1u);
}

// The first case adds up total_count over all folders: 10 + 0 + 5 = 15 emails in 3 folders. The
// empty folder still counts as a folder, and unread_count adds nothing. The second case shows that
// an empty list gives a result line, not an error.
INSTANTIATE_TEST_SUITE_P(Answers, SyncAll,
                         ::testing::Values(SyncCase{nlohmann::json::parse(R"([
                                   {"name": "INBOX", "folder_type": "Inbox", "total_count": 10},
                                   {"name": "Empty", "total_count": 0},
                                   {"name": "Old", "total_count": 5, "unread_count": 5}])"),
                                                    "Synced 3 folders, 15 emails"},
                                           SyncCase{nlohmann::json::array(),
                                                    "Synced 0 folders, 0 emails"}));

TEST_F(Frame, FailedSyncShowsTheErrorUntilTheWaitEnds) {
    reset({{"accounts", 1}});
    backend().fail("sync_all_folders", 500, "mailbox locked");
    mount_probe();
    wait_sidebar();
    host().click(sync_button(0));
    wait([&] { return status_line(0) && status_line(0)->text().starts_with("Error"); },
         "the error");
    // The back end's own text, "mailbox locked", is wrapped in the server function's error form,
    // and the status puts "Error: " before it.
    EXPECT_EQ(status_line(0)->text(),
              "Error: error running server function: mailbox locked (details: None)");
    EXPECT_EQ(status_line(0)->attr("class"),
              "mx-4 mb-1 px-2 py-1 text-xs text-red-600 bg-red-50 rounded break-words");
    // The button can be used again as soon as the sync has failed, while the error is still on
    // show for its 4000 ms.
    EXPECT_FALSE(sync_button(0)->has_attr("disabled"));
    host().advance(std::chrono::milliseconds(4000));
    EXPECT_EQ(status_line(0), nullptr);
}

// A second sync does not cancel the wait that the first one started. That timer clears whatever
// status is on show when it fires, even the progress text of the second sync.
TEST_F(Frame, TheFirstSyncsWaitClearsTheStatusOfASecondSync) {
    reset({{"accounts", 1}});
    mount_probe();
    wait_sidebar();
    host().click(sync_button(0));
    // Its status's wait is the only timer once it shows the result.
    auto waiting = [&] {
        return status_line(0) && status_line(0)->text().starts_with("Synced") &&
               host().executor().timers() == 1;
    };
    wait(waiting, "the first wait");

    // Keeps the second sync unanswered, so that the first sync's timer is the one that fires
    // below.
    backend().stall("sync_all_folders");
    host().click(sync_button(0));
    wait([&] { return calls("sync_all_folders") == 2; }, "the second sync");
    EXPECT_EQ(status_line(0)->text(), "Syncing...");
    host().advance(std::chrono::milliseconds(4000));
    EXPECT_EQ(status_line(0), nullptr);
    // The status and the running state are separate: the text is gone but the button stays
    // disabled until the second answer arrives.
    EXPECT_TRUE(sync_button(0)->has_attr("disabled"));

    backend().release("sync_all_folders");
    // The second result starts a timer of its own, so its status appears after the earlier
    // clearing and again lasts 4000 ms.
    wait(waiting, "the second wait");
    EXPECT_EQ(status_line(0)->text().rfind("Synced ", 0), 0u);
    host().advance(std::chrono::milliseconds(4000));
    EXPECT_EQ(status_line(0), nullptr);
}

// Both clicks come before the stalled request can answer. The drain gives a second request time to
// show up, because the wait alone would end at the first.
TEST_F(Frame, ClicksWhileSyncingStartNoFurtherSync) {
    reset({{"accounts", 1}});
    mount_probe();
    wait_sidebar();
    backend().stall("sync_all_folders");
    host().click(sync_button(0));
    host().click(sync_button(0));
    wait([&] { return calls("sync_all_folders") == 1; }, "the sync request");
    drain();
    EXPECT_EQ(calls("sync_all_folders"), 1u);
}

// Sections are matched to accounts by position, so one section (and its
// tree) may be handed another account while its tasks still run.
ui::Signal<std::string>& shown_account() {
    // Lives as long as the test program, so a value set by one run is still there in the next. A
    // test has to set it before mounting.
    static ui::Signal<std::string> account{std::string(kWorkAccountId)};
    return account;
}

// Reads the signal while rendering, so setting it renders again with new props. The AccountSection
// carries no key, so the same instance is handed the other account instead of being replaced by a
// fresh one.
class Switcher : public ui::Component<> {
public:
    ui::Node render() const override {
        const auto& id = shown_account().get();
        return ui::component<AccountSection>(
            {.account_id = id, .account_name = id == kWorkAccountId ? "Work" : "Personal"});
    }
};

// Takes the place of the whole frame at level 0 and leaves deeper levels empty, so section 0 is
// the only one mounted.
ui::Node render_switcher(const routes::Route&, std::size_t level) {
    return level == 0 ? ui::component<Switcher>() : ui::none();
}

// Switches the account while both a sync and a folder refresh of the old one are still running.
// Neither of the late answers may change what the section shows for the new account.
TEST_F(Frame, ASectionHandedAnotherAccountShowsNothingOfThePreviousOne) {
    reset();
    shown_account().set(kWorkAccountId);
    backend().delay("list_folders", 1500ms, 1);  // the Work refresh only
    mount("/", &render_switcher);
    wait_folders(0);
    backend().stall("sync_all_folders");
    host().click(sync_button(0));
    wait([&] { return calls("sync_all_folders") == 1; }, "the sync request");
    ASSERT_NE(status_line(0), nullptr);

    // The seeded Personal folders have ids from 101, the Work ones up to 10.
    const std::string personal = std::string("/account/") + kPersonalAccountId + "/folder/";
    // Checks the folder id as well as the path. Old folders drawn under the new account would have
    // the right prefix but an id such as 5, below the Personal ones. An empty list passes, so the
    // final check also asks for at least one link.
    auto only_personal = [&] {
        for (const auto& href : folder_links(0)) {
            if (href.rfind(personal, 0) != 0) return false;
            if (std::stoll(href.substr(personal.size())) < testing::kPersonalInboxId) return false;
        }
        return true;
    };
    // From here on nothing of the running Work sync may show: no status, and a button that is
    // enabled again, since both belong to the previous account.
    shown_account().set(kPersonalAccountId);
    host().settle();
    EXPECT_EQ(host().query("[data-part=account-name]")->text(), "Personal");
    EXPECT_EQ(status_line(0), nullptr);
    EXPECT_FALSE(sync_button(0)->has_attr("disabled"));
    EXPECT_TRUE(only_personal());

    // The Work sync answers now, the Work refresh 1.5 s after it started,
    // when the Personal refresh has long ended.
    backend().release("sync_all_folders");
    // The drain of 2500 ms outlasts the 1500 ms delay of the Work refresh, so both old answers
    // have arrived before the checks.
    drain(2500ms);
    EXPECT_EQ(status_line(0), nullptr);
    EXPECT_FALSE(folder_links(0).empty());
    EXPECT_TRUE(only_personal());
    // The late answer must not leave the tree showing a refresh as still running.
    EXPECT_EQ(host().query("nav div.text-xs i.fa-spin"), nullptr);
}

// One combination of what the back end knows and which calls fail, with the nav class and the
// lines expected for it. For example {false, {"list_folders"}, ...} prints as "no folders,
// list_folders fails".
struct EmptyTreeCase {
    bool folders_known;
    std::vector<std::string> failing;
    std::string nav_class;
    std::vector<std::pair<std::string, std::string>> lines;  // class, text
    friend void PrintTo(const EmptyTreeCase& c, std::ostream* os) {
        *os << (c.folders_known ? "folders" : "no folders");
        for (const auto& f : c.failing) *os << ", " << f << " fails";
    }
};

class EmptyTree : public Frame, public ::testing::WithParamInterface<EmptyTreeCase> {};

TEST_P(EmptyTree, ShowsWhyThereIsNothing) {
    const auto& c = GetParam();
    reset({{"accounts", 1}, {"folders", c.folders_known}});
    // Each failing call gives the same text, so a search for "imap down" finds the error whichever
    // call it came from.
    for (const auto& f : c.failing) backend().fail(f, 503, "imap down");
    mount_probe();
    // The nav is there while the spinner still turns, so its presence alone does not mean that the
    // tree has settled.
    wait([&] { return host().query("nav") && !host().query("nav i.fa-spinner"); }, "the tree");
    drain();
    auto* nav = host().query("nav");
    EXPECT_EQ(nav->attr("class"), c.nav_class);
    // Stops the test on a mismatch, because the loop below indexes the children by the number of
    // expected lines.
    ASSERT_EQ(nav->children().size(), c.lines.size());
    bool error_shown = false;
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
        EXPECT_EQ(nav->children()[n]->attr("class"), c.lines[n].first);
        // An empty text stands for the back end's error, "*" for the line
        // that offers to try again.
        if (c.lines[n].second == "*") {
            EXPECT_NE(nav->children()[n]->text().find("Try again"), std::string::npos);
        } else if (c.lines[n].second.empty()) {
            error_shown = true;
            EXPECT_NE(nav->children()[n]->text().find("imap down"), std::string::npos);
        } else {
            EXPECT_EQ(nav->children()[n]->text(), c.lines[n].second);
        }
    }
    // When no line of the case is meant to carry the error, it must appear nowhere in the page.
    // The connection form shows its advice on settings without the raw text.
    if (!error_shown) {
        EXPECT_EQ(host().find_text("imap down"), nullptr);
    }
}

// Shown when the reads worked and there is simply nothing to list.
const std::pair<std::string, std::string> kNoFolders{"px-3 py-2 text-sm text-gray-400",
                                                     "No folders found"};
// Shown when the local list was read and is empty but the refresh failed: the folders may exist,
// they just could not be fetched.
const std::vector<std::pair<std::string, std::string>> kNoConnection{
    {"px-3 py-2 text-sm text-gray-500", "Could not connect to mail server"},
    {"px-3 py-1 text-xs text-gray-400", "Check your IMAP settings in account configuration"},
    {"px-3", "*"}};
// The back end's own list could not be read: that is no empty folder list.
const std::vector<std::pair<std::string, std::string>> kNoBackEnd{
    {"px-3 py-2 text-sm text-gray-500", "The mail back end answered with an error"},
    {"px-3 py-1 text-xs text-gray-400 break-words", ""},
    {"px-3", "*"}};

// The local read decides first. If it fails, the back end's error is shown whether or not the
// refresh worked; if it succeeds with nothing, the refresh decides between the connection form and
// "No folders found".
INSTANTIATE_TEST_SUITE_P(
    Forms, EmptyTree,
    ::testing::Values(
        EmptyTreeCase{false, {}, "px-2 py-1", {kNoFolders}},
        EmptyTreeCase{false, {"list_folders"}, "flex-1 overflow-y-auto px-2 py-1", kNoConnection},
        EmptyTreeCase{false,
                      {"list_folders", "list_folders_local"},
                      "flex-1 overflow-y-auto px-2 py-1",
                      kNoBackEnd},
        // The refresh worked, but no local read did.
        EmptyTreeCase{
            true, {"list_folders_local"}, "flex-1 overflow-y-auto px-2 py-1", kNoBackEnd}));

// Both calls are held back, so the tree has neither local folders nor a refresh result and can
// only show the large loading box.
TEST_F(Frame, TreeShowsASpinnerUntilTheFirstLocalRead) {
    reset({{"accounts", 1}});
    backend().stall("list_folders_local");
    backend().stall("list_folders");
    mount_probe();
    wait([&] { return host().query("nav") != nullptr; }, "the tree");
    auto* nav = host().query("nav");
    EXPECT_EQ(nav->attr("class"), "flex-1 overflow-y-auto px-2 py-1");
    auto* box = nav->children().at(0);
    EXPECT_EQ(box->attr("class"), "flex flex-col items-center justify-center py-8 text-gray-400");
    EXPECT_EQ(box->children().at(0)->attr("class"), "fa-solid fa-spinner fa-spin text-2xl mb-3");
    EXPECT_EQ(box->children().at(1)->attr("class"), "font-bold text-sm");
    EXPECT_EQ(box->children().at(1)->text(), "Loading folders…");
}

// Only the refresh is held back. The local folders are on show already, with the small indicator
// as the first child above them.
TEST_F(Frame, TreeShowsSyncingWhileTheRefreshRunsAndKeepsItsFoldersWhenItFails) {
    reset({{"accounts", 1}});
    backend().stall("list_folders");
    mount_probe();
    wait_folders(0);
    auto* indicator = host().query("nav")->children().at(0);
    EXPECT_EQ(indicator->attr("class"),
              "flex items-center gap-1.5 px-3 py-1 text-xs text-gray-400");
    EXPECT_EQ(indicator->children().at(0)->attr("class"), "fa-solid fa-arrows-rotate fa-spin");
    EXPECT_EQ(indicator->children().at(1)->text(), "Syncing folders…");
    const auto before = folder_links(0);

    // The failure is set before the release, so it is in place when the held request is let go.
    backend().fail("list_folders", 503, "imap down");
    backend().release("list_folders");
    wait([&] { return host().find_text("Syncing folders…") == nullptr; }, "the refresh to end");
    // With folders at hand a failed refresh only removes the indicator. The connection form is for
    // a tree that has nothing to show.
    EXPECT_EQ(folder_links(0), before);
    EXPECT_EQ(host().find_text("Could not connect to mail server"), nullptr);
}

TEST_F(Frame, TreeOfTheSeededAccountsNestsNamesAndLinksToFolders) {
    reset();
    mount("/");
    wait_folders(0);
    wait_folders(1);
    wait_text("Select a folder to view emails");
    // Work: "Work/Projects/2026" three levels deep; "Clients" is no folder.
    auto* year = host().find_text("2026");
    ASSERT_NE(year, nullptr);
    auto* year_link = year->parent()->parent();
    // The indent starts at 12px and grows by 16px a level, so the third level gets 12 + 2 * 16 =
    // 44px. The min() limits it in a narrow sidebar, so that 7rem of the width stays free for the
    // name.
    EXPECT_EQ(year_link->attr("style"), "padding-left: min(44px, 100% - 7rem)");
    EXPECT_EQ(year_link->attr("href"), std::string("/account/") + kWorkAccountId + "/folder/9");
    // "Clients" exists only as part of the path of other folders, so it is drawn as a plain div
    // with no link. It is at the top level and gets the bare 12px.
    auto* clients = host().find_text("Clients");
    EXPECT_EQ(clients->parent()->tag(), "div");
    EXPECT_EQ(clients->parent()->attr("style"), "padding-left: min(12px, 100% - 7rem)");
    // Personal: "INBOX.Receipts.2025" is split at the dots.
    auto* receipts =
        host().query(std::string("a[href=\"/account/") + kPersonalAccountId + "/folder/108\"]");
    ASSERT_NE(receipts, nullptr);
    EXPECT_EQ(receipts->attr("style"), "padding-left: min(44px, 100% - 7rem)");
    // Only the start of the text is compared, since the link may hold an unread count after the
    // name.
    EXPECT_EQ(receipts->text().rfind("2025", 0), 0u);

    auto* inbox = host().query("nav a");
    // The click is taken over by the router: the browser's own navigation is prevented, the start
    // page's hint goes, and the sidebar stays mounted.
    auto clicked = host().click(inbox);
    EXPECT_TRUE(clicked.default_prevented);
    EXPECT_EQ(host().find_text("Select a folder to view emails"), nullptr);
    EXPECT_NE(host().query("aside"), nullptr);
}

}  // namespace
}  // namespace tessarin::components
