#pragma once

// Internals of the engine: the instance tree, component bookkeeping and the
// root that flushes. Only src/ui includes this.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/executor.h"
#include "ui/engine/component.h"
#include "ui/engine/detail/hook.h"
#include "ui/engine/detail/id_map.h"
#include "ui/engine/detail/pending_replies.h"
#include "ui/engine/detail/pool.h"
#include "ui/engine/dom_ops.h"
#include "ui/engine/node.h"
#include "ui/engine/root.h"
#include "ui/engine/script.h"
#include "ui/engine/server_data.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::ui::detail {

struct ComponentState;
struct Inst;

// Instances live in their root's pool.
struct InstDeleter {
    Pool<Inst>* pool = nullptr;
    void operator()(Inst* inst) const noexcept;
};
using InstPtr = std::unique_ptr<Inst, InstDeleter>;

// One mounted node. Elements, texts and raw HTML own a DOM node (id);
// fragments and components stand for the DOM nodes of their children; a
// head node holds one element that lives in <head>.
// A list of ten thousand rows holds a hundred thousand of them: the fields
// are packed, and shared between kinds where they can be.
struct Inst {
    Node::Kind kind = Node::Kind::Fragment;
    bool svg = false;  // Element
    std::uint32_t id = 0;
    Inst* parent = nullptr;
    std::optional<std::string> key;

    // Element: its tag name; Text: the text; Raw: the HTML.
    std::string text;

    // Element. `props` holds the properties as the page shows them: what
    // was last written, or what the page reported since.
    std::vector<Attr> attrs;
    std::vector<Prop> props;
    std::vector<Listener> listeners;
    std::unique_ptr<std::function<void(const ElementRef&)>> on_mounted;  // rare

    std::vector<InstPtr> children;

    // Component
    const ComponentType* type = nullptr;
    std::unique_ptr<ComponentBase> component;

    ~Inst();
};

inline void InstDeleter::operator()(Inst* inst) const noexcept { pool->destroy(inst); }

class RenderObserver final : public Observer {
public:
    explicit RenderObserver(ComponentState* owner) : owner_(owner) {}
    void dependency_changed() override;

private:
    ComponentState* owner_;
};

struct ComponentState {
    ComponentState(RootCore* r, ComponentBase* s, ComponentBase* p, std::size_t d)
        : root(r), self(s), parent(p), depth(d), tasks(r), render_observer(this) {}
    ~ComponentState();

    bool suspended() const;

    RootCore* root;
    ComponentBase* self;
    ComponentBase* parent;
    std::size_t depth;
    Inst* inst = nullptr;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
    std::vector<std::unique_ptr<Hook>> hooks;
    TaskScope tasks;
    RenderObserver render_observer;
    bool dirty = false;
    bool in_rendered = false;
    bool alive = true;
};

class RootCore : public std::enable_shared_from_this<RootCore> {
public:
    RootCore(async::Executor& executor, Root::Sink sink, RootOptions options)
        : executor_(executor), sink_(std::move(sink)), options_(std::move(options)) {}
    ~RootCore();

    void mount(Node root);
    void unmount(bool deliver = true);
    void flush();
    bool flush_scheduled() const { return flush_scheduled_; }
    std::size_t pending_fetches() const { return pending_fetches_; }

    void dispatch(const EventMessage& message);
    void resolve_script(std::uint64_t id, ScriptResult result);
    void resolve_rect(std::uint64_t id, RectResult result);
    void resolve_scroll(std::uint64_t id, ScrollResult result);
    void fail_pending(const std::string& reason);
    // The page was loaded afresh; the snapshot that follows is all it holds.
    void page_replaced();
    Batch snapshot() const;

    // From components, hooks, scripts.
    void mark_dirty(ComponentState* c);
    void hook_dirty(Hook* h);
    void schedule_flush();
    void queue_script(std::string js);
    void queue_eval(std::string js, std::function<void(ScriptResult)> done);
    void query_rect(std::uint32_t id, std::function<void(RectResult)> done);
    void query_scroll(std::uint32_t id, std::function<void(ScrollResult)> done);
    void element_action(std::uint32_t id, op::ElementAction::Kind kind, double value = 0);
    void fetch_started() { ++pending_fetches_; }
    void fetch_ended() {
        if (pending_fetches_ > 0) --pending_fetches_;
    }

    async::Executor& executor() { return executor_; }
    ServerDataStore& store() { return store_; }
    const RootOptions& options() const { return options_; }

private:
    // Reconciling (reconcile.cpp).
    void reconcile(Inst* container, std::vector<Node>&& nodes);
    void patch(Inst* inst, Node&& node);
    void patch_element(Inst* inst, ElementData&& data);
    static bool drawn_differs(const Inst& el, const Prop& p);
    // A field's live state as the page reported it.
    void take_report(std::uint32_t id, const std::string* value, bool checked);
    void write_back(std::uint32_t id);
    // Building (build.cpp).
    InstPtr build(Node&& node, Inst* parent);
    InstPtr make_inst() { return InstPtr(insts_.make(), InstDeleter{&insts_}); }
    void build_element(Inst* inst, ElementData&& data);
    void rerender(ComponentState* c);
    Node render_of(ComponentState* c);
    void remove(InstPtr inst);
    void unmount_tree(Inst* inst);
    void place(Inst* inst, std::uint32_t parent, std::uint32_t before, bool create);

    // Where DOM nodes sit, and writing them (write.cpp).
    std::uint32_t dom_parent(const Inst* container) const;
    std::uint32_t next_anchor(const Inst* inst) const;
    static std::uint32_t first_dom(const Inst* inst);
    static void collect_dom(const Inst* inst, std::vector<const Inst*>& out);
    // Writes the DOM node `inst` (an element, text or raw HTML) with all it
    // holds.
    static void write_dom(Subtrees& out, const Inst* inst);
    static void write_children(Subtrees& out, const Inst* inst);
    static Subtrees subtree_of(const Inst* inst);
    void collect_heads(const Inst* inst, Batch& out) const;
    bool in_svg(const Inst* parent) const;

    void emit(Op op) { ops_.push_back(std::move(op)); }
    // Page queries (page_queries.cpp).
    void enqueue_script(Op op);
    // Scheduling (root_core.cpp).
    std::uint32_t end_anchor(const Inst* container) const;
    void run_passes();
    void post_render();
    void deliver();
    void bury_dead();

    async::Executor& executor_;
    Root::Sink sink_;
    RootOptions options_;
    // Before every instance, which it outlives.
    Pool<Inst> insts_;
    InstPtr top_;
    IdMap<Inst> elements_;
    std::uint32_t next_id_ = 2;

    Batch ops_;
    std::vector<Op> held_scripts_;
    bool in_flush_ = false;
    bool flush_scheduled_ = false;
    std::optional<Node> pending_mount_;

    std::vector<ComponentState*> dirty_;
    std::vector<Hook*> dirty_hooks_;
    std::vector<ComponentState*> rendered_;
    std::vector<ComponentState*> newly_mounted_;
    std::vector<std::uint32_t> mounted_elements_;
    // Fields whose reported state differs from what their component last
    // rendered, with that rendering: unless the component renders them
    // again in this flush, it is written back, so that a field stays what
    // its component says.
    std::vector<std::uint32_t> stale_fields_;
    std::unordered_map<std::uint32_t, std::vector<Prop>> rendered_props_;
    // The latest field report heard from the page (EventMessage::field_seq).
    std::uint64_t seen_seq_ = 0;
    // Instances removed during a flush live until its end, so that the
    // queues above may still point at their components (marked dead)
    // instead of being searched on every removal.
    std::vector<InstPtr> graveyard_;

    ServerDataStore store_;
    std::size_t pending_fetches_ = 0;
    std::uint64_t next_eval_ = 1;
    // Rectangle and scroll questions share one numbering.
    std::uint64_t next_query_ = 1;
    PendingReplies<ScriptResult> evals_;
    PendingReplies<RectResult> rects_;
    PendingReplies<ScrollResult> scrolls_;
};

}  // namespace tessarin::ui::detail
