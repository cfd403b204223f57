/*
 * Holds the folder list of each account in a map behind a shared pointer, so copies of an owner
 * see the same lists. Only read() stores a list, and setting the signal passes it on to
 * subscribers.
 */
#include "components/common/folder_lists.h"

#include "server_fns/folders.h"

namespace tessarin::components {

const ui::Signal<std::vector<models::Folder>>& FolderListOwner::list(
    const std::string& account_id) const {
    // Looking up an unknown account creates an empty entry, so a render can subscribe before the
    // first read answers. Map entries do not move when others are added, which keeps the returned
    // reference valid.
    return (*held_)[account_id].folders;
}

const std::vector<models::Folder>& FolderListOwner::folders(const std::string& account_id) const {
    return list(account_id).get();
}

const std::vector<models::Folder>& FolderListOwner::peek(const std::string& account_id) const {
    return list(account_id).peek();
}

bool FolderListOwner::known(const std::string& account_id) const {
    return (*held_)[account_id].known;
}

ui::Task<FolderList> FolderListOwner::read(std::string account_id) const {
    auto answer = co_await server_fns::list_folders_local(account_id);
    if (answer) {
        Held& held = (*held_)[account_id];
        held.folders.set(*answer);
        held.known = true;
    }
    co_return answer;
}

ui::Task<FolderList> FolderListOwner::current(std::string account_id) const {
    // The flag, not the list's size, decides: an account read as having no folders is not read
    // again.
    if (known(account_id)) co_return peek(account_id);
    co_return co_await read(std::move(account_id));
}

}  // namespace tessarin::components
