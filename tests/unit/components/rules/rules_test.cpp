// The condition vocabulary, the rule list and the rule editor, against the
// fake back end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "components/common/condition_vocabulary.h"
#include "components/rules/rule_action_row.h"
#include "components/rules/rule_form.h"
#include "components/rules/rule_list.h"
#include "unit/components/editor_page_fixture.h"

namespace tessarin::components {
namespace {

using testing::kPersonalAccountId;
using testing::kWorkAccountId;
using ui::MemNode;

// Copies the value of each choice into owned strings, in the order given. The tests compare whole
// vectors, so a choice that moves fails them just as a missing one does.
std::vector<std::string> values(std::span<const Choice> choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.emplace_back(c.value);
    return out;
}

TEST(ConditionVocabulary, FieldsKindsOperatorsAndResets) {
    EXPECT_EQ(values(filter_fields()),
              (std::vector<std::string>{"from", "from_name", "to", "subject", "body", "date",
                                        "is_read", "is_flagged", "has_attachments"}));
    auto rules = values(rule_fields());
    // Nine fields can be filtered on but only eight used in a rule. The count and the missing body
    // are pinned here; the names of the eight are not.
    EXPECT_EQ(rules.size(), 8u);
    EXPECT_EQ(std::find(rules.begin(), rules.end(), "body"), rules.end());

    struct Case {
        std::string field;
        ConditionKind kind;
        std::vector<std::string> operators;
        models::FilterCondition reset;
    };
    // Each reset condition takes the first operator of its kind: is for yes/no, before for dates,
    // contains for text. Its value starts as "true" for yes/no and empty otherwise. A field that
    // is not known, the empty one included, counts as text and keeps its name in the condition.
    const std::vector<Case> cases = {
        {"is_read", ConditionKind::YesNo, {"is", "is_not"}, {"is_read", "is", "true"}},
        {"has_attachments",
         ConditionKind::YesNo,
         {"is", "is_not"},
         {"has_attachments", "is", "true"}},
        {"date", ConditionKind::Date, {"before", "after", "is"}, {"date", "before", ""}},
        {"from_name",
         ConditionKind::Text,
         {"contains", "not_contains", "is", "is_not"},
         {"from_name", "contains", ""}},
        {"Date",
         ConditionKind::Text,
         {"contains", "not_contains", "is", "is_not"},
         {"Date", "contains", ""}},  // case matters
        {"",
         ConditionKind::Text,
         {"contains", "not_contains", "is", "is_not"},
         {"", "contains", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(condition_kind(c.field), c.kind);
        EXPECT_EQ(values(operators_of(c.kind)), c.operators);
        EXPECT_EQ(condition_for_field(c.field), c.reset);
    }
    EXPECT_EQ(values(action_types()),
              (std::vector<std::string>{"move", "mark_read", "mark_flagged", "delete"}));
}

// Sets only the two lists and leaves the other members at their defaults, since the summary is
// checked on conditions and actions alone.
models::FilterRule rule_with(std::vector<models::FilterCondition> conditions,
                             std::vector<models::RuleAction> actions) {
    models::FilterRule r;
    r.conditions = std::move(conditions);
    r.actions = std::move(actions);
    return r;
}

TEST(RuleSummary, FirstTwoOfEachAsStored) {
    const models::FilterCondition from{"from", "contains", "alice"};
    const models::FilterCondition subject{"subject", "is", "Hi"};
    struct Case {
        models::FilterRule rule;
        std::string summary;
    };
    // At most two conditions and two actions are spelled out, and the rest become a count: three
    // conditions give two and +1, four actions give two and +2. The value "x" of mark_read is not
    // shown. An unknown type such as archive appears as stored, without its value 3, and a move
    // with no target still ends in a bare "#".
    const std::vector<Case> cases = {
        {rule_with({}, {}), "If  \u2192 "},
        {rule_with({from}, {{"move", "12"}}), "If from contains alice \u2192 move to folder #12"},
        {rule_with({from, subject, from},
                   {{"delete", ""}, {"mark_read", "x"}, {"mark_flagged", ""}, {"move", ""}}),
         "If from contains alice, subject is Hi +1 \u2192 delete, mark read +2"},
        {rule_with({subject}, {{"move", ""}, {"archive", "3"}}),
         "If subject is Hi \u2192 move to folder #, archive"},
        {rule_with({}, {{"mark_flagged", ""}}), "If  \u2192 star"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rule_summary(c.rule), c.summary);
}

TEST(RuleValidation, FirstProblemInOrder) {
    using C = std::vector<models::FilterCondition>;
    using A = std::vector<models::RuleAction>;
    struct Case {
        std::string name;
        C conditions;
        A actions;
        std::optional<std::string> problem;
    };
    // The cases with several problems fix the order: the name comes before the conditions, and the
    // conditions before the move target. An empty value is accepted for the yes/no field is_read,
    // and a single blank counts as a value for from. One move without a folder is enough to refuse
    // the rule, even after a complete one. Action types are case-sensitive, so "Move" needs no
    // folder.
    const std::vector<Case> cases = {
        {"", {{"from", "contains", ""}}, {}, "Name is required"},
        {"n", {{"from", "contains", ""}}, {{"move", ""}}, "All conditions must have a value"},
        {"n", {{"is_read", "is", ""}}, {{"move", ""}}, "Move actions must have a target folder"},
        {"n", {{"from", "contains", " "}}, {}, "At least one action is required"},
        {"n",
         {{"from", "contains", "a"}},
         {{"move", "6"}, {"move", ""}},
         "Move actions must have a target folder"},
        {"n", {{"from", "contains", "a"}}, {{"delete", ""}}, std::nullopt},
        {"n", {{"from", "contains", "a"}}, {{"Move", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_rule(c.name, c.conditions, c.actions), c.problem);
    }
}

class RulePages : public testing::EditorPageTest {
protected:
    std::string rules_path(const std::string& account) { return "/account/" + account + "/rules"; }

    // Reads the rule names in the order they are drawn. They are found by a style class, so a
    // change to the row's styling, or another div of that class on the page, changes the result.
    // It is empty while no list is shown.
    std::vector<std::string> row_names() {
        std::vector<std::string> out;
        for (auto* n : host().query_all("div.font-medium")) out.push_back(n->text());
        return out;
    }
};

TEST_F(RulePages, ListShowsRowsAndDeleteReloads) {
    reset();
    // Late enough that the first drawing is seen before the answer.
    backend().delay("list_rules", std::chrono::milliseconds(200), 1);
    mount(rules_path(kWorkAccountId));
    EXPECT_NE(host().find_text("Loading..."), nullptr);
    wait_text("Archive newsletters");
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Clean up read alerts", "Star mail from Dana",
                                                     "Archive newsletters"}));
    // The priority label of Clean up read alerts, whose editor shows -5.
    EXPECT_NE(host().find_text("P-5"), nullptr);
    EXPECT_NE(host().find_text("stops processing"), nullptr);
    EXPECT_NE(host().query("div.bg-gray-300"), nullptr);  // the disabled rule's dot
    EXPECT_NE(host().find_text("If from contains newsletter \u2192 move to folder #6"), nullptr)
        << host().html();

    // The Delete buttons are found by their red text class, one for each of the three rows. The
    // count is asserted because the first is indexed right after.
    auto deletes = host().query_all("button.text-red-500");
    ASSERT_EQ(deletes.size(), 3u);
    host().click(deletes[0]);
    // The request is sent in the background, so the test waits for the drawn list to shrink from
    // three rows to two before it looks at the recorded call.
    wait([&] { return row_names().size() == 2; }, "the reloaded list");
    EXPECT_EQ(calls("delete_rule"), 1u);
    EXPECT_EQ(last_body("delete_rule")["account_id"], kWorkAccountId);
}

// The rule list of whichever account the test names, below a router (its
// links need one), so that the account can change under a mounted page.
class AccountSwitch : public ui::Component<> {
public:
    // Static, so the value outlives a test: whoever mounts this component must set the account
    // first. render reads the signal, and the test relies on a later set drawing the mounted page
    // again with the new account.
    static inline ui::Signal<std::string> account{std::string(kWorkAccountId)};
    ui::Node render() const override {
        return ui::component<RuleListPage>({.account_id = account.get()});
    }
};

// Ignores the route and its depth, so the same page stays mounted whatever the path is.
ui::Node render_switch(const routes::Route&, std::size_t) { return ui::component<AccountSwitch>(); }

TEST_F(RulePages, AnotherAccountNeverShowsTheFormerRules) {
    reset();
    AccountSwitch::account.set(kWorkAccountId);
    mount("/", &render_switch);
    wait_text("Archive newsletters");

    // A Work reload that answers late must not land under Personal.
    backend().delay("list_rules", std::chrono::milliseconds(300));
    // Nothing is awaited between this click and the change of account, so the delete and the
    // reload it causes are still under way when Personal takes over.
    host().click(host().query_all("button.text-red-500").at(0));  // delete, then a slow reload
    AccountSwitch::account.set(kPersonalAccountId);
    host().settle();
    // Checked before any Personal answer has come: the old rows must go at the moment of the
    // switch, not when the new list replaces them.
    EXPECT_TRUE(row_names().empty()) << "the Work rows stay under Personal";
    EXPECT_NE(host().find_text("Loading..."), nullptr);
    wait_text("File receipts");
    // Longer than the 300 ms delay, so a late Work answer has had time to arrive. Only then does
    // the last check show that it was dropped.
    drain(std::chrono::milliseconds(500));
    EXPECT_EQ(row_names(), std::vector<std::string>{"File receipts"});
}

TEST_F(RulePages, TheEditorsWaitKeepsCancelAndARefusedLoadComesBackByItself) {
    reset();
    const std::string rules = rules_path(kWorkAccountId);
    const auto* rule = "Star mail from Dana";
    // Rule 2 of the Work account carries the name held in rule, which is what the editor must show
    // once the read succeeds. The list's path goes in last as the place the way back leads to.
    expect_the_wait_keeps_a_way_back_and_a_refused_read_comes_back(
        rules + "/2/edit", "get_rule", "Could not load rule: ", rule, rules);
}

TEST_F(RulePages, ARefusedListShowsItsErrorAndComesBackByItself) {
    reset();
    // Two refusals cover the first read and the first automatic retry, so the third call is the
    // one that succeeds.
    backend().fail(testing::FailSpec{
        .function = "list_rules", .status = 500, .message = "rules locked", .times = 2});
    mount(rules_path(kWorkAccountId));
    wait_text("Could not load rules: error running server function: rules locked");
    EXPECT_NE(host().find_text("Trying again in 2 s..."), nullptr);
    EXPECT_NE(link_text("+ New Rule"), nullptr);
    // A list that could not be read must not be passed off as an empty one.
    EXPECT_EQ(host().find_text("No rules yet"), nullptr);
    // Two steps of one second on the host's clock use up the 2 s countdown and set off the second,
    // still refused, read.
    host().advance(std::chrono::seconds(1));
    host().advance(std::chrono::seconds(1));
    // The second refusal waits twice as long.
    wait_text("Trying again in 4 s...");
    for (int s = 0; s < 4; ++s) host().advance(std::chrono::seconds(1));
    wait_text("Archive newsletters");
    EXPECT_EQ(host().query("[data-part=retry]"), nullptr);
    // Two refused reads and the one that answered.
    EXPECT_EQ(calls("list_rules"), 3u);
}

TEST_F(RulePages, NewRuleIsValidatedThenCreated) {
    reset();
    mount("/account/" + std::string(kWorkAccountId) + "/rules/new");
    wait_text("New Rule");
    wait([&] { return host().query_all("select").size() >= 3; }, "the form");
    // With a single condition and a single action there is nothing to remove, so no remove icon is
    // drawn. The edit test sees four of them for two of each.
    EXPECT_EQ(host().query_all("i.fa-xmark").size(), 0u);

    // Looks the button up anew at each call, as the page may have been drawn again since the last
    // one.
    auto save = [&] { return button_text("Save"); };
    // The first text input is the rule's name and the second the value of the first condition. The
    // blanks around the name are there to be trimmed: the request must carry "Boss mail".
    host().input(host().query("input[type=text]"), "  Boss mail ");
    host().click(save());
    EXPECT_NE(host().find_text("All conditions must have a value"), nullptr);
    host().input(host().query_all("input[type=text]").at(1), "boss@");
    host().click(save());
    EXPECT_NE(host().find_text("Move actions must have a target folder"), nullptr);
    // Both refusals came from the form itself, without a request.
    EXPECT_EQ(calls("create_rule"), 0u);

    // The folders arrive; choose Archive (6), add a second action, set the
    // priority and stop-processing.
    wait([&] { return host().query("option[value=6]") != nullptr; }, "the folder options");
    // Taken before the second action is added, so the last select is still the folder picker of
    // the first action.
    auto selects = host().query_all("select");
    host().change(selects.back(), "6");
    // The added action is left as it comes, which the request shows to be mark_read with an empty
    // value.
    host().click(button_text("+ Add Action"));
    host().input(host().query("input[type=number]"), "-3");
    host().input(host().query("input[type=number]"), "4x");  // keeps -3
    // The last checkbox is stop-processing. The enabled one is not touched and must be sent as
    // true.
    host().change_checked(host().query_all("input[type=checkbox]").back(), true);
    // Slow enough that the page, and its button, are still there for the
    // second click.
    backend().delay("create_rule", std::chrono::milliseconds(300), 1);
    auto* button = save();
    host().click(button);
    host().click(button);  // a second click while the save runs sends nothing more
    wait([&] { return calls("create_rule") == 1; }, "create_rule");
    auto body = last_body("create_rule");
    EXPECT_EQ(body["name"], "Boss mail");
    EXPECT_EQ(body["priority"], -3);
    EXPECT_EQ(body["enabled"], true);
    EXPECT_EQ(body["match_type"], "all");
    EXPECT_EQ(body["stop_processing"], true);
    // Conditions and actions travel as JSON text inside the body and are compared as strings, so
    // the order of keys and the lack of spaces matter too.
    EXPECT_EQ(body["conditions_json"],
              R"([{"field":"from","operator":"contains","value":"boss@"}])");
    EXPECT_EQ(body["actions_json"],
              R"([{"action_type":"move","value":"6"},{"action_type":"mark_read","value":""}])");
    wait_text("Mail Rules");
    // Gives a request from the second click time to show up before the calls are counted again.
    drain();
    EXPECT_EQ(calls("create_rule"), 1u);
}

TEST_F(RulePages, EditLoadsAndUpdatesAndAFailedLoadOffersNoSave) {
    reset();
    mount("/account/" + std::string(kWorkAccountId) + "/rules/3/edit");
    wait_text("Edit Rule");
    // The heading can be there before the rule is, so the test waits for the loaded name. The
    // input is checked for null first because it may not be drawn yet.
    wait(
        [&] {
            return host().query("input[type=text]") &&
                   host().query("input[type=text]")->value() == "Clean up read alerts";
        },
        "the loaded rule");
    EXPECT_EQ(host().query("input[type=number]")->value(), "-5");
    EXPECT_EQ(host().query_all("i.fa-xmark").size(), 4u);  // 2 conditions, 2 actions
    host().click(button_text("Save"));
    wait([&] { return calls("update_rule") == 1; }, "update_rule");
    // The id is taken from the path and sent as a number, not as text.
    EXPECT_EQ(last_body("update_rule")["rule_id"], 3);
    EXPECT_EQ(calls("create_rule"), 0u);

    backend().fail("get_rule", 500, "rule store locked");
    mount("/account/" + std::string(kWorkAccountId) + "/rules/2/edit");
    wait_text("Could not load rule: error running server function: rule store locked");
    // Without a loaded rule there is no Save, so a blank form cannot overwrite the stored rule.
    EXPECT_EQ(button_text("Save"), nullptr);
}

TEST_F(RulePages, ANewRuleOrAccountNeverShowsTheFormerRuleToSave) {
    reset();
    // Starts at Work's rule 3, then changes one part of the key at a time. Rule 2 of the same
    // account must replace the former name. Then id 2 stays and only the account changes: Personal
    // has no such rule, so the not-found error must show and Work's rule must be gone.
    expect_each_key_shows_its_own<RuleFormPage, RuleFormPageProps>(
        {kWorkAccountId, 3}, "Clean up read alerts", "get_rule",
        "Could not load rule: error running server function: Rule not found",
        {{"another rule", {kWorkAccountId, 2}, "Clean up read alerts", "Star mail from Dana"},
         {"another account, the same id", {kPersonalAccountId, 2}, "Star mail from Dana", ""}});
}

TEST_F(RulePages, AFailedSaveKeepsTheForm) {
    reset();
    backend().fail("create_rule", 500, "disk full");
    mount("/account/" + std::string(kWorkAccountId) + "/rules/new");
    wait([&] { return host().query_all("select").size() >= 3; }, "the form");
    host().input(host().query("input[type=text]"), "Alerts");
    host().input(host().query_all("input[type=text]").at(1), "[alert]");
    // The third select is the action's type. A delete needs no folder, so the form passes its own
    // checks without waiting for the folder options, and the request reaches the back end that
    // refuses it.
    host().change(host().query_all("select").at(2), "delete");
    host().click(button_text("Save"));
    wait_text("error running server function: disk full");
    // What was typed survives the refusal and Save is back, so the user can simply try again.
    EXPECT_EQ(host().query("input[type=text]")->value(), "Alerts");
    EXPECT_NE(button_text("Save"), nullptr);
}

}  // namespace
}  // namespace tessarin::components
