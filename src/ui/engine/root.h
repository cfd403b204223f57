#pragma once

// The engine behind the three hosts: it mounts one root node, re-renders
// dirty components in a flush posted to the executor, diffs, and hands each
// flush's Batch to the host. Component authors never use it directly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/executor.h"
#include "ui/engine/component.h"
#include "ui/engine/dom_ops.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/node.h"
#include "ui/engine/script.h"
#include "ui/engine/server_data.h"

namespace tessarin::ui {

namespace detail {
class RootCore;
}

// A DOM event as the page reports it.
struct EventMessage {
    Event event;               // type and data; target/current are filled in here
    std::uint32_t target = 0;  // innermost element of ours under the event (0: none)
    // Elements with a listener of this type, innermost first, ending at the
    // one that stops propagation.
    std::vector<std::uint32_t> path;
    // Nonzero when the event reports the target field's live state (its
    // value and checked): the page numbers these reports in the order it
    // sends them. The reported state is what the layer then takes as drawn.
    std::uint64_t field_seq = 0;
    // Radios of the target's group that the page unchecked with it.
    std::vector<std::uint32_t> unchecked;
};

struct RootOptions {
    std::string start_path = "/";
};

class Root {
public:
    using Sink = std::function<void(Batch batch)>;

    Root(async::Executor& executor, Sink sink, RootOptions options = {});
    ~Root();
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    template <class C>
    void mount(typename C::props_type props = {}) {
        mount_node(component<C>(std::move(props)));
    }
    // Builds the tree and delivers the first batch before returning. Mounting
    // again diffs the new root against the mounted one.
    void mount_node(Node root);
    // Unmounts everything (hooks, tasks, DOM nodes) and delivers the batch.
    void unmount();

    // Runs a flush now (normally posted by the first change after a flush).
    void flush();
    bool flush_scheduled() const;
    std::size_t pending_server_fetches() const;

    void dispatch(const EventMessage& message);
    void resolve_script(std::uint64_t eval_id, ScriptResult result);
    void resolve_rect(std::uint64_t query_id, RectResult result);
    void resolve_scroll(std::uint64_t query_id, ScrollResult result);
    // Fails every script and rectangle query still waiting for the page.
    void fail_pending(const std::string& reason);
    // The page was loaded afresh; the snapshot it gets is all it holds.
    void page_replaced();

    // The whole mounted tree as Create operations (for a page that loaded
    // after the first batches were sent).
    Batch snapshot() const;

    ServerDataStore& server_data();
    async::Executor& executor();

private:
    std::shared_ptr<detail::RootCore> core_;
};

}  // namespace tessarin::ui
