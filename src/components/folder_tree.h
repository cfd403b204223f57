#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/tree_node.h"
#include "models/folder.h"
#include "ui/component.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace tessarin::components {

struct FolderTreeProps {
    std::string account_id;

    bool operator==(const FolderTreeProps&) const = default;
};

// The folders of one account, always fully expanded. It shows what the back
// end already holds at once and meanwhile refreshes the list from the mail
// server ("Syncing folders…").
class FolderTree : public ui::Component<FolderTreeProps> {
public:
    FolderTree();
    ui::Node render() const override;

private:
    void start_loading(const std::string& account_id);
    ui::Task<void> read_local(std::string account_id, std::uint64_t generation) const;
    ui::Task<void> refresh(std::string account_id, std::uint64_t generation) const;

    // The tree drawn from folders_, built again only when they change.
    const SharedFolderTree& tree() const;

    ui::Signal<std::vector<models::Folder>> folders_;
    mutable std::vector<models::Folder> tree_source_;
    mutable SharedFolderTree tree_;
    ui::Signal<bool> loading_{true};
    ui::Signal<std::optional<std::string>> error_;
    // Why the back end's own folder list could not be read.
    ui::Signal<std::optional<std::string>> local_error_;
    ui::Signal<bool> syncing_{false};
    // Tasks of an account the tree no longer shows keep running; they
    // compare this with the value they started under and drop their
    // results, so one account's folders never appear under another.
    std::uint64_t generation_ = 0;
};

}  // namespace tessarin::components
