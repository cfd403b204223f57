/*
 * Reads a folder's messages from the back end and writes them into the list's store. The store can
 * change while a read waits, so the readers look at search_loaded afterwards and drop rows that no
 * longer suit: a page once a search holds the whole folder, the whole folder once the search has
 * ended. opened() has to run before the first read, since it clears the rows, count and selection.
 * Arguments are taken by value because a coroutine can outlive the call that started it.
 */
#include "components/folder_view/folder_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "components/folder_view/email_sort.h"
#include "server_fns/emails.h"
#include "server_fns/folders.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// The pointer leads into `folders`, so it is good only while that vector lives unchanged.
const models::Folder* find_folder(const std::vector<models::Folder>& folders, std::int64_t id) {
    auto it = std::find_if(folders.begin(), folders.end(),
                           [id](const models::Folder& f) { return f.id == id; });
    return it == folders.end() ? nullptr : &*it;
}

}  // namespace

void FolderRows::opened() const {
    list_.set_rows({});
    list_.rows_load.succeeded();
    list_.paging.whole_folder.set(false);
    // The previous folder's count would stand beside this folder's rows
    // until (or, when the back end is away, instead of) its own.
    list_.paging.total.set(0);
    list_.selection.selected.set(std::nullopt);
    list_.from_first_page();
    list_.paging.search_loaded.set(false);
    list_.scroll.reset();
}

// The count comes from the folder list, not from the page, and is read even when the page failed.
// If that list cannot be read or lacks the folder, the 0 set by opened() stays.
Task<void> FolderRows::first_page(std::string account, std::int64_t f, std::string key,
                                  bool asc) const {
    auto rows = co_await server_fns::list_emails(account, f, 1, kEmailsPerPage, key, asc);
    // A search that started meanwhile holds the whole folder; a page would cut it short.
    if (rows && !list_.paging.search_loaded.peek()) {
        list_.take_page(std::move(*rows), kEmailsPerPage);
    } else if (!rows) {
        list_.rows_load.failed(fmt::format("Could not load emails: {}", rows.error().text()));
    }
    auto folders = co_await folders_.read(account);
    if (folders) {
        if (const auto* found = find_folder(*folders, f))
            list_.paging.total.set(found->total_count);
    }
}

Task<void> FolderRows::page(std::string account, std::int64_t f, std::uint32_t page,
                            std::string key, bool asc) const {
    auto rows = co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
    if (!rows) {
        list_.rows_load.failed(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    if (list_.paging.search_loaded.peek()) co_return;
    list_.take_page(std::move(*rows), kEmailsPerPage);
    list_.scroll.reset();
}

Task<void> FolderRows::all_for_search(std::string account, std::int64_t f) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows) {
        list_.rows_load.failed(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    // The search ended while the folder was being read: a page is due instead, and these rows
    // would take its place.
    if (!list_.paging.search_loaded.peek()) co_return;
    list_.take_rows(std::move(*rows));
    list_.scroll.reset();
}

Task<std::optional<std::int64_t>> FolderRows::all_for_end(std::string account, std::int64_t f,
                                                          std::string key, bool asc) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows || list_.paging.search_loaded.peek()) co_return std::nullopt;
    list_.paging.has_more.set(false);
    // list_all_emails is given no sort, so the rows are put in order here before the last one is
    // picked.
    sort_emails(*rows, key, asc);
    list_.rows_load.succeeded();
    list_.paging.whole_folder.set(true);
    if (rows->empty()) {
        list_.set_rows({});
        co_return std::nullopt;
    }
    // Taken before the vector is moved into the store.
    const std::int64_t last = rows->back().id;
    list_.set_rows(std::move(*rows));
    list_.selection.selected.set(last);
    co_return last;
}

Task<void> FolderRows::synchronise(std::string account, std::int64_t f, bool manual) const {
    // The automatic synchronisation starts whether or not one runs.
    syncing.force();
    sync_status.set("Syncing...");
    auto folders = co_await folders_.read(account);
    const models::Folder* found = folders ? find_folder(*folders, f) : nullptr;
    if (found != nullptr) {
        const std::string path = found->path;
        (void)co_await server_fns::sync_folder(account, path);
        // Sort, search state and page are read only now, after the waits, so the rows fit what the
        // user has chosen meanwhile.
        const std::string key = list_.sort.key.peek();
        const bool asc = list_.sort.ascending.peek();
        if (list_.paging.search_loaded.peek()) {
            // A search holds the whole folder: refresh all of it, not one page.
            auto rows = co_await server_fns::list_all_emails(account, f);
            if (rows && list_.paging.search_loaded.peek()) list_.set_rows(std::move(*rows));
        } else {
            const std::uint32_t page = manual ? list_.paging.page.peek() : 1;
            auto rows =
                co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
            if (rows && !list_.paging.search_loaded.peek()) {
                // The page number changes only once its rows are here; a failed read leaves the
                // pager and the list as they were.
                if (!manual) list_.paging.page.set(1);
                list_.take_page(std::move(*rows), kEmailsPerPage);
            }
        }
        auto again = co_await folders_.read(account);
        if (again) {
            if (const auto* same = find_folder(*again, f))
                list_.paging.total.set(same->total_count);
        }
    }
    // A folder missing from the list skips the work above but still comes here, so the busy state
    // ends.
    sync_status.set("");
    syncing.end();
}

}  // namespace tessarin::components
