#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/folder.h"
#include "server_fns/call.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

using FolderList = server_fns::Result<std::vector<models::Folder>>;

// The one owner of each account's folders as the back end keeps them, which
// Layout provides to everything below it: the sidebar's trees draw from it
// and the pages take a folder's total or the choices of a folder from it.
// read() is the way in for every part that needs the back end's own list
// (list_folders_local), and each answer it gets becomes the account's list
// for all of them: a page that synchronised a folder and read the list
// again updates the sidebar's counts as well. A failed read leaves the
// list as it was.
class FolderListOwner {
public:
    // The account's list as last read; empty until a read answered.
    // folders() subscribes a render or watcher.
    const std::vector<models::Folder>& folders(const std::string& account_id) const;
    const std::vector<models::Folder>& peek(const std::string& account_id) const;
    // Whether any read of the account has answered yet.
    bool known(const std::string& account_id) const;

    // Reads the back end's list now. A part that acts on the answer reads
    // here rather than take the held list: the move menu (whose failure the
    // user must see), and a sync, which needs the folder's path as the back
    // end has it right before it synchronises and reads the list again after.
    ui::Task<FolderList> read(std::string account_id) const;
    // The held list when a read has answered, else a read.
    ui::Task<FolderList> current(std::string account_id) const;

private:
    const ui::Signal<std::vector<models::Folder>>& list(const std::string& account_id) const;

    struct Held {
        ui::Signal<std::vector<models::Folder>> folders;
        bool known = false;
    };
    std::shared_ptr<std::map<std::string, Held>> held_ =
        std::make_shared<std::map<std::string, Held>>();
};

}  // namespace tessarin::components
