// The saved-search editor in the whole frame, against the fake back end.

#include "components/filters/filter_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "unit/components/editor_page_fixture.h"

namespace tessarin::components {
namespace {

using testing::kPersonalAccountId;
using testing::kWorkAccountId;

using SavedSearchEditor = testing::EditorPageTest;

// Drives the saved-search editor against the fake back end, first through its routes and then as a
// bare page whose props change. One test fills in a new search and reads the stored request back.
// The other two pass paths, function names and expected texts to the fixture's shared checks for
// slow, refused and re-keyed reads.
TEST_F(SavedSearchEditor, ValidatesCreatesAndRefusesToOverwriteAfterAFailedLoad) {
    reset();
    mount("/account/" + std::string(kWorkAccountId) + "/filters/new");
    wait_text("New Saved Search");
    EXPECT_EQ(host().query_all("i.fa-xmark").size(), 0u);
    auto save = [&] { return button_text("Save"); };
    host().click(save());
    EXPECT_NE(host().find_text("Name is required"), nullptr);
    host().input(host().query("input[type=text]"), " Dana ");
    host().click(button_text("+ Add Condition"));
    host().change(host().query_all("select").at(2), "is_read");  // the second row's field
    // Only the "from" row is still empty here: the is_read row has the value true without being
    // touched, as the stored body shows.
    host().click(save());
    EXPECT_NE(host().find_text("All conditions must have a value"), nullptr);
    // Text input 0 is the name, so input 1 is the first condition's value.
    host().input(host().query_all("input[type=text]").at(1), " ");  // a space is a value
    host().click(save());
    wait([&] { return calls("create_filter") == 1; }, "create_filter");
    auto body = last_body("create_filter");
    // The name loses its outer spaces, while the condition's single space is stored as typed.
    EXPECT_EQ(body["name"], "Dana");
    EXPECT_EQ(body["conditions_json"], R"([{"field":"from","operator":"contains","value":" "},)"
                                       R"({"field":"is_read","operator":"is","value":"true"}])");
    wait([&] { return host().find_text("New Saved Search") == nullptr; }, "the results page");

    backend().fail("get_filter", 500, "search store locked");
    mount("/account/" + std::string(kWorkAccountId) + "/filters/1/edit");
    wait_text("Could not load saved search: error running server function: search store locked");
    // Without a Save button, the form of a failed load cannot be stored over search 1.
    EXPECT_EQ(button_text("Save"), nullptr);
}

TEST_F(SavedSearchEditor, TheWaitKeepsCancelAndARefusedLoadComesBackByItself) {
    reset();
    expect_the_wait_keeps_a_way_back_and_a_refused_read_comes_back(
        "/account/" + std::string(kWorkAccountId) + "/filters/1/edit", "get_filter",
        "Could not load saved search: ", "Unread from Dana", "/");
}

// The changes run in order, so each former name is the one loaded just before. The empty last name
// selects the fixture's failure branch: id 2 is not found in the personal account.
TEST_F(SavedSearchEditor, ANewSearchOrAccountNeverShowsTheFormerSearchToSave) {
    reset();
    expect_each_key_shows_its_own<FilterFormPage, FilterFormPageProps>(
        {kWorkAccountId, 1}, "Unread from Dana", "get_filter",
        "Could not load saved search: error running server function: Saved search not found",
        {{"another search", {kWorkAccountId, 2}, "Unread from Dana", "Flagged or with attachments"},
         {"another account, the same id",
          {kPersonalAccountId, 2},
          "Flagged or with attachments",
          ""}});
}

}  // namespace
}  // namespace tessarin::components
