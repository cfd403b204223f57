/*
 * Renders a component tree to a complete HTML page without a browser. Each batch from the Root is
 * applied to an in-memory DOM, and requests that only a web view could answer are resolved with an
 * error at once. An optional run loop then drives the work until no server fetch or flush is left.
 * Finally the head, the mount point and the collected server data are joined into one page, the
 * data as base64 strings in a JSON script element.
 */
#include "ui/hosts/string_host.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "ui/engine/root.h"
#include "ui/hosts/memory_dom.h"

namespace tessarin::ui {

namespace {

// Turns each three bytes into four characters of six bits, and pads the last group with "=". The
// reserve rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over: its 8 bits fill two characters, the second padded with zero bits. The
    // byte 0xFF becomes "/w==".
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace

StringHost::StringHost(async::Executor& executor, RunLoop run_loop)
    : executor_(executor), run_loop_(std::move(run_loop)) {}

std::string StringHost::render_node(std::string path, Node node) {
    async::Executor::Scope scope(&executor_);
    MemoryDom dom;
    Root* root_ptr = nullptr;
    // The callback refers to dom and root_ptr, so both are declared first and outlive the Root. It
    // needs the pointer because the Root it answers to does not exist yet when the callback is
    // made.
    auto root = std::make_unique<Root>(
        executor_,
        [&dom, &root_ptr](Batch batch) {
            dom.apply(batch);
            for (const Op& o : batch) {
                if (const auto* s = std::get_if<op::Script>(&o); s != nullptr && s->eval_id != 0) {
                    root_ptr->resolve_script(
                        s->eval_id, std::unexpected(std::string("no web view on the server")));
                } else if (const auto* q = std::get_if<op::RectQuery>(&o)) {
                    root_ptr->resolve_rect(
                        q->query_id, std::unexpected(std::string("no web view on the server")));
                } else if (const auto* g = std::get_if<op::ScrollQuery>(&o)) {
                    root_ptr->resolve_scroll(
                        g->query_id, std::unexpected(std::string("no web view on the server")));
                }
            }
        },
        RootOptions{std::move(path)});
    // Has to be set before mounting, since a batch may hold a query that is answered through it.
    root_ptr = root.get();
    root->mount_node(std::move(node));
    // Both conditions count: a finished fetch can leave a flush waiting, and its batch must reach
    // the DOM before the page is written.
    if (run_loop_) {
        run_loop_(
            [&root] { return root->pending_server_fetches() == 0 && !root->flush_scheduled(); });
    }

    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
    // Only the head's children are taken, as its own tags are written here; the mount point below
    // is written with its own tag.
    html += dom.head().inner_html();
    html += "</head><body>";
    // The message body's styles stay in its shadow root, as in the window.
    html += dom.mount().page_html();
    const auto& slots = root->server_data().slots();
    if (!slots.empty()) {
        nlohmann::json list = nlohmann::json::array();
        // Base64 text has no "<", so no slot can end the script element early.
        for (const auto& bytes : slots) list.push_back(base64(bytes));
        html += "<script id=\"tessarin-server-data\" type=\"application/json\">";
        html += list.dump();
        html += "</script>";
    }
    html += "</body></html>";
    root.reset();
    return html;
}

}  // namespace tessarin::ui
