#pragma once

#include "components/shared_values.h"
#include "ui/component.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace tessarin::components {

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

private:
    ui::Task<void> load_split_pane_mode() const;

    SplitPaneMode split_pane_mode_{std::string("off")};
    AccountsRefresh accounts_refresh_{0};
    SidebarWidth sidebar_width_{256.0};
    ui::Signal<bool> dragging_{false};
};

}  // namespace tessarin::components
