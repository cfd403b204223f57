#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/common/folder_lists.h"
#include "components/common/retry.h"
#include "components/common/windowed_rows.h"
#include "components/frame/folder_node.h"
#include "components/frame/tree_node.h"
#include "models/folder.h"
#include "models/server_call_error.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/memo.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct FolderTreeProps {
    std::string account_id;

    bool operator==(const FolderTreeProps&) const = default;
};

// A folder line's height in CSS pixels: the text-sm line (20) and py-1.5
// above and below (2 x 6). Links and grouping names alike; the names are
// truncated, never wrapped.
inline constexpr double kFolderLineHeight = 32;

// The sidebar's scroll container, which holds the trees of every account:
// where it stands, and a count bumped whenever something in it may have
// changed height, so that each long tree measures again where its lines
// start. A tree outside a sidebar windows against a container of its own
// that never scrolls.
struct FolderTreeScroll {
    ListScroll scroll;
    ui::Signal<std::uint64_t> layout{0};

    void layout_changed() const { layout.set(layout.peek() + 1); }
};

// The folders of one account, always fully expanded, as the account's
// FolderListOwner holds them. It shows what the back end already holds at
// once and meanwhile refreshes the list from the mail server ("Syncing
// folders…"). While it has no folders to show because a
// read failed, it says why and tries again (by itself when the back end gave
// no answer or could not give its own list; on request when the mail server
// refused the refresh). A tree of more than kWindowThreshold lines
// draws only the lines near the sidebar's viewport, between spacers that
// stand for the others.
class FolderTree : public ui::Component<FolderTreeProps> {
public:
    FolderTree();
    ui::Node render() const override;

private:
    void start_loading(const std::string& account_id);
    ui::Task<void> read_local(std::string account_id) const;
    ui::Task<void> refresh(std::string account_id) const;
    // Both reads again, one after the other, while the tree shows a failure.
    ui::Task<void> try_again(std::string account_id) const;
    // Counts a failure once both first reads have ended.
    void note_outcome() const;
    bool failing() const;
    // Notes how a read of the back end's own list went.
    void note_local(const FolderList& answer) const;

    // The tree drawn from the account's folders and its lines, built again
    // only when they change.
    struct Drawn {
        SharedFolderTree tree;
        std::vector<FolderLine> lines;
    };
    const SharedFolderTree& tree() const { return drawn_.get().tree; }
    const std::vector<FolderLine>& lines() const { return drawn_.get().lines; }
    bool windowed() const { return lines().size() > kWindowThreshold; }
    // Where the first line starts within the scroll container's content.
    ui::Task<void> measure_offset() const;

    FolderListOwner folders_ = find_context<FolderListOwner>().value_or(FolderListOwner{});
    // The account shown: the tree follows its folders.
    ui::Signal<std::string> account_{props().account_id};
    ui::Memo<Drawn> drawn_{[this] {
        SharedFolderTree tree =
            share_folder_tree(build_folder_tree(folders_.folders(account_.get())));
        std::vector<FolderLine> lines = folder_lines(*tree);
        return Drawn{std::move(tree), std::move(lines)};
    }};
    FolderTreeScroll scroll_;
    ui::Signal<double> offset_{0.0};
    mutable ui::ElementRef top_spacer_;
    ui::TaskSlot measure_slot_;
    ui::Signal<bool> loading_{true};
    ui::Signal<std::optional<models::ServerCallError>> error_;
    // Why the back end's own folder list could not be read.
    ui::Signal<std::optional<models::ServerCallError>> local_error_;
    ui::Signal<bool> syncing_{false};
    // The loads of the account shown; loading another account cancels
    // them, so one account's folders never appear under another.
    ui::TaskSlot local_slot_;
    ui::TaskSlot refresh_slot_;
    RetryState retry_;
    ui::TaskSlot retry_slot_;
    ui::Callback<> retry_now_ = [this] {
        if (!retry_.begin()) return;
        spawn(retry_slot_, [this, account = props().account_id] { return try_again(account); });
    };
    bool started_ = false;
};

}  // namespace tessarin::components
