#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "components/common/busy_action.h"
#include "components/frame/folder_tree.h"
#include "ui/engine/component.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct AccountSectionProps {
    std::string account_id;
    std::string account_name;

    bool operator==(const AccountSectionProps&) const = default;
};

// One account in the sidebar: its name, "↻ Sync All" with a status line
// that clears itself 4 s after the sync ended, and its folder tree.
class AccountSection : public ui::Component<AccountSectionProps> {
public:
    AccountSection();
    ui::Node render() const override;
    void props_changed(const AccountSectionProps& previous) override;

private:
    static constexpr std::chrono::milliseconds kStatusShown{4000};

    ui::Task<void> sync_all() const;

    BusyAction syncing_;
    struct SyncStatus {
        std::string text;
        bool failed = false;
        bool operator==(const SyncStatus&) const = default;
    };
    ui::Signal<std::optional<SyncStatus>> status_;
    // Sections are matched to accounts by position, so one instance may be
    // handed another account; a sync of the account it showed before must
    // then leave this one alone. One slot per sync still running or waiting
    // to clear its status (syncs overlap in that wait), all cancelled on a
    // change of account.
    mutable std::vector<ui::TaskSlot> sync_slots_;
    std::optional<FolderTreeScroll> tree_scroll_ = find_context<FolderTreeScroll>();
};

}  // namespace tessarin::components
