#include "components/frame/route_render.h"

#include <string>
#include <variant>

#include "async/background.h"
#include "components/account_form/account_form.h"
#include "components/compose/compose.h"
#include "components/filters/filter_form.h"
#include "components/filters/filter_view.h"
#include "components/folder_view/folder_view.h"
#include "components/frame/layout.h"
#include "components/frame/start_page.h"
#include "components/reader/email_view.h"
#include "components/reader/email_view_page.h"
#include "components/rules/rule_form.h"
#include "components/rules/rule_list.h"
#include "components/settings/settings_page.h"
#include "ui/engine/component.h"

namespace tessarin::components {

namespace {

using routes::parse_id;
using routes::Route;
using ui::component;
using ui::Node;

// The page table: one line per route. A record that is its page's props is
// handed over as it is; the others build their page's props from their
// texts. A route without a line here does not compile.
Node page(const Route::Inbox&) { return component<StartPage>(); }
Node page(const Route::FolderView& r) { return component<FolderViewPage>(r); }
Node page(const Route::EmailView& r) { return component<EmailViewPage>(r); }
Node page(const Route::Compose&) { return component<ComposePage>(); }
Node page(const Route::ComposeReply& r) {
    return component<ComposePage>({.account_id = r.account_id, .reply_to = r.reply_to});
}
Node page(const Route::ComposeReplyAll& r) {
    return component<ComposePage>(
        {.account_id = r.account_id, .reply_to = r.reply_to, .reply_all = true});
}
Node page(const Route::ComposeForward& r) {
    return component<ComposePage>({.account_id = r.account_id, .forward_from = r.forward_from});
}
Node page(const Route::Settings&) { return component<SettingsPage>(); }
Node page(const Route::NewAccount&) { return component<AccountFormPage>(); }
Node page(const Route::EditAccount& r) {
    return component<AccountFormPage>({.account_id = r.account_id});
}
Node page(const Route::FilterView& r) { return component<FilterViewPage>(r); }
Node page(const Route::FilterNew& r) {
    return component<FilterFormPage>({.account_id = r.account_id});
}
// An id that does not read opens the editor for a new one.
Node page(const Route::FilterEdit& r) {
    return component<FilterFormPage>(
        {.account_id = r.account_id, .filter_id = parse_id(r.filter_id)});
}
Node page(const Route::RuleList& r) { return component<RuleListPage>(r); }
Node page(const Route::RuleNew& r) { return component<RuleFormPage>({.account_id = r.account_id}); }
Node page(const Route::RuleEdit& r) {
    return component<RuleFormPage>({.account_id = r.account_id, .rule_id = parse_id(r.rule_id)});
}

}  // namespace

ui::Node render_route(const Route& route, std::size_t level) {
    switch (level) {
        case 0:
            return component<Layout>();
        case 1:
            // The page being left may have held large answers.
            async::return_free_memory();
            return std::visit([](const auto& r) { return page(r); }, route.variant())
                .keyed(std::string(Route::name(route.index())));
        default:
            return ui::none();
    }
}

}  // namespace tessarin::components
