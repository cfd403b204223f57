#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tessarin::app {

// The document the window's web view loads: the mount point and the bridge
// script; the interface itself arrives as DOM operations. `initial`, when not
// empty, is a bridge message that the page applies as it starts (what the
// interface drew before the page was asked for), so that its first frame
// already shows it. `markup` is the mount point's content that the message
// adopts (BridgeHost::take_initial).
std::string window_index_html(std::string_view initial = {}, std::string_view markup = {});

// The whole interface rendered as one HTML page for `target` (the request's
// path with its query), on the calling thread. Back-end reads that the page
// waits for are answered on this thread; after `limit` the page is written as
// it stands, with the parts still waiting left empty.
std::string render_page(std::string target,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tessarin::app
