/*
 * Loads and draws the folders of one account. An account change starts two reads side by side: one
 * of the list the back end holds, one that refreshes it from the mail server. The folders
 * themselves reach the drawing through folders_, from which the memo builds the tree and its flat
 * lines; the tasks here set only progress and errors. A failure is counted in retry_ when the
 * later of the first two reads ends, or by try_again for its own run. Render then chooses between
 * spinner, error, empty notice, whole tree and windowed lines.
 */
#include "components/frame/folder_tree.h"

#include <fmt/format.h>

#include <string>
#include <tuple>

#include "components/frame/folder_node.h"
#include "components/frame/tree_node.h"
#include "server_fns/folders.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

FolderTree::FolderTree() : scroll_(find_context<FolderTreeScroll>().value_or(FolderTreeScroll{})) {
    watch([this] { return props().account_id; },
          [this](const std::string& account_id) { start_loading(account_id); });
    // What decides the tree's height; the trees below it then start
    // elsewhere.
    watch(
        [this] {
            return std::tuple(lines().size(), syncing_.get(), loading_.get(),
                              error_.get().has_value(), local_error_.get(), retry_.failures(),
                              retry_.trying());
        },
        [this](const auto&) { scroll_.layout_changed(); });
    // Runs on a layout bump and also when the tree crosses kWindowThreshold. A shorter tree is
    // drawn whole and never uses offset_, so it is not measured.
    watch([this] { return std::pair(scroll_.layout.get(), windowed()); },
          [this](const auto& changed) {
              if (changed.second) spawn(measure_slot_, [this] { return measure_offset(); });
          });
}

// The first call skips the reset, since the members start out with these values.
void FolderTree::start_loading(const std::string& account_id) {
    if (started_) {
        // Another account at this place: start over as for a new tree.
        loading_.set(true);
        error_.set(std::nullopt);
        local_error_.set(std::nullopt);
        syncing_.set(false);
        // Cancelled before the count is cleared; otherwise the former account's try could still
        // report its outcome into the new account's count.
        retry_slot_.cancel();
        retry_.succeeded();
    }
    started_ = true;
    // Set before the reads start: the memo and failing() look folders up under account_, while the
    // tasks keep the id they were given.
    account_.set(account_id);
    spawn(local_slot_, [this, account_id] { return read_local(account_id); });
    spawn(refresh_slot_, [this, account_id] { return refresh(account_id); });
}

// A successful read clears the earlier error. The folders in the answer are not kept here, because
// render takes them from folders_.
void FolderTree::note_local(const FolderList& answer) const {
    local_error_.set(answer ? std::nullopt : std::optional(answer.error()));
}

Task<void> FolderTree::read_local(std::string account_id) const {
    note_local(co_await folders_.read(account_id));
    // Must be cleared before note_outcome, which returns early while it is set; syncing_ in
    // refresh follows the same order.
    loading_.set(false);
    note_outcome();
}

Task<void> FolderTree::refresh(std::string account_id) const {
    syncing_.set(true);
    error_.set(std::nullopt);
    auto refreshed = co_await server_fns::list_folders(account_id);
    if (refreshed) {
        // The refresh's own answer is not used: the local list is the one
        // the rest of the interface sees.
        note_local(co_await folders_.read(account_id));
    } else if (folders_.peek(account_id).empty()) {
        // Kept only when there is nothing to show: if folders are held, a failed refresh leaves
        // them on the screen without a message.
        error_.set(refreshed.error());
    }
    syncing_.set(false);
    note_outcome();
}

// An account that has no folders but whose reads went well is not failing, so it gets the empty
// notice and no retry.
bool FolderTree::failing() const {
    return folders_.peek(account_.peek()).empty() && (local_error_.peek() || error_.peek());
}

// If the local read ends first, syncing_ is still set and nothing is counted; the refresh then
// clears it and counts once. The other order works the same way through loading_.
void FolderTree::note_outcome() const {
    // A try counts its own outcome; the first reads count once both ended.
    if (retry_.trying_now() || loading_.peek() || syncing_.peek()) return;
    if (failing()) retry_.failed();
}

// Started by retry_now_ once retry_.begin() agrees. The note_outcome calls inside both reads stay
// quiet during a try, so a try that fails twice still counts as one failure.
Task<void> FolderTree::try_again(std::string account_id) const {
    co_await read_local(account_id);
    co_await refresh(account_id);
    if (failing()) {
        retry_.failed();
    } else {
        retry_.succeeded();
    }
}

Task<void> FolderTree::measure_offset() const {
    // Copied, because a newly mounted spacer may replace top_spacer_ while the calls below are
    // awaited.
    const ElementRef spacer = top_spacer_;
    const ElementRef container = scroll_.scroll.container();
    if (!spacer || !container) co_return;
    // The two positions are asked one after the other; a scroll in between
    // would put the difference off by its distance, so it is read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto before = co_await container.scroll_metrics();
        // Any position that cannot be had ends the measuring, and offset_ keeps its last value.
        if (!before) co_return;
        auto line = co_await spacer.bounding_rect();
        if (!line) co_return;
        auto box = co_await container.bounding_rect();
        if (!box) co_return;
        auto after = co_await container.scroll_metrics();
        if (!after) co_return;
        if (after->scroll_top != before->scroll_top) continue;
        // Screen positions turned into a place in the content: a spacer at y 40 in a container at
        // y 100 scrolled by 300 gives 40 - 100 + 300 = 240.
        offset_.set(line->y - box->y + after->scroll_top);
        co_return;
    }
}

Node FolderTree::render() const {
    const auto& folders = folders_.folders(account_.get());
    if (folders.empty()) {
        if (loading_.get()) {
            return nav({cls("flex-1 overflow-y-auto px-2 py-1")},
                       div({cls("flex flex-col items-center justify-center py-8 text-gray-400")},
                           i({cls("fa-solid fa-spinner fa-spin text-2xl mb-3")}),
                           span({cls("font-bold text-sm")}, "Loading folders…")));
        }
        // Checked ahead of the refresh's error, so when both reads failed the back end's own
        // failure is the one shown.
        if (const auto& local_error = local_error_.get()) {
            return nav(
                {cls("flex-1 overflow-y-auto px-2 py-1"), data("part", "folders-error")},
                div({cls("px-3 py-2 text-sm text-gray-500")},
                    backend_failure_heading(*local_error)),
                div({cls("px-3 py-1 text-xs text-gray-400 break-words")}, local_error->text()),
                div({cls("px-3")}, retry_notice(retry_, retry_now_)));
        }
        const auto& error = error_.get();
        if (!error) {
            return nav({cls("px-2 py-1")},
                       div({cls("px-3 py-2 text-sm text-gray-400")}, "No folders found"));
        }
        if (!backend_answered(*error)) {
            return nav(
                {cls("flex-1 overflow-y-auto px-2 py-1"), data("part", "folders-error")},
                div({cls("px-3 py-2 text-sm text-gray-500")}, backend_failure_heading(*error)),
                div({cls("px-3 py-1 text-xs text-gray-400 break-words")}, error->text()),
                div({cls("px-3")}, retry_notice(retry_, retry_now_)));
        }
        // The back end did answer, so the mail server is at fault; the false passed to
        // retry_notice sets this case apart from the two above.
        return nav(
            {cls("flex-1 overflow-y-auto px-2 py-1"), data("part", "folders-error")},
            div({cls("px-3 py-2 text-sm text-gray-500")}, "Could not connect to mail server"),
            div({cls("px-3 py-1 text-xs text-gray-400")},
                "Check your IMAP settings in account configuration"),
            div({cls("px-3")}, retry_notice(retry_, retry_now_, false)));
    }
    std::optional<Node> indicator;
    if (syncing_.get()) {
        indicator = div({cls("flex items-center gap-1.5 px-3 py-1 text-xs text-gray-400")},
                        i({cls("fa-solid fa-arrows-rotate fa-spin")}), span("Syncing folders…"));
    }
    const SharedFolderTree& top = tree();
    const auto& account_id = props().account_id;
    if (windowed()) {
        const auto& all = lines();
        auto lines =
            windowed_rows(all.size(), scroll_.scroll,
                          [&](std::size_t k) {
                              return folder_tree_line(account_id, *all[k].node, all[k].depth)
                                  .keyed(fmt::format("{}", k));
                          },
                          {.row_height = kFolderLineHeight,
                           .offset = offset_.get(),
                           .top_spacer_mounted = [this](const ElementRef& spacer) {
                               // The offset can first be measured here, as it is taken from the
                               // spacer's position.
                               top_spacer_ = spacer;
                               spawn(measure_slot_, [this] { return measure_offset(); });
                           }});
        return nav({cls("flex-1 overflow-y-auto px-2 py-1")}, std::move(indicator),
                   std::move(lines));
    }
    std::vector<Node> nodes;
    // Each node's pointer shares ownership of the whole tree, so a FolderNode still holding an old
    // node keeps that tree alive after the memo has built a new one.
    for (const auto& node : *top) {
        // Names are unique on a level; keyed, the nodes keep their place
        // when the indicator above them comes and goes.
        nodes.push_back(component<FolderNode>({.account_id = account_id,
                                               .node = std::shared_ptr<const TreeNode>(top, &node),
                                               .depth = 0})
                            .keyed(node.name));
    }
    return nav({cls("flex-1 overflow-y-auto px-2 py-1")}, std::move(indicator), std::move(nodes));
}

}  // namespace tessarin::components
