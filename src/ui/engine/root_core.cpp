// RootCore's scheduling: mounting, flushing in render passes, the dirty
// queues. Reconciling (reconcile.cpp), building (build.cpp), writing the
// page's nodes (write.cpp), events (dispatch.cpp) and page queries
// (page_queries.h) live beside it.
#include "ui/engine/detail/root_core.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "log/log.h"
#include "ui/engine/detail/root_core_parts.h"
#include "ui/engine/errors.h"

namespace tessarin::ui::detail {

namespace {

// A flush that keeps producing changes after this many render passes is
// reported and cut short rather than spinning forever.
constexpr int kMaxPasses = 100;

// Clears the in-flush flag however the flush ends (an exception from a
// render ends the task that flushed, not the root).
class FlushFlag {
public:
    explicit FlushFlag(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
    ~FlushFlag() { flag_ = previous_; }
    FlushFlag(const FlushFlag&) = delete;
    FlushFlag& operator=(const FlushFlag&) = delete;

private:
    bool& flag_;
    bool previous_;
};

}  // namespace

Inst::~Inst() {
    // Children first: a component outlives the instances it rendered.
    children.clear();
    component.reset();
}

RootCore::~RootCore() = default;

// --- mounting and flushing ----------------------------------------------

void RootCore::mount(Node root) {
    // Mounting again diffs the new root against the mounted one.
    if (!top_) {
        top_ = make_inst();
        top_->kind = Node::Kind::Fragment;
    }
    pending_mount_ = std::move(root);
    flush();
}

void RootCore::unmount(bool deliver_ops) {
    if (!top_) return;
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    {
        FlushFlag flag(in_flush_);
        reconcile(top_.get(), {});
        top_.reset();
    }
    pending_mount_.reset();
    for (Hook* h : dirty_hooks_) h->queued = false;
    dirty_.clear();
    dirty_hooks_.clear();
    rendered_.clear();
    newly_mounted_.clear();
    mounted_elements_.clear();
    stale_fields_.clear();
    rendered_props_.clear();
    graveyard_.clear();
    if (deliver_ops) {
        deliver();
    } else {
        ops_.clear();
    }
}

void RootCore::schedule_flush() {
    if (in_flush_ || flush_scheduled_) return;
    flush_scheduled_ = true;
    executor_.post([weak = weak_from_this()] {
        if (auto root = weak.lock()) root->flush();
    });
}

void RootCore::flush() {
    flush_scheduled_ = false;
    if (in_flush_) return;
    const auto started = std::chrono::steady_clock::now();
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    {
        FlushFlag flag(in_flush_);
        run_passes();
        bury_dead();
    }
    deliver();
    // For the typing benchmark, beside the events' own times.
    TLOG_TRACE(
        "tessarin::ui::timing", "flush",
        {{"at", std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch())
                    .count()},
         {"us", std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count()}});
}

void RootCore::bury_dead() {
    if (graveyard_.empty()) return;
    auto dead = [](ComponentState* c) { return !c->alive; };
    std::erase_if(dirty_, dead);
    std::erase_if(rendered_, dead);
    std::erase_if(newly_mounted_, dead);
    std::erase_if(dirty_hooks_, [](Hook* h) { return !h->owner()->state().alive; });
    graveyard_.clear();
}

void RootCore::run_passes() {
    for (int pass = 0;; ++pass) {
        if (pending_mount_ && top_) {
            std::vector<Node> roots;
            roots.push_back(std::move(*pending_mount_));
            pending_mount_.reset();
            reconcile(top_.get(), std::move(roots));
        }
        // Parents first: a parent's render may hand a dirty child new props
        // and render it, or remove it. Components marked during the walk
        // are taken in the next round.
        while (!dirty_.empty()) {
            auto round = std::move(dirty_);
            dirty_.clear();
            std::stable_sort(round.begin(), round.end(),
                             [](auto* a, auto* b) { return a->depth < b->depth; });
            for (ComponentState* c : round) {
                if (c->alive && c->dirty) rerender(c);
            }
        }
        for (std::uint32_t id : stale_fields_) write_back(id);
        stale_fields_.clear();
        for (auto& s : held_scripts_) ops_.push_back(std::move(s));
        held_scripts_.clear();
        post_render();
        if (dirty_.empty() && dirty_hooks_.empty() && held_scripts_.empty() &&
            stale_fields_.empty())
            break;
        if (pass + 1 >= kMaxPasses) {
            report_error("interface did not settle: state keeps changing while rendering");
            break;
        }
    }
}

void RootCore::post_render() {
    auto elements = std::move(mounted_elements_);
    mounted_elements_.clear();
    for (std::uint32_t id : elements) {
        Inst* el = elements_.find(id);
        if (el == nullptr || !el->on_mounted) continue;
        auto fn = *el->on_mounted;
        fn(ElementRef(weak_from_this(), id));
    }
    auto mounted = std::move(newly_mounted_);
    newly_mounted_.clear();
    for (ComponentState* c : mounted) {
        if (c->alive) c->self->mounted();
    }
    auto rendered = std::move(rendered_);
    rendered_.clear();
    for (ComponentState* c : rendered) {
        c->in_rendered = false;
        if (!c->alive) continue;
        for (std::size_t i = 0; i < c->hooks.size(); ++i) c->hooks[i]->after_render();
    }
    auto hooks = std::move(dirty_hooks_);
    dirty_hooks_.clear();
    for (Hook* h : hooks) h->queued = false;
    for (Hook* h : hooks) {
        if (h->is_dirty() && h->owner()->state().alive) h->after_render();
    }
}

void RootCore::deliver() {
    if (ops_.empty()) return;
    Batch batch = std::move(ops_);
    ops_.clear();
    if (sink_) sink_(std::move(batch));
}

void RootCore::mark_dirty(ComponentState* c) {
    if (!c->alive) return;
    if (!c->dirty) {
        c->dirty = true;
        dirty_.push_back(c);
    }
    schedule_flush();
}

void RootCore::hook_dirty(Hook* h) {
    if (!h->queued) {
        h->queued = true;
        dirty_hooks_.push_back(h);
    }
    schedule_flush();
}

}  // namespace tessarin::ui::detail
