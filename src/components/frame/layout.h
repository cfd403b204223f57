#pragma once

#include <chrono>
#include <optional>

#include "components/common/account_list.h"
#include "components/common/folder_lists.h"
#include "components/common/shared_values.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The frame around every page: the sidebar in a column that the user
// resizes by dragging the handle beside it, and the page of the current
// route. It stays mounted across all navigation, and so do the values it
// shares (split_pane_mode, accounts_refresh, sidebar_width) and the owners
// of the account list and of each account's folders.
class Layout : public ui::Component<> {
public:
    static constexpr double kMinSidebarWidth = 180;
    static constexpr double kMaxSidebarWidth = 500;

    Layout();
    void mounted() override;
    ui::Node render() const override;

private:
    ui::Task<void> load_split_pane_mode() const;
    ui::Task<void> note_wait() const;

    SplitPaneMode split_pane_mode_;
    SidebarWidth sidebar_width_;
    ui::Signal<bool> dragging_{false};
    ui::Callback<> press_divider_ = [d = dragging_] { d.set(true); };
    BackendReads reads_;
    AccountListOwner accounts_{AccountsRefresh(), reads_};
    FolderListOwner folders_;
    std::optional<ListenerState> listener_ = find_context<ListenerState>();
    ui::Signal<bool> waiting_{false};
    ui::TaskSlot wait_slot_;
};

}  // namespace tessarin::components
