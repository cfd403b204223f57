#include "main/page.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "async/executor.h"
#include "main/app.h"
#include "ui/hosts/memory_dom.h"
#include "ui/hosts/string_host.h"

namespace tessarin::app {

namespace {

// The executor of one page render: closures posted from other threads (HTTP
// replies) are run by the rendering thread while it waits for the page.
class RenderLoop final : public async::Executor {
public:
    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        ready_.notify_one();
    }

    void run_until(const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point deadline) {
        while (!done()) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

std::string window_index_html(std::string_view initial, std::string_view markup) {
    // The stylesheets stand in the head so the parser fetches them with the
    // page and the first frame with content is already styled.
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
    for (const auto& url : stylesheet_urls()) {
        html += "<link rel=\"stylesheet\" href=\"" + ui::escape_attr(url) + "\">";
    }
    // The icon font is fetched only once an icon is laid out, which is after
    // the first patch, and its text stays invisible until it arrives (the
    // stylesheet's font-display is block): preloading it lets the sidebar's
    // first frame already show the icons.
    html += "<link rel=\"preload\" as=\"font\" type=\"font/woff2\" crossorigin href=\"" +
            ui::escape_attr(icon_font_url()) + "\">";
    // So is the face of the interface's symbols (the sidebar's first frame
    // shows some).
    html +=
        "<link rel=\"preload\" as=\"font\" type=\"font/woff2\" crossorigin "
        "href=\"/assets/fonts/tessarin-glyphs.woff2\">";
    // Deferred, the bridge is fetched beside the stylesheets, while the
    // page is still arriving, and runs once the page is parsed, as a script
    // at the end of the body would.
    html += "<script defer src=\"/assets/bridge.js\"></script>";
    // The tree in markup is drawn by the browser as it parses, before any
    // script has run; the bridge then takes those nodes over.
    html += "</head><body><div id=\"main\">";
    html += markup;
    html += "</div>";
    if (!initial.empty()) {
        // A data block, never run. Every "<" is written as its JSON escape,
        // so no text of the message can end the element or open another.
        html += "<script type=\"application/json\" id=\"tessarin-initial\">";
        html.reserve(html.size() + initial.size() + 128);
        for (char c : initial) {
            if (c == '<') {
                html += "\\u003c";
            } else {
                html += c;
            }
        }
        html += "</script>";
    }
    html += "</body></html>";
    return html;
}

std::string render_page(std::string target, std::chrono::milliseconds limit) {
    // A reply may arrive after its page was written (past the limit); it is
    // still posted here. One loop per rendering thread, living as long as the
    // thread, keeps such late posts safe: they run, find their task gone and
    // do nothing.
    thread_local RenderLoop loop;
    async::Executor::Scope scope(&loop);
    auto deadline = std::chrono::steady_clock::now() + limit;
    ui::StringHost host(loop,
                        [&](const std::function<bool()>& done) { loop.run_until(done, deadline); });
    std::string html = host.render<App>(std::move(target));
    // The page runs no script of its own (its data block is JSON, never
    // run), so a browser may run none at all, whatever a message's HTML
    // smuggled past the cleaner.
    static constexpr std::string_view kHead = "<head>";
    if (auto at = html.find(kHead); at != std::string::npos) {
        html.insert(at + kHead.size(),
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
                    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'\">");
    }
    return html;
}

}  // namespace tessarin::app
