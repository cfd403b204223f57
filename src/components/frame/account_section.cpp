#include "components/frame/account_section.h"

#include <fmt/format.h>

#include <cstdint>

#include "async/sleep.h"
#include "components/common/still_waiting.h"
#include "components/frame/folder_tree.h"
#include "server_fns/folders.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

AccountSection::AccountSection() {
    // The status line moves the trees below it.
    watch([this] { return status_.get().has_value(); },
          [this](bool) {
              if (tree_scroll_) tree_scroll_->layout_changed();
          });
}

void AccountSection::props_changed(const AccountSectionProps& previous) {
    if (previous.account_id == props().account_id) return;
    for (const auto& slot : sync_slots_) slot.cancel();
    sync_slots_.clear();
    syncing_.end();
    status_.set(std::nullopt);
}

Task<void> AccountSection::sync_all() const {
    const std::string account_id = props().account_id;
    status_.set(SyncStatus{"Syncing..."});

    auto folders = co_await server_fns::sync_all_folders(account_id);
    if (folders) {
        // Summed wider than the 32-bit counts so that a large total cannot
        // come out negative.
        std::int64_t emails = 0;
        for (const auto& folder : *folders) emails += folder.total_count;
        status_.set(
            SyncStatus{fmt::format("Synced {} folders, {} emails", folders->size(), emails)});
    } else {
        status_.set(SyncStatus{fmt::format("Error: {}", folders.error().text()), true});
    }
    syncing_.end();

    // Each sync clears the status 4 s after its own end, also when a later
    // sync is showing it by then.
    co_await async::sleep_for(kStatusShown);
    status_.set(std::nullopt);
}

Node AccountSection::render() const {
    const bool syncing = syncing_.get();
    const auto& status = status_.get();
    std::optional<Node> status_line;
    if (status) {
        status_line = div(
            {cls(status->failed ? "mx-4 mb-1 px-2 py-1 text-xs text-red-600 bg-red-50 rounded "
                                  "break-words"
                                : "mx-4 mb-1 px-2 py-1 text-xs text-blue-600 bg-blue-50 rounded"),
             data("part", "sync-status")},
            status->text,
            // A sync may take minutes; the call waits for it, and this says so.
            syncing ? component<StillWaiting>({.text = "Still waiting for the mail back end..."})
                    : none());
    }
    return div(
        {cls("py-2"), data("part", "account")},
        div({cls("flex items-center justify-between px-4 py-1.5")},
            span({cls("text-xs font-semibold text-gray-500 uppercase tracking-wider truncate"),
                  data("part", "account-name"), attr("dir", "auto")},
                 props().account_name),
            button({cls("text-xs text-gray-400 hover:text-blue-600 transition-colors "
                        "disabled:opacity-50"),
                    disabled(syncing), title("Sync all folders"), on_click([this] {
                        if (!syncing_.begin()) return;
                        std::erase_if(sync_slots_, [](const TaskSlot& s) { return !s.running(); });
                        spawn(sync_slots_.emplace_back(), [this] { return sync_all(); });
                    })},
                   syncing ? span({cls("inline-block animate-spin")}, "↻") : text("↻ Sync All"))),
        // The status line keeps its place while hidden, so the tree after it
        // is never built anew (nor reloads its folders) as it comes and goes.
        std::move(status_line), component<FolderTree>({.account_id = props().account_id}));
}

}  // namespace tessarin::components
