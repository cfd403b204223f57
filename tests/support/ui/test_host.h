#pragma once

// The host for component tests: mounts a component on an in-memory DOM,
// lets the test find elements, fire events (which bubble and honour the
// declared preventDefault/stopPropagation as the page does), and answer
// scripts and rectangle queries by hand.
//
//   ui::TestHost host;
//   host.mount<Counter>({.start = 1});
//   host.click(host.query("button"));
//   EXPECT_EQ(host.query("span")->text(), "2");
//
// The host installs its async::ManualExecutor as the thread's executor while it
// lives, so awaiters capture it. Every event helper settles afterwards (runs
// the executor until idle); for replies from other threads (a fake back end
// over HTTP) use settle_until().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "async/manual_executor.h"
#include "ui/engine/root.h"
#include "ui/hosts/memory_dom.h"

namespace tessarin::ui {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// What a fired event did on the page side.
struct Fired {
    bool default_prevented = false;
    std::size_t handlers = 0;  // elements whose handler ran
};

struct ScriptRequest {
    std::uint64_t eval_id = 0;  // 0: fire-and-forget
    std::string js;
};

struct RectRequest {
    std::uint64_t query_id = 0;
    std::uint32_t element = 0;
};

class TestHost {
public:
    explicit TestHost(std::string start_path = "/");
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    template <class C>
    void mount(typename C::props_type props = {}) {
        mount_node(component<C>(std::move(props)));
    }
    void mount_node(Node root);
    void unmount();

    async::ManualExecutor& executor() { return executor_; }
    // Runs what is ready now (virtual time stands still).
    void settle();
    // Moves virtual time forward: sleep_for waits that fall due resume, in
    // order, and everything they cause settles.
    void advance(std::chrono::milliseconds by);
    bool settle_until(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

    MemoryDom& dom() { return *dom_; }
    MemNode& body() const { return dom_->mount(); }
    MemNode* query(std::string_view selector) const { return dom_->query(selector); }
    std::vector<MemNode*> query_all(std::string_view selector) const {
        return dom_->query_all(selector);
    }
    MemNode* find_text(std::string_view text) const { return dom_->find_text(text); }
    // The mount point's inner HTML.
    std::string html() const { return dom_->mount().inner_html(); }

    // Events (null element: reported as a test failure by throwing).
    Fired click(const MemNode* el, double x = 0, double y = 0, int button = 0, Modifiers m = {});
    Fired contextmenu(const MemNode* el, double x = 0, double y = 0);
    Fired mousedown(const MemNode* el, double x = 0, double y = 0, int button = 0);
    Fired mousemove(const MemNode* el, double x = 0, double y = 0);
    Fired mouseup(const MemNode* el, double x = 0, double y = 0, int button = 0);
    Fired keydown(const MemNode* el, std::string key, Modifiers m = {});
    // Sets the field's live value first, as typing does.
    Fired input(MemNode* el, std::string value);
    Fired change(MemNode* el, std::string value);
    Fired change_checked(MemNode* el, bool checked);
    // Any event; type and data in `e`.
    Fired fire(const MemNode* el, Event e);
    Fired fire(const MemNode* el, EventType type, Event e);
    // A keydown with the focus on the page body: it reaches every
    // on_window_keydown listener in the document.
    Fired window_keydown(std::string key, Modifiers m = {});

    // Every script requested so far, in order.
    const std::vector<ScriptRequest>& scripts() const { return scripts_; }
    std::vector<ScriptRequest> pending_evals() const;
    void resolve_eval(std::uint64_t eval_id, nlohmann::json value);
    void fail_eval(std::uint64_t eval_id, std::string error);

    std::vector<RectRequest> pending_rects() const;
    std::vector<RectRequest> pending_scroll_queries() const { return open_scrolls_; }
    void resolve_scroll(std::uint64_t query_id, ScrollMetrics metrics);
    void fail_scroll(std::uint64_t query_id, std::string error);

    // The element last focused through ElementRef::focus() (null after its
    // blur() or once it is gone), and the elements scrolled into view, in
    // order (those still in the document).
    MemNode* focused() const;
    std::vector<MemNode*> scrolled_into_view() const;
    // Every ElementRef::set_scroll_top() so far, in order: element id and top.
    struct ScrollTopSet {
        std::uint32_t element = 0;
        double top = 0;
        bool operator==(const ScrollTopSet&) const = default;
    };
    const std::vector<ScrollTopSet>& scroll_tops() const { return scroll_tops_; }
    void resolve_rect(std::uint64_t query_id, Rect rect);
    void fail_rect(std::uint64_t query_id, std::string error);

    // DOM operations applied since the last call (scripts and rectangle
    // queries excluded).
    Batch take_ops();

    Root& root() { return *root_; }
    ServerDataStore& server_data() { return root_->server_data(); }

private:
    void apply(Batch batch);

    async::ManualExecutor executor_;
    async::Executor::Scope scope_;
    std::unique_ptr<MemoryDom> dom_;
    std::vector<ScriptRequest> scripts_;
    std::vector<std::uint64_t> open_evals_;
    std::vector<RectRequest> open_rects_;
    std::vector<RectRequest> open_scrolls_;
    std::uint32_t focused_ = 0;
    std::vector<std::uint32_t> scrolled_;
    std::vector<ScrollTopSet> scroll_tops_;
    std::uint64_t field_reports_ = 0;
    Batch ops_;
    std::unique_ptr<Root> root_;
};

}  // namespace tessarin::ui
