/*
 * Builds a page of small widgets in which event handlers write signals and render shows them as
 * text in elements with fixed ids. A handler's set or update schedules the next render, because
 * render subscribed by reading with get(). Some buttons spawn a coroutine that writes its outcome
 * to a signal after a co_await, so late results take the same path. demo_root mounts a Router that
 * calls render_route: level 0 gives the widgets with an outlet inside, level 1 the page for the
 * route.
 */
#include "demo_app.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ui/ui.h"

namespace tessarin::ui_demo {

using namespace tessarin::ui;

std::string DemoRoute::to_string() const { return page == Page::home ? "/" : "/second"; }

// Reverses to_string. The match is exact, so "/second/" or "/second?x=1" gives the error text, not
// a page.
std::expected<DemoRoute, std::string> DemoRoute::from_str(std::string_view location) {
    if (location == "/") return DemoRoute{Page::home};
    if (location == "/second") return DemoRoute{Page::second};
    return std::unexpected(fmt::format("no demo page at {}", location));
}

namespace {

// Only a count of 1 takes the singular: 0 gives "0 entries", 1 gives "1 entry".
std::string history_text(const Navigator<DemoRoute>& nav) {
    auto n = nav.history().size();
    return fmt::format("{} {}", n, n == 1 ? "entry" : "entries");
}

// The newer events and element operations: a scroll box, window-level
// keys, a coalesced drag area, focus and scrolling into view.
class Events final : public Component<> {
public:
    // Serves as the starting row count and as the limit for scrolling: rows 0 to 49 are there from
    // the start, and the first added row has index 50.
    static constexpr int kRows = 50;

    Node render() const override {
        std::vector<Node> rows;
        for (int i = 0; i < rows_.get(); ++i) {
            // The index is also the key. Rows are only ever appended, so a row keeps its key from
            // one render to the next.
            rows.push_back(li({id(fmt::format("row-{}", i)), style("height:20px"),
                               on_mounted([this, i](const ElementRef& r) {
                                   // A row added after the first ones is shown at once,
                                   // in the flush that creates it.
                                   if (i >= kRows) r.scroll_into_view();
                               })},
                              fmt::format("Row {}", i))
                               .keyed(std::to_string(i)));
        }
        return div(
            {id("events"), on_window_keydown(
                               [this](const Event& e) {
                                   // An entry is the key, an @ and the target's tag. The space
                                   // goes in only when the log already has text, so there is no
                                   // leading blank.
                                   window_log.update([&](std::string& log) {
                                       if (!log.empty()) log += ' ';
                                       log += e.key + "@" + e.target_tag;
                                   });
                               },
                               {.prevent_keys = {{.key = "j"}}})},
            ul({id("scroller"), style("height:100px;overflow:auto;margin:0;padding:0"),
                on_scroll(
                    [this](const Event& e) {
                        // Rounding gives whole pixels, for example 19.6 becomes 20. With 50 rows
                        // of 20 px in a box of 100 px, the text at the bottom reads "top 900 of
                        // 1000 in 100".
                        scroll_text.set(fmt::format("top {} of {} in {}", std::lround(e.scroll_top),
                                                    std::lround(e.scroll_height),
                                                    std::lround(e.client_height)));
                    },
                    {.coalesce = true})},
               std::move(rows)),
            span({id("scroll-log")}, scroll_text.get()),
            button({id("add-row"), on_click([this] { rows_.update([](int& n) { ++n; }); })},
                   "Add a row"),
            span({id("window-log")}, window_log.get()),
            div({id("drag-area"), style("width:300px;height:40px;background:#efe"),
                 on_mousemove(
                     [this](const Event& e) {
                         // Counts calls of this handler, not raw mouse movements, since several of
                         // those may be merged into one call by coalesce.
                         moves.update([](int& n) { ++n; });
                         // The second write does not cause a second render: both are shown by the
                         // one posted flush, so count and position stay in step.
                         last_move.set(std::lround(e.client_x));
                     },
                     {.coalesce = true})},
                "Drag here"),
            span({id("moves")}, fmt::format("{} moves, last at {}", moves.get(), last_move.get())),
            input({id("focus-target"), type("text"),
                   on_mounted([this](const ElementRef& r) { focus_target_ = r; })}),
            button({id("focus"), on_click([this] { focus_target_.focus(); })}, "Focus"),
            button({id("blur"), on_click([this] { focus_target_.blur(); })}, "Blur"));
    }

private:
    Signal<int> rows_{kRows};
    Signal<std::string> scroll_text;
    Signal<std::string> window_log;
    Signal<int> moves{0};
    Signal<long> last_move{0};
    // Mutable because the mount callback assigns it through the const this of render. It is no
    // signal, so filling it does not render the component again.
    mutable ElementRef focus_target_;
};

// Ten thousand keyed rows at once, for the bulk-creation path.
class BigList final : public Component<> {
public:
    // While shown_ is false the vector stays empty, so the box remains in the page without rows.
    Node render() const override {
        std::vector<Node> rows;
        if (shown_.get()) {
            // Saves moving the nodes again and again while the vector grows.
            rows.reserve(10000);
            for (int i = 0; i < 10000; ++i) {
                rows.push_back(div({cls("big-row"), data("row", std::to_string(i))},
                                   span(fmt::format("Sender {}", i)),
                                   span(fmt::format("Subject line number {}", i)))
                                   .keyed(std::to_string(i)));
            }
        }
        // The handler needs the flag only to invert it, so it peeks instead of subscribing. The
        // first click creates the rows and the second removes them.
        return div(button({id("many"), on_click([this] { shown_.set(!shown_.peek()); })},
                          "Ten thousand rows"),
                   div({id("big"), style("height:200px;overflow:auto")}, std::move(rows)));
    }

private:
    Signal<bool> shown_{false};
};

// Each widget is one thing a test drives; the ids are what the tests find.
class Widgets final : public Component<> {
public:
    // The ids must stay unique across this component, Events, BigList and the routed page, because
    // all of them share one document. The handlers capture this and run after render has returned,
    // so they rely on the component still being alive.
    Node render() const override {
        return div(
            {id("widgets")},
            section(
                button({id("increment"), on_click([this] { clicks.update([](int& n) { ++n; }); })},
                       "Add one"),
                span({id("clicks")}, fmt::format("Clicked {} times", clicks.get()))),
            section(input({id("name"), type("text"), value(name.get()),
                           on_input([this](const Event& e) { name.set(e.value); })}),
                    span({id("name-echo")}, name.get()),
                    button({id("name-reset"), on_click([this] { name.set(""); })}, "Clear")),
            section(textarea({id("keys"), rows("3"),
                              on_keydown([this](const Event& e) { note_key(e.key); },
                                         {.prevent_keys = {{.key = "/"}}})}),
                    span({id("key-log")}, key_log.get())),
            section(div({id("context-target"), style("padding:8px;background:#eef"),
                         on_contextmenu([this](const Event& e) { note_context_menu(e); },
                                        {.prevent_default = true})},
                        "Right-click here"),
                    span({id("context-log")}, context_log.get())),
            section(
                div({id("measured"),
                     style("position:absolute;left:600px;top:400px;width:123px;height:45px;"
                           "background:#fe9"),
                     on_mounted([this](const ElementRef& ref) { measured_ = ref; })}),
                button({id("measure"), on_click([this] { spawn([this] { return measure(); }); })},
                       "Measure"),
                span({id("rect")}, rect_text.get())),
            section(button({id("wait"), on_click([this] { spawn([this] { return wait(); }); })},
                           "Wait for a timer"),
                    span({id("wait-result")}, wait_text.get())),
            section(button({id("sleep"), on_click([this] { spawn([this] { return sleep(); }); })},
                           "Sleep"),
                    span({id("sleep-result")}, sleep_text.get())),
            section(component<Events>()), section(component<BigList>()),
            section({id("outlet")}, outlet<DemoRoute>()));
    }

private:
    // Const because the handler calling it holds the const this of render. Signal::update is const
    // too, so the log can still grow.
    void note_key(const std::string& key) const {
        key_log.update([&](std::string& log) {
            if (!log.empty()) log += ' ';
            log += key;
        });
    }

    void note_context_menu(const Event& e) const {
        context_log.set(
            fmt::format("context menu at {},{}", std::lround(e.client_x), std::lround(e.client_y)));
    }

    // Both outcomes end in rect_text, so a failed measurement shows its error on the page. For the
    // box as styled, in a page that is not scrolled, the text reads "123x45 at 600,400".
    Task<void> measure() const {
        auto rect = co_await measured_.bounding_rect();
        if (rect) {
            rect_text.set(
                fmt::format("{}x{} at {},{}", rect->width, rect->height, rect->x, rect->y));
        } else {
            rect_text.set("failed: " + rect.error());
        }
    }

    Task<void> sleep() const {
        // Set before suspending: the posted render runs during the sleep and shows that the task
        // has begun.
        sleep_text.set("sleeping");
        // A steady clock is not disturbed when the system time is changed. The text gives the
        // measured time, cut to whole milliseconds: 300.9 ms shows as 300.
        const auto start = std::chrono::steady_clock::now();
        co_await async::sleep_for(std::chrono::milliseconds(300));
        const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        sleep_text.set(fmt::format("slept {} ms", slept.count()));
    }

    // Unlike sleep(), both the timer and the clock are the page's own. The script's return value
    // travels back through eval, and dump() writes that JSON number as text, so 301 gives "resumed
    // after 301 ms".
    Task<void> wait() const {
        wait_text.set("waiting");
        auto result = co_await eval(
            "const start = performance.now();"
            "await new Promise(resolve => setTimeout(resolve, 300));"
            "return Math.round(performance.now() - start);");
        if (result) {
            wait_text.set(fmt::format("resumed after {} ms", result->dump()));
        } else {
            wait_text.set("failed: " + result.error());
        }
    }

    Signal<int> clicks{0};
    // Feeds both the input's value and the echo beside it, so typing or pressing Clear changes the
    // two together.
    Signal<std::string> name{"helloworld"};
    Signal<std::string> key_log;
    Signal<std::string> context_log;
    Signal<std::string> rect_text;
    Signal<std::string> wait_text;
    Signal<std::string> sleep_text;
    mutable ElementRef measured_;  // set once the element is in the page
};

class HomePage final : public Component<> {
public:
    Node render() const override {
        return div(p({id("page")}, "Home page"),
                   link_to(DemoRoute{DemoRoute::Page::second}, {id("to-second")}, "Second page"),
                   span({id("history")}, history_text(nav_)));
    }

private:
    // Looked up while the component is being constructed, so the navigator must already be in the
    // context by then.
    Navigator<DemoRoute> nav_ = use_context<Navigator<DemoRoute>>();
};

// Shares the ids "page" and "history" with HomePage. This works because the outlet shows one of
// the two at a time.
class SecondPage final : public Component<> {
public:
    Node render() const override {
        return div(p({id("page")}, "Second page"),
                   button({id("back"), on_click([this] { nav_.back(); })}, "Back"),
                   span({id("history")}, history_text(nav_)));
    }

private:
    Navigator<DemoRoute> nav_ = use_context<Navigator<DemoRoute>>();
};

}  // namespace

// Level 0 does not look at the route; every other level picks a page. Home is the fallback, so a
// new Page value without a branch of its own would show the home page.
Node render_route(const DemoRoute& route, std::size_t level) {
    if (level == 0) return component<Widgets>();
    if (route.page == DemoRoute::Page::second) return component<SecondPage>();
    return component<HomePage>();
}

Node demo_root() { return component<Router<DemoRoute>>({.render = &render_route}); }

}  // namespace tessarin::ui_demo
