/*
 * Passes requests for the page to a RootCore: scripts go to the root current at the call, element
 * queries and actions to the one their ElementRef holds weakly. Requests with an answer hand the
 * root a done callback and resolve through a CallbackAwaiter. When there is no root, they answer
 * with an error, while requests without an answer are dropped.
 */
#include "ui/engine/script.h"

#include <memory>

#include "ui/engine/detail/root_core.h"
#include "ui/engine/errors.h"

namespace tessarin::ui {

void run_script(std::string js) {
    detail::RootCore* root = detail::current_root();
    if (root == nullptr) {
        report_error("script requested outside interface code; dropped");
        return;
    }
    root->queue_script(std::move(js));
}

CallbackAwaiter<ScriptResult> eval(std::string js) {
    // The root is taken now, while the task runs; in await_suspend it has
    // already been swapped out.
    detail::RootCore* root = detail::current_root();
    // Stays empty when there is no current root, so that case and a root destroyed before the
    // await both end in the error answer below.
    std::weak_ptr<detail::RootCore> weak;
    if (root != nullptr) weak = root->weak_from_this();
    return await_callback<ScriptResult>(
        [weak, js = std::move(js)](std::function<void(ScriptResult)> done) mutable {
            auto r = weak.lock();
            if (!r) {
                done(std::unexpected(std::string("no web view to run the script in")));
                return;
            }
            r->queue_eval(std::move(js), std::move(done));
        });
}

CallbackAwaiter<RectResult> ElementRef::bounding_rect() const {
    return await_callback<RectResult>(
        [weak = root_, id = id_](std::function<void(RectResult)> done) {
            auto r = weak.lock();
            // Id 0 stands for no element. Calling done here matters, since the awaiting task would
            // otherwise never resume.
            if (!r || id == 0) {
                done(std::unexpected(std::string("element is not mounted")));
                return;
            }
            r->query_rect(id, std::move(done));
        });
}

CallbackAwaiter<ScrollResult> ElementRef::scroll_metrics() const {
    return await_callback<ScrollResult>(
        [weak = root_, id = id_](std::function<void(ScrollResult)> done) {
            auto r = weak.lock();
            if (!r || id == 0) {
                done(std::unexpected(std::string("element is not mounted")));
                return;
            }
            r->query_scroll(id, std::move(done));
        });
}

namespace {
// Shared by the actions below, which return nothing: with the root gone or id 0 the action is
// skipped without a report. Only SetScrollTop passes a value; the others leave it at 0.
void act(const std::weak_ptr<detail::RootCore>& weak, std::uint32_t id,
         op::ElementAction::Kind kind, double value = 0) {
    if (auto r = weak.lock(); r && id != 0) r->element_action(id, kind, value);
}
}  // namespace

void ElementRef::focus() const { act(root_, id_, op::ElementAction::Kind::Focus); }
void ElementRef::blur() const { act(root_, id_, op::ElementAction::Kind::Blur); }
void ElementRef::scroll_into_view() const {
    act(root_, id_, op::ElementAction::Kind::ScrollIntoView);
}
void ElementRef::set_scroll_top(double top) const {
    act(root_, id_, op::ElementAction::Kind::SetScrollTop, top);
}

}  // namespace tessarin::ui
