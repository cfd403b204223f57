// RootCore's page queries: scripts and element actions queued for the page,
// and questions whose replies come back later (see detail/pending_replies.h).
#include <string>
#include <utility>

#include "ui/engine/detail/root_core.h"

namespace tessarin::ui::detail {

// During a flush the op joins the ops being gathered. Outside one it waits in held_scripts_, and a
// flush is requested for it.
void RootCore::enqueue_script(Op op) {
    if (in_flush_) {
        ops_.push_back(std::move(op));
        return;
    }
    held_scripts_.push_back(std::move(op));
    schedule_flush();
}

// Id 0 goes with scripts that have no callback: nothing is added to evals_ here.
void RootCore::queue_script(std::string js) { enqueue_script(op::Script{0, std::move(js)}); }

void RootCore::queue_eval(std::string js, std::function<void(ScriptResult)> done) {
    const std::uint64_t id = next_eval_++;
    // Registered before the op is queued, so the callback is in place under this id when
    // resolve_script brings the answer.
    evals_.add(id, std::move(done));
    enqueue_script(op::Script{id, std::move(js)});
}

void RootCore::query_rect(std::uint32_t id, std::function<void(RectResult)> done) {
    if (elements_.find(id) == nullptr) {
        // For an unmounted element the callback runs at once, before this call returns; otherwise
        // it waits for resolve_rect. Callers must cope with both.
        done(std::unexpected(std::string("element is not mounted")));
        return;
    }
    const std::uint64_t qid = next_query_++;
    rects_.add(qid, std::move(done));
    enqueue_script(op::RectQuery{qid, id});
}

void RootCore::query_scroll(std::uint32_t id, std::function<void(ScrollResult)> done) {
    if (elements_.find(id) == nullptr) {
        done(std::unexpected(std::string("element is not mounted")));
        return;
    }
    // Rect and scroll queries draw from one counter, so their ids differ from each other. The op
    // carries both qid, which names the reply, and id, which names the element.
    const std::uint64_t qid = next_query_++;
    scrolls_.add(qid, std::move(done));
    enqueue_script(op::ScrollQuery{qid, id});
}

void RootCore::element_action(std::uint32_t id, op::ElementAction::Kind kind, double value) {
    // With no callback to tell, an action on an unmounted element is dropped silently.
    if (elements_.find(id) == nullptr) return;
    enqueue_script(op::ElementAction{kind, id, value});
}

void RootCore::resolve_script(std::uint64_t id, ScriptResult result) {
    evals_.resolve(id, std::move(result));
}

void RootCore::resolve_rect(std::uint64_t id, RectResult result) {
    rects_.resolve(id, std::move(result));
}

void RootCore::resolve_scroll(std::uint64_t id, ScrollResult result) {
    scrolls_.resolve(id, std::move(result));
}

void RootCore::fail_pending(const std::string& reason) {
    // All three sets are taken before the first callback runs, so a question asked from inside a
    // callback is not failed along with this batch.
    auto evals = evals_.take_all();
    auto rects = rects_.take_all();
    auto scrolls = scrolls_.take_all();
    decltype(evals_)::fail(evals, reason);
    decltype(rects_)::fail(rects, reason);
    decltype(scrolls_)::fail(scrolls, reason);
}

}  // namespace tessarin::ui::detail
