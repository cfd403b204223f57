/*
 * Checks how a route is turned into components, first on bare nodes and then in a mounted
 * application. The first group calls render_route directly and compares component type, key and
 * props without a host. The second mounts the frame with HoldsNavigator at level 0, which puts the
 * router's handle into a global. go() and back() drive that handle and let the host settle, and
 * element ids then tell whether a page was kept or replaced. A test must call open() before it
 * navigates, because mounting is what fills the global.
 */
#include "components/frame/route_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "components/account_form/account_form.h"
#include "components/compose/compose.h"
#include "components/filters/filter_form.h"
#include "components/filters/filter_view.h"
#include "components/folder_view/folder_view.h"
#include "components/frame/layout.h"
#include "components/frame/start_page.h"
#include "components/reader/email_view.h"
#include "components/reader/email_view_page.h"
#include "components/rules/rule_form.h"
#include "components/rules/rule_list.h"
#include "components/settings/settings_page.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using routes::Route;

template <class C>
bool is(const ui::Node& node) {
    // The kind is tested first, so the component type is asked only of a node that holds a
    // component.
    return node.kind() == ui::Node::Kind::Component &&
           node.component_type() == ui::detail::component_type<C>();
}

// The props of page P, shown for the route at level 1.
template <class P>
typename P::props_type page_of(const Route& route) {
    ui::Node node = render_route(route, 1);
    EXPECT_TRUE(is<P>(node)) << route.to_string();
    // EXPECT_TRUE records a failure but does not stop, so default props are returned here before
    // the cast is reached.
    if (!is<P>(node)) return {};
    // The cast is unchecked and rests on the type test above: the props record of another page
    // would be read as the wrong type.
    return static_cast<const ui::detail::PropsOf<typename P::props_type>*>(node.props())->value;
}

Route at(std::string_view location) {
    auto route = Route::from_str(location);
    EXPECT_TRUE(route.has_value()) << location;
    return *route;
}

// Level 0 is the same Layout for every route, which lets it stay mounted while the page at level 1
// changes. Levels 2 and 7 stand for any depth without content.
TEST(RouteRender, LevelZeroIsLayoutForEveryRouteAndDeeperLevelsAreEmpty) {
    for (const char* location : {"/", "/account/a/folder/1", "/settings", "/accounts/new",
                                 "/account/a/rules/3/edit", "/compose/a/7/all"}) {
        EXPECT_TRUE(is<Layout>(render_route(at(location), 0))) << location;
        EXPECT_EQ(render_route(at(location), 2).kind(), ui::Node::Kind::Empty) << location;
        EXPECT_EQ(render_route(at(location), 7).kind(), ui::Node::Kind::Empty) << location;
    }
}

TEST(RouteRender, EveryRouteShowsItsPageWithPropsFromItsTexts) {
    EXPECT_TRUE(is<StartPage>(render_route(Route::Inbox{}, 1)));
    EXPECT_TRUE(is<SettingsPage>(render_route(Route::Settings{}, 1)));

    // These pages take their route's record itself.
    EXPECT_EQ(page_of<FolderViewPage>(Route::FolderView{"a1", "x7"}),
              (FolderViewPageProps{"a1", "x7"}));
    EXPECT_EQ(page_of<EmailViewPage>(Route::EmailView{"a1", "x"}), (EmailViewPageProps{"a1", "x"}));
    // Ids stay texts on this path. "+3" and "x7" reach the page as written, with no number parsed
    // and nothing refused.
    EXPECT_EQ(page_of<FilterViewPage>(Route::FilterView{"a1", "+3"}),
              (FilterViewPageProps{"a1", "+3"}));
    EXPECT_EQ(page_of<RuleListPage>(Route::RuleList{"a2"}).account_id, "a2");

    EXPECT_EQ(page_of<ComposePage>(Route::Compose{}), (ComposePageProps{}));
    // The message id goes into the second place for a reply and into the third for a forward, and
    // the other one stays empty. The flag at the end is true for a reply to all only.
    EXPECT_EQ(page_of<ComposePage>(Route::ComposeReply{"a1", "42"}),
              (ComposePageProps{"a1", "42", std::nullopt, false}));
    EXPECT_EQ(page_of<ComposePage>(Route::ComposeReplyAll{"a1", "42"}),
              (ComposePageProps{"a1", "42", std::nullopt, true}));
    EXPECT_EQ(page_of<ComposePage>(Route::ComposeForward{"a1", "42"}),
              (ComposePageProps{"a1", std::nullopt, "42", false}));

    // One page serves both uses: without an account id it opens for a new account, with one it
    // edits that account.
    EXPECT_EQ(page_of<AccountFormPage>(Route::NewAccount{}).account_id, std::nullopt);
    EXPECT_EQ(page_of<AccountFormPage>(Route::EditAccount{"a9"}).account_id, "a9");
    EXPECT_EQ(page_of<FilterFormPage>(Route::FilterNew{"a1"}),
              (FilterFormPageProps{"a1", std::nullopt}));
    EXPECT_EQ(page_of<RuleFormPage>(Route::RuleNew{"a1"}), (RuleFormPageProps{"a1", std::nullopt}));
}

// Goes through every pattern the route table has, so a route added later is checked as well.
TEST(RouteRender, EveryPageIsKeyedByItsRouteName) {
    for (std::size_t i = 0; i < Route::kCount; ++i) {
        const std::string pattern(Route::pattern(i));
        // A path of the pattern with each parameter filled in.
        std::string path;
        // Copies the pattern but turns each parameter into "p": "/x/:id/y" would give "/x/p/y".
        // The inner loop stops in front of the slash, so the slash itself is copied by the next
        // round.
        for (std::size_t at = 0; at < pattern.size(); ++at) {
            if (pattern[at] == ':') {
                path += 'p';
                while (at + 1 < pattern.size() && pattern[at + 1] != '/') ++at;
            } else {
                path += pattern[at];
            }
        }
        const ui::Node node = render_route(at(path), 1);
        // The key is the name of the route, not of the page component. Two routes that share a
        // component therefore get separate pages, and a change of parameters alone keeps the page.
        EXPECT_EQ(node.key(), std::string(Route::name(i))) << path;
    }
}

// An id may have one sign and leading zeros and must be digits to its end. Spaces, letters,
// separators, an empty text or a lone sign give no id, which opens the editor as new.
TEST(RouteRender, EditorsReadTheirIdOrOpenAsNew) {
    // The pairs at the limits show that a number out of range is refused, neither wrapped nor
    // clamped: 9223372036854775807 is read, and one more gives no id.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> ids = {
        {"12", 12},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"-42", -42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {" 12", std::nullopt},
        {"12a", std::nullopt},
        {"new", std::nullopt},
        {"1,000", std::nullopt},
    };
    for (const auto& [text, id] : ids) {
        EXPECT_EQ(page_of<FilterFormPage>(Route::FilterEdit{"a1", text}),
                  (FilterFormPageProps{"a1", id}))
            << '"' << text << '"';
        EXPECT_EQ(page_of<RuleFormPage>(Route::RuleEdit{"a1", text}), (RuleFormPageProps{"a1", id}))
            << '"' << text << '"';
    }
    // From locations: "new" in the id place opens the editor for a new rule.
    EXPECT_EQ(page_of<FilterFormPage>(at("/account/a1/filters/12/edit")),
              (FilterFormPageProps{"a1", 12}));
    EXPECT_EQ(page_of<RuleFormPage>(at("/account/a1/rules/new/edit")),
              (RuleFormPageProps{"a1", std::nullopt}));
    // Two slashes in a row still match the edit route, with an empty text in the id place.
    EXPECT_EQ(page_of<FilterFormPage>(at("/account/a1/filters//edit")),
              (FilterFormPageProps{"a1", std::nullopt}));
}

// The frame: router, Layout and the route's page, against the fake back end.
// The test navigates through the router's own handle, as pages do.
std::optional<ui::Navigator<Route>> g_navigator;

// Its constructor runs under the router, where the handle can be had from the context. Each new
// mount replaces the stored handle, so it belongs to the tree mounted last. What it renders is the
// real level 0, so Layout sits below it as usual.
class HoldsNavigator : public ui::Component<> {
public:
    HoldsNavigator() { g_navigator = use_context<ui::Navigator<Route>>(); }
    ui::Node render() const override { return render_route(g_navigator->current(), 0); }
};

// Only level 0 is wrapped; deeper levels go to render_route unchanged, so the pages under test are
// the real ones.
ui::Node render_holding_navigator(const Route& route, std::size_t level) {
    return level == 0 ? ui::component<HoldsNavigator>() : render_route(route, level);
}

class Navigation : public testing::FrameTest {
protected:
    void open(std::string start = "/") { mount(std::move(start), &render_holding_navigator); }
    // Settles after the push, so that a caller sees the tree as rendered for the new route.
    void go(const Route& route) {
        g_navigator->push(route);
        host().settle();
    }
    void back() {
        g_navigator->back();
        host().settle();
    }
    // The element of the page shown in the main area.
    ui::MemNode* page() {
        auto* main = host().query("main");
        // Null also stands for a page that is mounted but has drawn nothing yet, as the compose
        // page does before its account list answers. Tests wait on that.
        return main && !main->children().empty() ? main->children()[0] : nullptr;
    }
};

// Compares element ids across navigations. From folder 1 to folder 2 only the parameters change
// and the element stays; the step to an email is another kind of route and builds a new one.
TEST_F(Navigation, SameKindOfRouteKeepsThePageAndAnotherKindReplacesIt) {
    reset();
    const std::string account = testing::kWorkAccountId;
    open("/account/" + account + "/folder/1");
    wait([&] { return host().query("nav a") != nullptr; }, "the folder links");
    ASSERT_NE(page(), nullptr);
    const auto first = page()->id();

    go(Route::FolderView{account, "2"});
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->id(), first);

    go(Route::EmailView{account, "2"});
    ASSERT_NE(page(), nullptr);
    EXPECT_NE(page()->id(), first);
    // Layout stayed, and so did its sidebar: the accounts were read once.
    EXPECT_EQ(calls("list_accounts"), 1u);

    // Two kinds of route that show the same page component: a new page. The
    // compose page draws once its account list has answered.
    go(Route::ComposeReply{account, "2"});
    wait([&] { return page() != nullptr; }, "the reply page");
    const auto reply = page()->id();
    go(Route::ComposeReply{account, "3"});
    wait([&] { return page() != nullptr; }, "the reply page");
    EXPECT_EQ(page()->id(), reply);
    go(Route::Compose{});
    // Waits for a different id and not just for a page, because the old reply element could still
    // be there when the wait begins.
    wait([&] { return page() != nullptr && page()->id() != reply; }, "a new compose page");
}

TEST_F(Navigation, StartPageShowsTheHintOnceAnAccountExists) {
    reset({{"accounts", 1}});
    open();
    wait_text("Select a folder to view emails");
    auto* hint = host().find_text("Select a folder to view emails");
    EXPECT_EQ(hint->tag(), "p");
    EXPECT_EQ(hint->attr("class"), "text-xl mb-2");
    auto* box = hint->parent();
    EXPECT_EQ(box->attr("class"), "text-center");
    EXPECT_EQ(box->parent()->attr("class"),
              "flex-1 flex items-center justify-center text-gray-500");
    ASSERT_EQ(box->children().size(), 2u);
    EXPECT_EQ(box->children()[1]->attr("class"), "text-sm");
    EXPECT_EQ(box->children()[1]->text(), "Choose a folder from the sidebar to get started");
}

TEST_F(Navigation, StartPageWelcomesWhenThereIsNoAccount) {
    {
        reset({{"accounts", 0}});
        open();
        wait_text("Welcome to Tessarin");
        // The page is the outer centring box, and its first child holds the texts.
        auto* box = page()->children().at(0);
        ASSERT_EQ(box->children().size(), 3u);
        EXPECT_EQ(box->children()[0]->attr("class"), "text-xl mb-4");
        EXPECT_EQ(box->children()[1]->attr("class"), "text-sm mb-4");
        EXPECT_EQ(box->children()[1]->text(), "Add an email account to get started");
        auto* add = box->children()[2];
        EXPECT_EQ(add->tag(), "a");
        EXPECT_EQ(add->attr("href"), "/accounts/new");
        EXPECT_EQ(add->attr("class"), "px-4 py-2 bg-blue-600 text-white rounded hover:bg-blue-700");
        EXPECT_EQ(add->text(), "Add Account");
    }
}

TEST_F(Navigation, StartPageSaysAFailedReadFailedInsteadOfWelcoming) {
    reset({{"accounts", 1}});
    backend().fail("list_accounts", 500, "db locked");
    open();
    // The sidebar says it as well; the page's own box is awaited.
    wait([&] { return page() != nullptr; }, "the start page");
    EXPECT_NE(page()->outer_html().find("The mail back end answered with an error"),
              std::string::npos);
    // A failed read says nothing about how many accounts there are, so it must not be taken for an
    // empty list.
    EXPECT_EQ(host().find_text("Welcome to Tessarin"), nullptr);
    EXPECT_EQ(host().find_text("Add an email account to get started"), nullptr);
    // Searched inside main only, as the sidebar shows the same error and would satisfy a search of
    // the whole document.
    auto* main = host().query("main");
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main->outer_html().find("db locked"), std::string::npos) << main->outer_html();
}

TEST_F(Navigation, StartPageShowsNothingUntilTheAnswerAndReadsOncePerVisit) {
    reset({{"accounts", 0}});
    // Set before mounting, so that both reads are caught: the page and the sidebar each ask for
    // the list.
    backend().stall("list_accounts");
    open();
    wait([&] { return calls("list_accounts") == 2; }, "the page's and the sidebar's reads");
    drain();
    EXPECT_EQ(page(), nullptr);
    // The sidebar keeps its title and links meanwhile, its accounts wait.
    EXPECT_NE(host().query("aside a[href=\"/settings\"]"), nullptr);
    EXPECT_EQ(host().query("[data-part=account-list]"), nullptr);
    backend().release("list_accounts");
    wait_text("Welcome to Tessarin");

    // An account added meanwhile does not change the page shown ...
    backend().reset({{"accounts", 1}});
    drain();
    EXPECT_NE(host().find_text("Welcome to Tessarin"), nullptr);
    // The reset cleared the counts, so zero means that neither the page nor the sidebar has read
    // the list since.
    EXPECT_EQ(calls("list_accounts"), 0u);
    // ... a new visit reads the list again (by way of a page that reads no
    // account list of its own).
    go(Route::RuleList{"a1"});
    // Going back mounts a new start page, which reads the list for itself. The sidebar stayed
    // mounted throughout, so the count below is one and not two.
    back();
    wait_text("Select a folder to view emails");
    EXPECT_EQ(calls("list_accounts"), 1u);
}

}  // namespace
}  // namespace tessarin::components
