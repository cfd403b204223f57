/*
 * Turns a route into the UI node for one nesting level. render_route passes level 1 to
 * route_component, which visits the route's variant and hands the texts of the active alternative
 * to the matching route component. When that component renders, it calls its build function here
 * to fill the page's props. Routes that share a page differ only in the fields they fill; a field
 * left out keeps its default.
 */
#include "routes/route_render.h"

#include <type_traits>
#include <variant>

#include "components/layout.h"
#include "routes/route_components.h"
#include "routes/start_page.h"
#include "ui/component.h"

namespace tessarin::routes {

namespace build {

// Fields are named here, unlike the positional lists in route_component, so a mix-up of two ids is
// visible. The names must follow the order in which the page's props declare them.
components::FolderViewPageProps folder_view(const FolderViewProps& p) {
    return {.account_id = p.account_id, .folder_id = p.folder_id};
}
components::EmailViewPageProps email_view(const EmailViewProps& p) {
    return {.account_id = p.account_id, .email_id = p.email_id};
}
// With no account and no message to start from, every field of the page's props keeps its default.
components::ComposePageProps compose(const ui::NoProps&) { return {}; }
components::ComposePageProps compose_reply(const ComposeReplyProps& p) {
    return {.account_id = p.account_id, .reply_to = p.reply_to};
}
// Differs from compose_reply only in reply_all; that function leaves the flag at its default.
components::ComposePageProps compose_reply_all(const ComposeReplyAllProps& p) {
    return {.account_id = p.account_id, .reply_to = p.reply_to, .reply_all = true};
}
// The source message goes into forward_from and reply_to keeps its default, so a forward does not
// look like a reply to the page.
components::ComposePageProps compose_forward(const ComposeForwardProps& p) {
    return {.account_id = p.account_id, .forward_from = p.forward_from};
}
components::AccountFormPageProps new_account(const ui::NoProps&) { return {}; }
components::AccountFormPageProps edit_account(const EditAccountProps& p) {
    return {.account_id = p.account_id};
}
components::FilterViewPageProps filter_view(const FilterViewProps& p) {
    return {.account_id = p.account_id, .filter_id = p.filter_id};
}
// Leaves filter_id at its default, which is all that sets a new filter apart from filter_edit.
components::FilterFormPageProps filter_new(const FilterNewProps& p) {
    return {.account_id = p.account_id};
}
// The form gets the result of parse_id, whereas filter_view passes the id on as it stands in the
// route.
components::FilterFormPageProps filter_edit(const FilterEditProps& p) {
    return {.account_id = p.account_id, .filter_id = parse_id(p.filter_id)};
}
components::RuleListPageProps rule_list(const RuleListProps& p) {
    return {.account_id = p.account_id};
}
components::RuleFormPageProps rule_new(const RuleNewProps& p) {
    return {.account_id = p.account_id};
}
// As with filters, the route's text goes through parse_id on its way to the form, and rule_new
// leaves the field unset.
components::RuleFormPageProps rule_edit(const RuleEditProps& p) {
    return {.account_id = p.account_id, .rule_id = parse_id(p.rule_id)};
}

}  // namespace build

namespace {

// The lambda is compiled once for each alternative of the variant. Its return type is spelled out
// because std::visit needs the same type from all of them.
ui::Node route_component(const Route& route) {
    return std::visit(
        [](const auto& r) -> ui::Node {
            using R = std::remove_cvref_t<decltype(r)>;
            // The test has to be if constexpr: the branches not taken are discarded, and
            // r.folder_id, for one, need not exist in the other alternatives. R is stripped of
            // const and reference, or no comparison would match.
            if constexpr (std::is_same_v<R, Route::Inbox>) {
                return ui::component<StartPage>();
            } else if constexpr (std::is_same_v<R, Route::FolderView>) {
                // The texts are copied into the props, so the node does not depend on the route
                // staying alive. A route with account "a1" and folder "f2" becomes
                // FolderViewProps{"a1", "f2"}, from which build::folder_view later fills
                // account_id and folder_id of the page.
                return ui::component<FolderView>({r.account_id, r.folder_id});
            } else if constexpr (std::is_same_v<R, Route::EmailView>) {
                return ui::component<EmailView>({r.account_id, r.email_id});
            } else if constexpr (std::is_same_v<R, Route::Compose>) {
                return ui::component<Compose>();
            } else if constexpr (std::is_same_v<R, Route::ComposeReply>) {
                return ui::component<ComposeReply>({r.account_id, r.reply_to});
            } else if constexpr (std::is_same_v<R, Route::ComposeReplyAll>) {
                return ui::component<ComposeReplyAll>({r.account_id, r.reply_to});
            } else if constexpr (std::is_same_v<R, Route::ComposeForward>) {
                return ui::component<ComposeForward>({r.account_id, r.forward_from});
            } else if constexpr (std::is_same_v<R, Route::Settings>) {
                return ui::component<Settings>();
            } else if constexpr (std::is_same_v<R, Route::NewAccount>) {
                return ui::component<NewAccount>();
            } else if constexpr (std::is_same_v<R, Route::EditAccount>) {
                return ui::component<EditAccount>({r.account_id});
            } else if constexpr (std::is_same_v<R, Route::FilterView>) {
                return ui::component<FilterView>({r.account_id, r.filter_id});
            } else if constexpr (std::is_same_v<R, Route::FilterNew>) {
                return ui::component<FilterNew>({r.account_id});
            } else if constexpr (std::is_same_v<R, Route::FilterEdit>) {
                return ui::component<FilterEdit>({r.account_id, r.filter_id});
            } else if constexpr (std::is_same_v<R, Route::RuleList>) {
                return ui::component<RuleList>({r.account_id});
            } else if constexpr (std::is_same_v<R, Route::RuleNew>) {
                return ui::component<RuleNew>({r.account_id});
            } else {
                // The last branch takes whatever is left, so this check stops the build when a new
                // route kind has no branch above, instead of treating it as RuleEdit.
                static_assert(std::is_same_v<R, Route::RuleEdit>, "every route has a component");
                return ui::component<RuleEdit>({r.account_id, r.rule_id});
            }
        },
        route.variant());
}

}  // namespace

// The route is looked at only for level 1. The default case ends the nesting: an outlet inside a
// page would ask for level 2 and get an empty node.
ui::Node render_route(const Route& route, std::size_t level) {
    switch (level) {
        case 0:
            return ui::component<components::Layout>();
        case 1:
            return route_component(route);
        default:
            return ui::none();
    }
}

}  // namespace tessarin::routes
