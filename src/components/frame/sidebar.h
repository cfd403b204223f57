#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/retry.h"
#include "components/common/shared_values.h"
#include "components/frame/block_window.h"
#include "components/frame/folder_tree.h"
#include "components/frame/layout.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/component.h"
#include "ui/engine/server_data.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// More accounts than this and the sidebar windows its sections; a handful
// of accounts keeps every section in the page.
inline constexpr std::size_t kAccountWindowThreshold = 50;
// The height assumed for a section before any was measured: a name line and
// a short tree.
inline constexpr double kAccountSectionEstimate = 200;
// Pixels beyond each edge of the viewport whose sections are kept as well.
inline constexpr double kAccountOverscan = 400;

// The left column: title, "Compose" (only with an account), one section per
// account with its folder tree, and the links to add an account and to the
// settings. The title and the links are there from the start, so Settings
// can be reached while the back end has not answered yet.
class Sidebar : public ui::Component<> {
public:
    ui::Node render() const override;
};

// The sidebar's middle: "Compose" and the accounts. The account list is read
// again whenever accounts_refresh is raised; until the answer is there this
// part shows nothing. A failed read says so with the error, in place of the
// accounts, and is tried again while it fails. Past
// kAccountWindowThreshold accounts only the sections near the viewport are
// in the page (and load their folders), between two spacers as tall as the
// sections they stand for.
class SidebarAccounts : public ui::Component<> {
public:
    using Accounts = AccountList;

    SidebarAccounts();
    ui::Node render() const override;

private:
    AccountListOwner owner_;
    Retried<Accounts> retried_;
    ui::ServerData<Accounts> accounts_;
    ui::Callback<> try_again_;
    // The middle area scrolls every account's tree together.
    FolderTreeScroll tree_scroll_;
    ui::TaskSlot measure_slot_;

    // The windowed list: each section's height (with the separator above
    // it) as last measured, the mounted sections by position, and a count
    // bumped when a measurement changed a height.
    std::vector<ui::Node> windowed_sections(const std::vector<models::Account>& accounts) const;
    ui::Task<void> measure_sections() const;
    void measure_sections_soon() const;
    mutable BlockHeights heights_{kAccountSectionEstimate};
    ui::Signal<std::uint64_t> heights_version_{0};
    mutable std::map<std::size_t, ui::ElementRef> mounted_;
    ui::TaskSlot sections_slot_;
};

}  // namespace tessarin::components
