/*
 * Draws the frame that holds the sidebar, the divider and the current page, and shares its state
 * with them through contexts provided in the constructor. Pressing the divider sets dragging_,
 * which makes render attach a pointer handler that resizes the sidebar until the button is
 * released. Separately, a watch on the pending back end reads raises a waiting notice once they
 * have lasted for kWaitNotice.
 */
#include "components/frame/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "async/sleep.h"
#include "components/common/split_pane.h"
#include "components/common/still_waiting.h"
#include "components/frame/sidebar.h"
#include "routes/route.h"
#include "server_fns/app_settings.h"
#include "server_fns/server_url.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// Used only in the notice texts below; changing it does not move the listener.
constexpr const char* kListenerAddress = "127.0.0.1:8080";

// The sidebar starts at the window's left edge, so the pointer's x is the width wanted: 120 gives
// 180, 640 gives 500. NaN needs its own test, because its comparisons are false and it would pass
// through both max and min.
double clamp_width(double client_x) {
    if (std::isnan(client_x)) return Layout::kMinSidebarWidth;
    return std::min(std::max(client_x, Layout::kMinSidebarWidth), Layout::kMaxSidebarWidth);
}

}  // namespace

Layout::Layout() {
    provide_context(split_pane_mode_);
    provide_context(sidebar_width_);
    provide_context(accounts_);
    provide_context(folders_);
    watch([this] { return reads_.pending.get() > 0; },
          [this](bool pending) {
              if (pending) {
                  // A wait already running, or a notice already up, is left alone; starting again
                  // would put the notice off.
                  if (!wait_slot_.running() && !waiting_.peek()) {
                      spawn(wait_slot_, [this] { return note_wait(); });
                  }
              } else {
                  // Cancelled first, so that a wait still sleeping cannot raise the notice after
                  // it was taken down.
                  wait_slot_.cancel();
                  waiting_.set(false);
              }
          });
}

Task<void> Layout::note_wait() const {
    co_await async::sleep_for(kWaitNotice);
    // Asked again after the sleep, as the reads may have ended meanwhile.
    if (reads_.pending.peek() > 0) waiting_.set(true);
}

void Layout::mounted() {
    spawn([this] { return load_split_pane_mode(); });
}

Task<void> Layout::load_split_pane_mode() const {
    // Taken before the request goes out, so that stored() is given the moment the read began and
    // not the moment its answer came.
    const auto since = split_pane_mode_.read_started();
    auto mode = co_await server_fns::get_split_pane_mode();
    // An unreachable back end leaves the default; nobody is told.
    if (!mode) co_return;
    split_pane_mode_.stored(since, std::move(*mode));
}

Node Layout::render() const {
    // Read through get(), so a press or release draws the frame again and adds or drops the move
    // handler. The release is caught on the whole frame, since the pointer may have left the
    // divider by then.
    const bool dragging = dragging_.get();
    std::vector<Item> frame{
        cls(dragging ? "flex h-screen bg-gray-100 dragging" : "flex h-screen bg-gray-100"),
        data("part", "frame"), on_mouseup([this] { dragging_.set(false); })};
    // Pointer moves cross to C++ only while a drag runs, at most once a frame.
    if (dragging) {
        frame.push_back(
            on_mousemove([this](const Event& e) { sidebar_width_.resize(clamp_width(e.client_x)); },
                         {.coalesce = true}));
    }
    Node listener_notice;
    // Without a ListenerState in context, or without a failure in it, the notice stays an empty
    // node.
    if (listener_) {
        if (const auto& failure = listener_->failure.get()) {
            listener_notice = div(
                {cls("px-4 py-2 text-sm text-amber-600 bg-gray-50 border-b border-gray-200 "
                     "break-words"),
                 data("part", "listener-failure")},
                failure->address_in_use
                    ? fmt::format("Another copy of Tessarin holds the sign-in listener ({}): "
                                  "sign-ins with Google or Microsoft work only in that copy.",
                                  kListenerAddress)
                    : fmt::format("The sign-in listener ({}) could not start: {}. Sign-ins with "
                                  "Google or Microsoft cannot complete in this window.",
                                  kListenerAddress, failure->error));
        }
    }
    // The 180px and 500px in the column's style repeat kMinSidebarWidth and kMaxSidebarWidth;
    // change them together, or the drawn width and the stored one part ways.
    return div(
        std::move(frame),
        div({cls("flex flex-col overflow-hidden flex-shrink-0"), data("part", "sidebar-column"),
             style(fmt::format("width: {}px; min-width: 180px; max-width: 500px;",
                               sidebar_width_.width()))},
            component<Sidebar>()),
        component<SplitDivider>(
            {.side_by_side = true, .active = dragging, .on_press = press_divider_}),
        main_({cls("flex-1 flex flex-col overflow-hidden")}, std::move(listener_notice),
              // Above the page, which may show nothing until the answer.
              waiting_.get() ? div({cls("flex items-center gap-2 px-4 py-2 text-sm text-gray-600 "
                                        "bg-gray-50 border-b border-gray-200 break-words")},
                                   i({cls("fa-solid fa-spinner fa-spin")}),
                                   span(fmt::format("Waiting for the mail back end at {}...",
                                                    server_fns::server_url())))
                             : none(),
              outlet<routes::Route>()));
}

}  // namespace tessarin::components
