#pragma once

#include <chrono>
#include <optional>

#include "components/common/shared_values.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The reads that a part of the window waits for before it shows anything
// (the sidebar's and a page's account list). Layout provides it; a read
// holds a BackendWait while it runs.
struct BackendReads {
    ui::Signal<int> pending{0};
};

class BackendWait {
public:
    explicit BackendWait(const std::optional<BackendReads>& reads);
    ~BackendWait();
    BackendWait(const BackendWait&) = delete;
    BackendWait& operator=(const BackendWait&) = delete;

private:
    std::optional<BackendReads> reads_;
};

// The frame around every page: the sidebar in a column that the user
// resizes by dragging the handle beside it, and the page of the current
// route. It stays mounted across all navigation, and so do the values it
// shares (split_pane_mode, accounts_refresh, sidebar_width).
class Layout : public ui::Component<> {
public:
    static constexpr double kMinSidebarWidth = 180;
    static constexpr double kMaxSidebarWidth = 500;

    Layout();
    void mounted() override;
    ui::Node render() const override;

    // How long a read may go unanswered before the window says it waits.
    static constexpr std::chrono::milliseconds kWaitNotice{3000};

private:
    ui::Task<void> load_split_pane_mode() const;
    ui::Task<void> note_wait() const;

    SplitPaneMode split_pane_mode_;
    AccountsRefresh accounts_refresh_;
    SidebarWidth sidebar_width_;
    ui::Signal<bool> dragging_{false};
    ui::Callback<> press_divider_ = [d = dragging_] { d.set(true); };
    BackendReads reads_;
    ui::Signal<bool> waiting_{false};
    ui::TaskSlot wait_slot_;
};

}  // namespace tessarin::components
