#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "components/common/busy_action.h"
#include "components/common/folder_lists.h"
#include "components/email_list/email_list_store.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

inline constexpr std::uint32_t kEmailsPerPage = 50;

// Where a folder view's rows come from: the folder's pages in the list's
// sort, the whole folder for a search or for the End key, and the folder's
// synchronisation with its mail server. Each read lands in the list's store;
// the page decides which one runs, and each keeps only its newest task.
class FolderRows {
public:
    FolderRows(const EmailListStore& list, FolderListOwner folders)
        : list_(list), folders_(std::move(folders)) {}

    // A folder opened: nothing of the one before stands, the first page is to come.
    void opened() const;

    // The first page, and then the folder's count.
    ui::Task<void> first_page(std::string account, std::int64_t folder, std::string key,
                              bool asc) const;
    ui::Task<void> page(std::string account, std::int64_t folder, std::uint32_t page,
                        std::string key, bool asc) const;
    ui::Task<void> all_for_search(std::string account, std::int64_t folder) const;
    // The whole folder in the sort given, its last row selected; that row's
    // id, none when nothing changed or the folder is empty.
    ui::Task<std::optional<std::int64_t>> all_for_end(std::string account, std::int64_t folder,
                                                      std::string key, bool asc) const;
    // Asks the back end to synchronise the folder, then reads its rows again:
    // the page shown for a `manual` one, else the first page.
    ui::Task<void> synchronise(std::string account, std::int64_t folder, bool manual) const;

    BusyAction syncing;
    ui::Signal<std::string> sync_status{std::string()};

private:
    const EmailListStore& list_;
    FolderListOwner folders_;
};

}  // namespace tessarin::components
