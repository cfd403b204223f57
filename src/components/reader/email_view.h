#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/common/action_error.h"
#include "components/common/email_outcome.h"
#include "components/common/folder_lists.h"
#include "components/reader/attachment_sink.h"
#include "components/reader/message_body.h"
#include "models/attachment.h"
#include "models/email.h"
#include "models/folder.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/load_state.h"
#include "ui/engine/router.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct EmailViewPanelProps {
    std::string account_id;
    std::int64_t email_id = 0;
    // Empty: the panel goes back in the router's history instead.
    ui::Callback<> on_close;
    // Told what a delete, move, flag or "Mark Unread" did once the back end
    // confirmed it (before the panel closes), so a list beside it follows.
    ui::Callback<EmailOutcome> on_outcome;

    bool operator==(const EmailViewPanelProps&) const = default;
};

// One message with its toolbar, headers, attachments and body: a page of
// its own and the reading pane beside a message list.
class EmailViewPanel : public ui::Component<EmailViewPanelProps> {
public:
    EmailViewPanel();
    ~EmailViewPanel() override;
    ui::Node render() const override;
    void props_changed(const EmailViewPanelProps& previous) override;

private:
    void start_load();
    ui::Task<void> load(std::string account_id, std::int64_t email_id);
    void show_body(const models::Email& email);
    ui::Task<void> finish_body(std::optional<std::string> html, std::optional<std::string> text);
    ui::Task<void> toggle_flag(std::int64_t email_id, bool value) const;
    ui::Task<void> mark_unread(std::int64_t email_id) const;
    ui::Task<void> load_folders() const;
    ui::Task<void> move_to(std::int64_t email_id, std::int64_t folder_id,
                           std::string folder_name) const;
    ui::Task<void> remove(std::int64_t email_id) const;
    ui::Task<void> place_move_menu(ui::ElementRef menu, std::string key) const;
    // Shows why an action failed: in the move menu for its own actions,
    // else in the toolbar.
    ui::Task<void> failed(std::string text, bool in_menu) const;
    ui::Task<void> download(std::int64_t attachment_id, std::string name) const;
    void close() const;
    void report(EmailOutcome outcome) const;

    ui::Node toolbar(const models::Email& email) const;
    ui::Node move_menu(const models::Email& email) const;
    ui::Node header_block(const models::Email& email) const;
    ui::Node attachment_row() const;
    ui::Node body(const models::Email& email) const;

    std::optional<ui::Navigator<routes::Route>> nav_ = find_context<ui::Navigator<routes::Route>>();
    std::optional<AttachmentDownloads> downloads_ = find_context<AttachmentDownloads>();

    ui::Signal<std::optional<models::Email>> email_;
    // The body as cleaned and cut once per load, not per render.
    ui::Signal<std::shared_ptr<const BodyPlan>> body_plan_;
    ui::Signal<std::vector<models::AttachmentMeta>> attachments_;
    // The message's own load; the attachments that follow it are not part of it.
    ui::LoadState load_;
    ui::Signal<bool> menu_open_{false};
    ui::Signal<std::vector<models::Folder>> folders_;
    FolderListOwner folder_lists_ = find_context<FolderListOwner>().value_or(FolderListOwner{});
    // Where the move menu stands, measured, when its place below the button
    // would take it out of the window (or out of the pane, which clips it):
    // fixed at `left`, `top` in the window, for the menu element of `key`.
    struct MenuPlace {
        std::string key;
        double left = 0;
        double top = 0;
        std::optional<double> height;  // cut to the room there: it scrolls
        bool fixed = false;            // else it stands below its button, as its classes put it
        bool operator==(const MenuPlace&) const = default;
    };
    ui::Signal<std::optional<MenuPlace>> menu_place_{std::nullopt};
    mutable ui::ElementRef menu_anchor_;
    ui::TaskSlot menu_place_slot_;
    ActionError action_error_;
    mutable bool error_in_menu_ = false;
    // Why the last save of an attachment failed, by attachment id.
    ui::Signal<std::map<std::int64_t, std::string>> save_errors_;
    // A new load cancels the one before and its cleaning, so a slow earlier
    // message never replaces the current one.
    ui::TaskSlot load_slot_;
    ui::TaskSlot body_slot_;
};

}  // namespace tessarin::components
