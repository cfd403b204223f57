// The update section of the settings page, and how it reads the check
// interval.

#include "components/settings/settings_updates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "unit/components/settings_page_fixture.h"

namespace tessarin::testing {
namespace {

using nlohmann::json;

using UpdateSettings = SettingsPageTest;

TEST_F(UpdateSettings, LoadSaveCheckAndInstall) {
    open();
    wait_loaded();
    EXPECT_TRUE(host().query("#updates-enabled")->checked());
    EXPECT_FALSE(host().query("#updates-auto-apply")->checked());
    EXPECT_EQ(field("Repository URL")->value(), "https://git.example.org/tessarin/tessarin");
    EXPECT_EQ(field("Repository URL")->attr("placeholder"),
              std::string(components::kDefaultUpdateRepository));
    EXPECT_EQ(field("Check interval (hours)")->value(), "24");
    // Finds the line by its beginning among the small grey texts and returns it whole, or an empty
    // string when there is none.
    auto last_checked = [&] {
        for (auto* d : host().query_all("div.text-xs.text-gray-400")) {
            if (d->text().starts_with("Last checked: ")) return d->text();
        }
        return std::string();
    };
    // Kept to be compared after the check. It must not be empty, or the later comparison would
    // pass without a time ever having been shown.
    const std::string loaded_time = last_checked();
    ASSERT_FALSE(loaded_time.empty());

    host().change_checked(host().query("#updates-auto-apply"), true);
    // Not a whole number, so 24 is sent in its place, while the field goes on showing what was
    // typed.
    host().input(field("Check interval (hours)"), "12h");
    host().click(button_with("Save"));
    wait([&] { return has_status("Update settings saved."); }, "the saved message");
    // The button must be back under its label before it can be clicked for the next save.
    wait([&] { return button_with("Save") != nullptr; }, "the button back");
    auto sent = last_body("save_update_settings")["settings"];
    EXPECT_EQ(sent["auto_apply"], true);
    EXPECT_EQ(sent["check_interval_hours"], 24);
    EXPECT_EQ(sent["train"], "release");
    EXPECT_EQ(field("Check interval (hours)")->value(), "12h");

    backend().fail(FailSpec{
        .function = "save_update_settings", .status = 500, .message = "read-only", .times = 1});
    host().click(button_with("Save"));
    wait([&] { return has_status("Error: error running server function: read-only"); },
         "the failed save");
    wait([&] { return button_with("Save") != nullptr; }, "Save enabled again");

    // Fails one check, so the next click on the same button goes through and finds the update.
    backend().fail(
        FailSpec{.function = "check_for_updates", .status = 500, .message = "offline", .times = 1});
    host().click(button_with("Check for updates"));
    wait([&] { return has_status("Check failed: error running server function: offline"); },
         "the failed check");
    host().click(button_with("Check for updates"));
    wait_text("Update available: 0.2.0");
    EXPECT_NE(host().find_text("Release notes"), nullptr);
    EXPECT_NE(last_checked(), loaded_time);  // the check's time, though nothing was saved

    host().click(button_with("Download and install"));
    wait([&] { return has_status("Installed 0.2.0. Restart the app to run the new version."); },
         "the installed message");
    // Once installed, the offer must go, or the same version could be installed again.
    EXPECT_EQ(host().find_text("Update available: 0.2.0"), nullptr);

    // The back end now counts 0.2.0 as the current version, so a new check finds nothing to
    // install.
    host().click(button_with("Check for updates"));
    wait_text("Up to date (0.2.0)");
    EXPECT_EQ(button_with("Download and install"), nullptr);
}

TEST(CheckInterval, ReadsA32BitDecimalElse24) {
    // The whole text must be a decimal number with an optional sign; a blank, a unit or a fraction
    // anywhere gives 24. Leading zeros are fine, so "007" is 7. The limits of 32 bits are still
    // read, but 2147483648, one more than the largest, gives 24 and does not wrap or clamp. Zero
    // and negative numbers are returned as they are.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 24},
        {"+", 24},
        {"12h", 24},
        {" 12", 24},
        {"1.5", 24},
        {"2147483648", 24},
        {"0", 0},
        {"-3", -3},
        {"+7", 7},
        {"007", 7},
        {"6", 6},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, hours] : cases) {
        EXPECT_EQ(components::parse_check_interval(text), hours) << text;
    }
}

}  // namespace
}  // namespace tessarin::testing
