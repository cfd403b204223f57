/*
 * Lets the user edit the update settings, look for a new version and install it. read() fills
 * form_ from the server, render() shows the form, and save() turns it back into settings. check()
 * leaves its answer in check_result_, which makes render() add a card from which install() can
 * follow. Saving, checking and installing each have their own busy state, which is claimed before
 * the task is spawned and given back at the task's end. They share the form's one status message,
 * which each clears when it starts.
 */
#include "components/settings/settings_updates.h"

#include <fmt/format.h>

#include <charconv>

#include "components/common/retry.h"
#include "components/settings/settings_field.h"
#include "components/settings/settings_status.h"
#include "components/settings/update_check_result_card.h"
#include "server_fns/updates.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

// Turns the interval field's text into hours, with 24 for whatever is not a whole number. "6" and
// "+6" give 6 and "-3" gives -3, while "", "-", "12h" and " 6" give 24, as spaces are not skipped.
// Zero and negative numbers are passed on as they are.
std::int32_t parse_check_interval(std::string_view text) {
    constexpr std::int32_t kDefault = 24;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return kDefault;
    for (char c : digits) {
        if (c < '0' || c > '9') return kDefault;
    }
    // from_chars() accepts a leading minus but no plus, so the text is put together again without
    // the plus: "+6" becomes "6", "-3" stays "-3".
    std::string normalized = negative ? "-" + std::string(digits) : std::string(digits);
    std::int32_t out = 0;
    auto [end, ec] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), out);
    // The digits are checked by now, so what is caught here is a number too large for 32 bits:
    // "3000000000" gives 24.
    if (ec != std::errc() || end != normalized.data() + normalized.size()) return kDefault;
    return out;
}

Task<std::expected<models::UpdateSettings, std::string>> UpdateSettingsSection::read() const {
    auto settings = co_await server_fns::get_update_settings();
    if (!settings) co_return std::unexpected(settings_load_failure(settings.error()));
    // The interval is held as text, so that the field can show half-typed or empty input; it
    // becomes a number again only in save().
    form_.reset(Values{.enabled = settings->enabled,
                       .auto_apply = settings->auto_apply,
                       .base_url = settings->base_url,
                       .train = settings->train,
                       .token = settings->token,
                       .check_interval = fmt::format("{}", settings->check_interval_hours),
                       .last_checked_at = settings->last_checked_at});
    // Moved only now, after the form has taken its copies.
    co_return std::move(*settings);
}

// Needs the claim made by begin_save() and gives it back at the end, whether the save worked or
// not.
Task<void> UpdateSettingsSection::save() const {
    form_.clear_status();
    const Values& v = form_.peek();
    // Built completely before the wait, so later edits do not change what is sent, and `v` is not
    // used after it. The time of the last check is no field of the form, but it goes along because
    // the settings are saved as a whole.
    const models::UpdateSettings settings{
        .enabled = v.enabled,
        .auto_apply = v.auto_apply,
        .base_url = v.base_url,
        .train = v.train,
        .token = v.token,
        .check_interval_hours = parse_check_interval(v.check_interval),
        .last_checked_at = v.last_checked_at,
    };
    auto saved = co_await server_fns::save_update_settings(settings);
    form_.show(settings_save_status(saved, "Update settings saved."));
    // Only the token is taken from the second read; the other fields keep what the user has in
    // them. If that read fails, the typed token stays.
    if (saved) {
        if (auto reloaded = co_await server_fns::get_update_settings(); reloaded) {
            form_.set(&Values::token, reloaded->token);
        }
    }
    form_.end_save();
}

// The call takes no arguments, so edits that are not saved yet play no part in the check.
Task<void> UpdateSettingsSection::check() const {
    form_.clear_status();
    auto result = co_await server_fns::check_for_updates();
    if (result) {
        // The time is read before the next line moves the result away. It goes into the form, so
        // the "Last checked" line follows and a later save sends the new time.
        form_.set(&Values::last_checked_at, result->checked_at);
        // Set only on success: after a failed check the card of an earlier one stays on show.
        check_result_.set(std::move(*result));
    } else {
        form_.fail(fmt::format("Check failed: {}", result.error().text()));
    }
    checking_.end();
}

Task<void> UpdateSettingsSection::install() const {
    form_.clear_status();
    auto installed = co_await server_fns::apply_update();
    if (installed) {
        form_.succeed(
            fmt::format("Installed {}. Restart the app to run the new version.", *installed));
        // Takes the card away, since its offer has been carried out. After a failure it stays, so
        // the installation can be started again from it.
        check_result_.set(std::nullopt);
    } else {
        form_.fail(fmt::format("Apply failed: {}", installed.error().text()));
    }
    installing_.end();
}

namespace {

// `set` can be called twice for one click, with the same state, so it must assign the value and
// not toggle it. The id ties the label to its box, so it must be unique in the page.
Node checkbox_row(const char* input_id, bool on, const char* text, std::function<void(bool)> set) {
    return div({cls("flex items-center gap-3")},
               input({type("checkbox"), id(input_id), cls("h-4 w-4"), checked(on),
                      // Both events, so that either reports the new state.
                      on_input([set](const Event& e) { set(e.checked); }),
                      on_change([set](const Event& e) { set(e.checked); })}),
               label({for_(input_id), cls("text-sm text-gray-700")}, text));
}

}  // namespace

Node UpdateSettingsSection::render() const {
    const ui::LoadStatus& load = stored_.status();
    Node body = settings_body(load, retry_notice(stored_), [&] {
        const Values& values = form_.get();
        const std::string& train = values.train;
        const bool saving = form_.saving();
        const bool checking = checking_.get();
        // Stays an empty node until a check time is known.
        Node last_checked;
        if (const auto& at = values.last_checked_at) {
            last_checked =
                div({cls("text-xs text-gray-400")}, fmt::format("Last checked: {}", *at));
        }
        // The card exists only while there is a result. The busy state is passed in as a prop, so
        // the card is drawn anew when an installation starts or ends.
        Node card;
        if (const auto& result = check_result_.get()) {
            card = component<UpdateCheckResultCard>(
                {.result = *result, .installing = installing_.get(), .on_install = on_install_});
        }
        return div(
            {cls("space-y-4 p-4 border border-gray-200 rounded-lg")},
            checkbox_row("updates-enabled", values.enabled, "Check for updates automatically",
                         [this](bool on) { form_.edit(&Values::enabled, on); }),
            checkbox_row("updates-auto-apply", values.auto_apply,
                         "Download and install new versions automatically (otherwise prompt)",
                         [this](bool on) { form_.edit(&Values::auto_apply, on); }),
            div(label({cls("block text-xs font-medium text-gray-600 mb-1")}, "Release train"),
                select({cls("px-3 py-1.5 text-sm border border-gray-300 rounded-lg"), value(train),
                        on_change([this](const Event& e) { form_.edit(&Values::train, e.value); })},
                       option({option_value("release"), selected(train == "release")},
                              "Release (stable tagged versions)"),
                       option({option_value("latest"), selected(train == "latest")},
                              "Latest (most recent main build)"))),
            component<SettingsField>({.label = "Repository URL",
                                      .value = values.base_url,
                                      .oninput = set_base_url_,
                                      .placeholder = std::string(kDefaultUpdateRepository),
                                      .is_secret = false}),
            component<SettingsField>(
                {.label = "Personal access token (optional — required for private repos)",
                 .value = values.token,
                 .oninput = set_token_,
                 .placeholder = "Enter new token to change",
                 .is_secret = true}),
            component<SettingsField>({.label = "Check interval (hours)",
                                      .value = values.check_interval,
                                      .oninput = set_interval_,
                                      .placeholder = "24",
                                      .is_secret = false}),
            std::move(last_checked),
            div({cls("flex flex-wrap items-center gap-3 pt-2")},
                settings_button(SettingsButton::Save, saving, saving ? "Saving..." : "Save",
                                [this] {
                                    // The save runs only if the claim succeeds, which also covers
                                    // a second press before the button is drawn as disabled.
                                    if (form_.begin_save()) spawn([this] { return save(); });
                                }),
                settings_button(SettingsButton::Other, checking,
                                checking ? "Checking..." : "Check for updates",
                                [this] {
                                    // Guarded like the save but by a separate flag, so a check and
                                    // a save do not block each other.
                                    if (checking_.begin()) spawn([this] { return check(); });
                                })),
            std::move(card));
    });
    return settings_section("Updates",
                            {"Keep the desktop app up to date from a Forgejo repository. Private "
                             "repos require a personal access token with 'read:repository' scope."},
                            load, form_.status(), std::move(body));
}

}  // namespace tessarin::components
