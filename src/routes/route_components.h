/*
 * Ties route kinds to pages at compile time, so the route classes have empty bodies. A props
 * struct carries the route's texts, a function in build turns it into the page's props, and
 * PageRoute joins the two by taking that function as a template argument. render() and
 * page_props() go through the same function, so both give equal page props for equal route props.
 * The functions are only declared here; route_render.cpp defines them and also picks the class for
 * a route.
 */
#pragma once

// One component per route, named like the route. Its props are copies of
// the route's texts; it shows exactly one page, whose props it builds from
// them (page_props). Equal props keep the page as it is; a route of the same
// kind with other texts hands the same page new props.

#include <string>

#include "components/account_form.h"
#include "components/compose.h"
#include "components/email_list.h"
#include "components/email_view.h"
#include "components/filter_form.h"
#include "components/filter_view.h"
#include "components/rule_form.h"
#include "components/rule_list.h"
#include "components/settings_page.h"
#include "ui/component.h"

namespace tessarin::routes {

// route_component fills these structs by position, as in {r.account_id, r.folder_id}. Both fields
// are strings, so swapping them here would still compile and would hand the page the two ids the
// wrong way round.
struct FolderViewProps {
    std::string account_id;
    std::string folder_id;
    // Defaulted, so a field added later takes part in the comparison without a change here.
    bool operator==(const FolderViewProps&) const = default;
};
struct EmailViewProps {
    std::string account_id;
    std::string email_id;
    bool operator==(const EmailViewProps&) const = default;
};
struct ComposeReplyProps {
    std::string account_id;
    std::string reply_to;
    bool operator==(const ComposeReplyProps&) const = default;
};
// Has the same fields as ComposeReplyProps but is a type of its own, so PageRoute cannot be given
// the build function of the other by mistake. The reply-all flag is not stored here;
// build::compose_reply_all sets it.
struct ComposeReplyAllProps {
    std::string account_id;
    std::string reply_to;
    bool operator==(const ComposeReplyAllProps&) const = default;
};
struct ComposeForwardProps {
    std::string account_id;
    std::string forward_from;
    bool operator==(const ComposeForwardProps&) const = default;
};
struct EditAccountProps {
    std::string account_id;
    bool operator==(const EditAccountProps&) const = default;
};
struct FilterViewProps {
    std::string account_id;
    std::string filter_id;
    bool operator==(const FilterViewProps&) const = default;
};
struct FilterNewProps {
    std::string account_id;
    bool operator==(const FilterNewProps&) const = default;
};
// filter_id stays the route's text and is parsed only when the page's props are built. Two routes
// are therefore compared by spelling: "7" and "07" are unequal props.
struct FilterEditProps {
    std::string account_id;
    std::string filter_id;
    bool operator==(const FilterEditProps&) const = default;
};
struct RuleListProps {
    std::string account_id;
    bool operator==(const RuleListProps&) const = default;
};
struct RuleNewProps {
    std::string account_id;
    bool operator==(const RuleNewProps&) const = default;
};
struct RuleEditProps {
    std::string account_id;
    std::string rule_id;
    bool operator==(const RuleEditProps&) const = default;
};

// A route component whose page needs nothing from the route.
template <class Page>
class FixedPageRoute : public ui::Component<> {
public:
    // Page is made without props here, so it has to be a component that can do without them.
    ui::Node render() const override { return ui::component<Page>(); }
};

// A route component that builds its page's props from its own.
template <class Props, class Page, typename Page::props_type (*Build)(const Props&)>
class PageRoute : public ui::Component<Props> {
public:
    // Static, so the page's props can be had from route props alone, without a component instance.
    static typename Page::props_type page_props(const Props& props) { return Build(props); }
    // The base class depends on Props, so a bare props() would not be found in this template;
    // this-> delays the lookup until Props is known.
    ui::Node render() const override { return ui::component<Page>(Build(this->props())); }
};

namespace build {
// These declarations must stand before the classes below, which use the functions' addresses as
// template arguments. A return type has to be exactly the props_type of the page it is paired
// with, or the class does not compile.
components::FolderViewPageProps folder_view(const FolderViewProps& p);
components::EmailViewPageProps email_view(const EmailViewProps& p);
// Takes ui::NoProps, though there is nothing to read from it, because PageRoute expects a function
// of the form Build(const Props&).
components::ComposePageProps compose(const ui::NoProps& p);
components::ComposePageProps compose_reply(const ComposeReplyProps& p);
components::ComposePageProps compose_reply_all(const ComposeReplyAllProps& p);
components::ComposePageProps compose_forward(const ComposeForwardProps& p);
components::AccountFormPageProps new_account(const ui::NoProps& p);
components::AccountFormPageProps edit_account(const EditAccountProps& p);
components::FilterViewPageProps filter_view(const FilterViewProps& p);
components::FilterFormPageProps filter_new(const FilterNewProps& p);
components::FilterFormPageProps filter_edit(const FilterEditProps& p);
components::RuleListPageProps rule_list(const RuleListProps& p);
components::RuleFormPageProps rule_new(const RuleNewProps& p);
components::RuleFormPageProps rule_edit(const RuleEditProps& p);
}  // namespace build

// Route::Inbox shows the start page (start_page.h), its own component.
class FolderView final
    : public PageRoute<FolderViewProps, components::FolderViewPage, &build::folder_view> {};
class EmailView final
    : public PageRoute<EmailViewProps, components::EmailViewPage, &build::email_view> {};
// The four compose classes show the same ComposePage and differ only in their props and build
// function.
class Compose final : public PageRoute<ui::NoProps, components::ComposePage, &build::compose> {};
class ComposeReply final
    : public PageRoute<ComposeReplyProps, components::ComposePage, &build::compose_reply> {};
class ComposeReplyAll final
    : public PageRoute<ComposeReplyAllProps, components::ComposePage, &build::compose_reply_all> {};
class ComposeForward final
    : public PageRoute<ComposeForwardProps, components::ComposePage, &build::compose_forward> {};
// Has no page_props, unlike Compose and NewAccount: those take nothing from the route either, but
// their page has props that other routes fill.
class Settings final : public FixedPageRoute<components::SettingsPage> {};
class NewAccount final
    : public PageRoute<ui::NoProps, components::AccountFormPage, &build::new_account> {};
class EditAccount final
    : public PageRoute<EditAccountProps, components::AccountFormPage, &build::edit_account> {};
class FilterView final
    : public PageRoute<FilterViewProps, components::FilterViewPage, &build::filter_view> {};
class FilterNew final
    : public PageRoute<FilterNewProps, components::FilterFormPage, &build::filter_new> {};
class FilterEdit final
    : public PageRoute<FilterEditProps, components::FilterFormPage, &build::filter_edit> {};
class RuleList final
    : public PageRoute<RuleListProps, components::RuleListPage, &build::rule_list> {};
class RuleNew final : public PageRoute<RuleNewProps, components::RuleFormPage, &build::rule_new> {};
class RuleEdit final
    : public PageRoute<RuleEditProps, components::RuleFormPage, &build::rule_edit> {};

}  // namespace tessarin::routes
