/*
 * Forwards each call of the public Root to the RootCore it owns, where mounting, flushing and page
 * answers are handled.
 */
#include "ui/engine/root.h"

#include "ui/engine/detail/root_core.h"

namespace tessarin::ui {

// The core must be owned by a shared_ptr: its flush() and unmount() call shared_from_this(), and a
// posted flush holds only a weak pointer, so one that runs after the core is gone does nothing.
Root::Root(async::Executor& executor, Sink sink, RootOptions options)
    : core_(std::make_shared<detail::RootCore>(executor, std::move(sink), std::move(options))) {}

// With false the operations of this teardown are cleared, so the unmount does not call the sink.
Root::~Root() { core_->unmount(false); }

void Root::mount_node(Node root) { core_->mount(std::move(root)); }
void Root::unmount() { core_->unmount(); }
void Root::flush() { core_->flush(); }
bool Root::flush_scheduled() const { return core_->flush_scheduled(); }
std::size_t Root::pending_server_fetches() const { return core_->pending_fetches(); }
void Root::dispatch(const EventMessage& message) { core_->dispatch(message); }
void Root::resolve_script(std::uint64_t eval_id, ScriptResult result) {
    core_->resolve_script(eval_id, std::move(result));
}
void Root::resolve_rect(std::uint64_t query_id, RectResult result) {
    core_->resolve_rect(query_id, std::move(result));
}
void Root::resolve_scroll(std::uint64_t query_id, ScrollResult result) {
    core_->resolve_scroll(query_id, std::move(result));
}
void Root::fail_pending(const std::string& reason) { core_->fail_pending(reason); }
void Root::page_replaced() { core_->page_replaced(); }
Batch Root::snapshot() const { return core_->snapshot(); }
ServerDataStore& Root::server_data() { return core_->store(); }
async::Executor& Root::executor() { return core_->executor(); }

}  // namespace tessarin::ui
