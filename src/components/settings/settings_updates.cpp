#include "components/settings/settings_updates.h"

#include <fmt/format.h>

#include <charconv>

#include "components/settings/settings_field.h"
#include "components/settings/settings_status.h"
#include "components/settings/update_check_result_card.h"
#include "server_fns/updates.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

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
    std::string normalized = negative ? "-" + std::string(digits) : std::string(digits);
    std::int32_t out = 0;
    auto [end, ec] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), out);
    if (ec != std::errc() || end != normalized.data() + normalized.size()) return kDefault;
    return out;
}

UpdateSettingsSection::UpdateSettingsSection()
    : set_base_url_([this](std::string v) { base_url_.set(std::move(v)); }),
      set_token_([this](std::string v) { token_.set(std::move(v)); }),
      set_interval_([this](std::string v) { check_interval_text_.set(std::move(v)); }),
      on_install_([this] {
          if (installing_.begin()) spawn([this] { return install(); });
      }) {}

void UpdateSettingsSection::mounted() {
    spawn([this] { return load(); });
}

Task<void> UpdateSettingsSection::load() const {
    auto settings = co_await server_fns::get_update_settings();
    if (settings) {
        enabled_.set(settings->enabled);
        auto_apply_.set(settings->auto_apply);
        base_url_.set(settings->base_url);
        train_.set(settings->train);
        token_.set(settings->token);
        check_interval_text_.set(fmt::format("{}", settings->check_interval_hours));
        last_checked_at_.set(settings->last_checked_at);
        load_.succeeded();
    } else {
        settings_load_done(load_, settings.error());
    }
}

Task<void> UpdateSettingsSection::save() const {
    status_.set(std::nullopt);
    models::UpdateSettings settings{
        .enabled = enabled_.peek(),
        .auto_apply = auto_apply_.peek(),
        .base_url = base_url_.peek(),
        .train = train_.peek(),
        .token = token_.peek(),
        .check_interval_hours = parse_check_interval(check_interval_text_.peek()),
        .last_checked_at = last_checked_at_.peek(),
    };
    auto saved = co_await server_fns::save_update_settings(settings);
    status_.set(settings_save_status(saved, "Update settings saved."));
    if (saved) {
        if (auto reloaded = co_await server_fns::get_update_settings(); reloaded) {
            token_.set(reloaded->token);
        }
    }
    saving_.end();
}

Task<void> UpdateSettingsSection::check() const {
    status_.set(std::nullopt);
    auto result = co_await server_fns::check_for_updates();
    if (result) {
        last_checked_at_.set(result->checked_at);
        check_result_.set(std::move(*result));
    } else {
        status_.set(SettingsStatus{fmt::format("Check failed: {}", result.error().text()), false});
    }
    checking_.end();
}

Task<void> UpdateSettingsSection::install() const {
    status_.set(std::nullopt);
    auto installed = co_await server_fns::apply_update();
    if (installed) {
        status_.set(SettingsStatus{
            fmt::format("Installed {}. Restart the app to run the new version.", *installed),
            true});
        check_result_.set(std::nullopt);
    } else {
        status_.set(
            SettingsStatus{fmt::format("Apply failed: {}", installed.error().text()), false});
    }
    installing_.end();
}

namespace {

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
    const ui::LoadStatus& load = load_.get();
    auto placeholder = settings_load_placeholder(load, [this] {
        status_.set(std::nullopt);
        load_.restart();
        spawn([this] { return this->load(); });
    });
    Node body;
    if (placeholder) {
        body = std::move(*placeholder);
    } else {
        const std::string& train = train_.get();
        const bool saving = saving_.get();
        const bool checking = checking_.get();
        Node last_checked;
        if (const auto& at = last_checked_at_.get()) {
            last_checked =
                div({cls("text-xs text-gray-400")}, fmt::format("Last checked: {}", *at));
        }
        Node card;
        if (const auto& result = check_result_.get()) {
            card = component<UpdateCheckResultCard>(
                {.result = *result, .installing = installing_.get(), .on_install = on_install_});
        }
        body = div(
            {cls("space-y-4 p-4 border border-gray-200 rounded-lg")},
            checkbox_row("updates-enabled", enabled_.get(), "Check for updates automatically",
                         [this](bool on) { enabled_.set(on); }),
            checkbox_row("updates-auto-apply", auto_apply_.get(),
                         "Download and install new versions automatically (otherwise prompt)",
                         [this](bool on) { auto_apply_.set(on); }),
            div(label({cls("block text-xs font-medium text-gray-600 mb-1")}, "Release train"),
                select({cls("px-3 py-1.5 text-sm border border-gray-300 rounded-lg"), value(train),
                        on_change([this](const Event& e) { train_.set(e.value); })},
                       option({option_value("release"), selected(train == "release")},
                              "Release (stable tagged versions)"),
                       option({option_value("latest"), selected(train == "latest")},
                              "Latest (most recent main build)"))),
            component<SettingsField>({.label = "Repository URL",
                                      .value = base_url_.get(),
                                      .oninput = set_base_url_,
                                      .placeholder = std::string(kDefaultUpdateRepository),
                                      .is_secret = false}),
            component<SettingsField>(
                {.label = "Personal access token (optional — required for private repos)",
                 .value = token_.get(),
                 .oninput = set_token_,
                 .placeholder = "Enter new token to change",
                 .is_secret = true}),
            component<SettingsField>({.label = "Check interval (hours)",
                                      .value = check_interval_text_.get(),
                                      .oninput = set_interval_,
                                      .placeholder = "24",
                                      .is_secret = false}),
            std::move(last_checked),
            div({cls("flex flex-wrap items-center gap-3 pt-2")},
                button({cls("px-4 py-2 text-sm bg-blue-600 text-white rounded-lg "
                            "hover:bg-blue-700 transition-colors disabled:opacity-50"),
                        disabled(saving), on_click([this] {
                            if (saving_.begin()) spawn([this] { return save(); });
                        })},
                       saving ? "Saving..." : "Save"),
                button({cls("px-4 py-2 text-sm bg-gray-100 text-gray-800 rounded-lg "
                            "hover:bg-gray-200 transition-colors disabled:opacity-50"),
                        disabled(checking), on_click([this] {
                            if (checking_.begin()) spawn([this] { return check(); });
                        })},
                       checking ? "Checking..." : "Check for updates")),
            std::move(card));
    }
    return settings_section("Updates",
                            {"Keep the desktop app up to date from a Forgejo repository. Private "
                             "repos require a personal access token with 'read:repository' scope."},
                            load, status_.get(), std::move(body));
}

}  // namespace tessarin::components
