#include "components/reader/email_view.h"

#include <fmt/format.h>

#include <utility>

#include "async/background.h"
#include "components/common/folder_icon.h"
#include "components/common/menu_place.h"
#include "components/reader/size_text.h"
#include "models/folder.h"
#include "server_fns/emails.h"
#include "text/file_name.h"
#include "ui/engine/html.h"
#include "ui/engine/server_data.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr const char* kGreyButton =
    "px-3 py-1.5 text-sm bg-gray-100 hover:bg-gray-200 rounded transition-colors";
constexpr const char* kBlueButton =
    "px-3 py-1.5 text-sm bg-blue-50 text-blue-700 hover:bg-blue-100 rounded transition-colors";
constexpr const char* kRedButton =
    "px-3 py-1.5 text-sm bg-red-50 text-red-700 hover:bg-red-100 rounded transition-colors";
constexpr const char* kLoadingBox = "flex-1 flex items-center justify-center text-gray-400";
// A failed load, padded like the header block beside it would be.
constexpr const char* kLoadErrorBox =
    "flex-1 flex items-center justify-center px-6 py-4 text-sm text-red-600 break-words";

std::string joined(const std::vector<models::EmailAddress>& list) {
    std::string out;
    for (const auto& a : list) {
        if (!out.empty()) out += ", ";
        out += models::to_text(a);
    }
    return out;
}

// The value reads in its own direction: a right-to-left name starts at the
// right. Wrapping and the labels' column are the stylesheet's.
Node header_row(const char* label, std::string value, const char* value_class) {
    return div({cls("flex gap-2")}, span({cls("text-gray-500 w-12")}, label),
               span({cls(value_class), attr("dir", "auto")}, std::move(value)));
}

// The sink's answer, awaited. Built outside the coroutine, so that no
// temporary of the co_await expression owns the data.
async::CallbackAwaiter<std::optional<std::string>> saved_by(AttachmentSink sink,
                                                            models::AttachmentData data) {
    return await_callback<std::optional<std::string>>(
        [sink = std::move(sink), data = std::make_shared<models::AttachmentData>(std::move(data))](
            AttachmentSaved done) { sink(std::move(*data), std::move(done)); });
}

}  // namespace

// --- EmailViewPanel --------------------------------------------------------

EmailViewPanel::EmailViewPanel() { start_load(); }

EmailViewPanel::~EmailViewPanel() {
    // A large body leaves freed pages behind it in the heaps.
    if (const auto& plan = body_plan_.peek(); plan && plan->size > kInlineBodyBytes) {
        async::return_free_memory();
    }
}

void EmailViewPanel::props_changed(const EmailViewPanelProps& previous) {
    // Another account alone does not reload: the id names the message.
    if (previous.email_id != props().email_id) start_load();
}

void EmailViewPanel::start_load() {
    body_slot_.cancel();
    if (const auto& plan = body_plan_.peek(); plan && plan->size > kInlineBodyBytes) {
        async::return_free_memory();
    }
    email_.set(std::nullopt);
    body_plan_.set(nullptr);
    attachments_.set({});
    save_errors_.set({});
    load_.restart();
    action_error_.clear();
    spawn(load_slot_, [this, account = props().account_id, id = props().email_id] {
        return load(account, id);
    });
}

Task<void> EmailViewPanel::load(std::string account_id, std::int64_t email_id) {
    RenderHold loading(this);
    auto email = co_await server_fns::get_email(account_id, email_id);
    if (email) {
        // Reading the whole message marks it read on the back end: the list
        // beside the pane shows that without loading again.
        if (email->is_read) {
            report({.kind = EmailOutcome::Kind::read, .email_id = email_id, .value = true});
        }
        show_body(*email);
        email_.set(std::move(*email));
        load_.succeeded();
    } else {
        load_.failed(fmt::format("Could not load email: {}", email.error().text()));
    }
    auto attachments = co_await server_fns::list_attachments(account_id, email_id);
    if (attachments) attachments_.set(std::move(*attachments));
}

void EmailViewPanel::show_body(const models::Email& email) {
    const std::size_t size = email.body_html   ? email.body_html->size()
                             : email.body_text ? email.body_text->size()
                                               : 0;
    // Small bodies are ready at once; one too large to show needs no cleaning.
    if (size <= kInlineBodyBytes || size > kMaxShownBodyBytes) {
        body_plan_.set(
            std::make_shared<const BodyPlan>(plan_body(email.body_html, email.body_text)));
        return;
    }
    // Cleaning megabytes takes seconds: the beginning is cleaned here and
    // shown at once, the whole in the background.
    body_plan_.set(
        std::make_shared<const BodyPlan>(plan_body_beginning(email.body_html, email.body_text)));
    spawn(body_slot_, [this, html = email.body_html, text = email.body_text] {
        return finish_body(html, text);
    });
}

Task<void> EmailViewPanel::finish_body(std::optional<std::string> html,
                                       std::optional<std::string> text) {
    RenderHold loading(this);
    const std::size_t size = html ? html->size() : text ? text->size() : 0;
    // A named function, not a temporary lambda inside the co_await: g++ 12
    // destroys such a lambda's captures twice.
    std::function<std::shared_ptr<const BodyPlan>()> work = [html = std::move(html),
                                                             text = std::move(text)] {
        return std::make_shared<const BodyPlan>(plan_body(html, text));
    };
    auto plan = co_await async::in_background<std::shared_ptr<const BodyPlan>>(std::move(work));
    if (plan) {
        body_plan_.set(std::move(*plan));
    } else {
        BodyPlan failed;
        failed.kind = BodyPlan::Kind::too_large;
        failed.size = size;
        body_plan_.set(std::make_shared<const BodyPlan>(std::move(failed)));
    }
}

void EmailViewPanel::report(EmailOutcome outcome) const {
    if (props().on_outcome) props().on_outcome(outcome);
}

void EmailViewPanel::close() const {
    if (props().on_close) {
        props().on_close();
    } else if (nav_) {
        nav_->back();
    }
}

Task<void> EmailViewPanel::failed(std::string text, bool in_menu) const {
    error_in_menu_ = in_menu;
    co_await action_error_.show(std::move(text));
}

// A failed action leaves the message where it was and says why beside the
// button that started it.
Task<void> EmailViewPanel::toggle_flag(std::int64_t email_id, bool value) const {
    auto done = co_await server_fns::set_flag(props().account_id, email_id, "flagged", value);
    if (!done) {
        co_await failed(
            fmt::format("Could not {}: {}", value ? "flag" : "unflag", failure_words(done.error())),
            false);
        co_return;
    }
    report({.kind = EmailOutcome::Kind::flagged, .email_id = email_id, .value = value});
    // The panel may show another message by now; its flag is not this one's.
    if (!email_.peek() || email_.peek()->id != email_id) co_return;
    email_.update([value](std::optional<models::Email>& e) { e->is_flagged = value; });
}

Task<void> EmailViewPanel::mark_unread(std::int64_t email_id) const {
    auto done = co_await server_fns::set_flag(props().account_id, email_id, "read", false);
    if (!done) {
        co_await failed(fmt::format("Could not mark unread: {}", failure_words(done.error())),
                        false);
        co_return;
    }
    report({.kind = EmailOutcome::Kind::read, .email_id = email_id, .value = false});
    close();
}

Task<void> EmailViewPanel::load_folders() const {
    auto folders = co_await folder_lists_.read(props().account_id);
    if (folders) {
        folders_.set(std::move(*folders));
        co_return;
    }
    co_await failed(fmt::format("Could not load folders: {}", failure_words(folders.error())),
                    true);
}

Task<void> EmailViewPanel::move_to(std::int64_t email_id, std::int64_t folder_id,
                                   std::string folder_name) const {
    auto done = co_await server_fns::move_email(props().account_id, email_id, folder_id);
    if (!done) {
        co_await failed(
            fmt::format("Could not move to {}: {}", folder_name, failure_words(done.error())),
            true);
        co_return;
    }
    report({.kind = EmailOutcome::Kind::removed, .email_id = email_id});
    close();
}

Task<void> EmailViewPanel::remove(std::int64_t email_id) const {
    auto done = co_await server_fns::delete_email(props().account_id, email_id);
    if (!done) {
        co_await failed(fmt::format("Could not delete: {}", failure_words(done.error())), false);
        co_return;
    }
    report({.kind = EmailOutcome::Kind::removed, .email_id = email_id});
    close();
}

Task<void> EmailViewPanel::place_move_menu(ElementRef menu, std::string key) const {
    // Measured where its classes put it: below the button, whole.
    auto box = co_await menu.bounding_rect();
    auto anchor = co_await menu_anchor_.bounding_rect();
    auto view = co_await view_size();
    // Unmeasured, it shows where its classes put it.
    MenuPlace place{.key = std::move(key)};
    if (box && anchor && view) {
        const double gap = box->y - (anchor->y + anchor->height);
        const MenuSpan span = menu_span(box->y, anchor->y - gap, box->height, view->height);
        const double left =
            menu_start(anchor->x, anchor->x + anchor->width, box->width, view->width);
        if (span.start != box->y || span.size != box->height || left != box->x) {
            place.fixed = true;
            place.left = left;
            place.top = span.start;
            if (span.size < box->height) place.height = span.size;
        }
    }
    menu_place_.set(std::move(place));
}

Task<void> EmailViewPanel::download(std::int64_t attachment_id, std::string name) const {
    if (!downloads_ || !downloads_->sink) co_return;
    const AttachmentSink sink = *downloads_->sink;
    save_errors_.update([attachment_id](auto& errors) { errors.erase(attachment_id); });
    // The answer is read off this thread; here it only changes hands, so
    // the interface stays quick however large the file is.
    auto data = co_await server_fns::get_attachment_with_data(props().account_id, attachment_id);
    std::optional<std::string> error;
    if (!data) {
        error = data.error().text();
    } else {
        error = co_await saved_by(sink, std::move(*data));
    }
    if (!error) co_return;
    save_errors_.update([&](auto& errors) {
        errors[attachment_id] = fmt::format("Could not save {}: {}", name, *error);
    });
}

Node EmailViewPanel::toolbar(const models::Email& email) const {
    const std::int64_t id = email.id;
    const std::string& account = props().account_id;
    const bool flagged = email.is_flagged;
    const auto& error = action_error_.get();
    return div(
        {cls("flex items-center gap-2 px-4 py-2 border-b border-gray-200 flex-wrap"),
         data("part", "email-actions")},
        button({cls(kGreyButton), on_click([this] { close(); })},
               props().on_close ? "Close" : "Back"),
        button({cls(kBlueButton), on_click([this, account, id] {
                    if (nav_) nav_->push(routes::Route::ComposeReply{account, std::to_string(id)});
                })},
               "Reply"),
        button({cls(kBlueButton), on_click([this, account, id] {
                    if (nav_) {
                        nav_->push(routes::Route::ComposeReplyAll{account, std::to_string(id)});
                    }
                })},
               "Reply All"),
        button({cls(kBlueButton), on_click([this, account, id] {
                    if (nav_) {
                        nav_->push(routes::Route::ComposeForward{account, std::to_string(id)});
                    }
                })},
               "Forward"),
        button({cls(kGreyButton), on_click([this, id, flagged] {
                    action_error_.clear();
                    spawn([this, id, flagged] { return toggle_flag(id, !flagged); });
                })},
               flagged ? "Unflag" : "Flag"),
        button({cls(kGreyButton), on_click([this, id] {
                    action_error_.clear();
                    spawn([this, id] { return mark_unread(id); });
                })},
               "Mark Unread"),
        div({cls("relative"), on_mounted([this](const ElementRef& r) { menu_anchor_ = r; })},
            button({cls(kGreyButton), on_click([this] {
                        action_error_.clear();
                        // Each opening is measured afresh, where its classes put it.
                        menu_place_.set(std::nullopt);
                        if (!menu_open_.peek() && folders_.peek().empty()) {
                            spawn([this] { return load_folders(); });
                        }
                        menu_open_.set(!menu_open_.peek());
                    })},
                   "Move to..."),
            menu_open_.get() ? move_menu(email) : Node()),
        button({cls(kRedButton), on_click([this, id] {
                    action_error_.clear();
                    spawn([this, id] { return remove(id); });
                })},
               "Delete"),
        // A move's failure stands in its menu while that is open.
        error && (!error_in_menu_ || !menu_open_.get())
            ? span({cls("px-2 py-1 text-sm text-red-600 bg-red-50 rounded break-words"),
                    data("part", "action-error")},
                   error->text)
            : Node());
}

Node EmailViewPanel::move_menu(const models::Email& email) const {
    std::vector<Node> entries;
    const std::int64_t id = email.id;
    const auto& error = action_error_.get();
    if (error && error_in_menu_) {
        entries.push_back(div({cls("px-3 py-2 text-sm text-red-600 bg-red-50 break-words"),
                               data("part", "action-error")},
                              error->text)
                              .keyed("error"));
    }
    const auto& folders = folders_.get();
    for (const auto& folder : folders) {
        if (folder.id == email.folder_id) continue;
        const std::int64_t target = folder.id;
        entries.push_back(
            button({cls("w-full text-left px-3 py-2 text-sm hover:bg-gray-100 transition-colors"),
                    on_click([this, id, target, name = folder.name] {
                        action_error_.clear();
                        spawn([this, id, target, name] { return move_to(id, target, name); });
                    })},
                   i({cls(fmt::format("{} w-4 text-center text-gray-400 text-xs mr-2",
                                      folder_icon_class(folder.folder_type)))}),
                   folder.name)
                .keyed(std::to_string(folder.id)));
    }
    // What the menu holds decides its height, so each content gets an
    // element of its own, measured once mounted.
    std::string key = fmt::format("move-menu-{}-{}-{}", id, folders.size(),
                                  error && error_in_menu_ ? error->serial : 0);
    const auto& place = menu_place_.get();
    // Hidden until it is placed, so that it never shows first where it does
    // not fit and then jumps (and a click meant for it lands beneath it).
    const bool placed = place && place->key == key;
    const bool moved = placed && place->fixed;
    std::string style_text;
    if (moved) {
        style_text = fmt::format("left: {}px; top: {}px;", place->left, place->top);
        if (place->height) style_text += fmt::format(" max-height: {}px;", *place->height);
    }
    // Below the button while it fits there; else fixed in the window (out of
    // the pane's clip): above the button, or on the roomier side cut to it.
    std::string classes = moved ? "fixed w-48 bg-white border border-gray-200 rounded shadow-lg "
                                  "z-50 max-h-64 overflow-y-auto"
                                : "absolute top-full left-0 mt-1 w-48 bg-white border "
                                  "border-gray-200 rounded shadow-lg z-50 max-h-64 overflow-y-auto";
    if (!placed) classes += " invisible";
    return div({cls(std::move(classes)), data("part", "move-menu"),
                style_text.empty() ? Attr{"style", {}, false} : style(style_text),
                on_mounted([this, key](const ElementRef& menu) {
                    spawn(menu_place_slot_,
                          [this, menu, key] { return place_move_menu(menu, key); });
                })},
               std::move(entries))
        .keyed(std::move(key));
}

Node EmailViewPanel::header_block(const models::Email& email) const {
    return div({cls("px-6 py-4 border-b border-gray-100")},
               h1({cls("text-xl font-semibold text-gray-900 mb-3"), data("part", "subject"),
                   attr("dir", "auto")},
                  email.subject),
               div({cls("space-y-1 text-sm"), data("part", "headers")},
                   header_row("From:", models::to_text(email.from), "font-medium text-gray-800"),
                   header_row("To:", joined(email.to), "text-gray-700"),
                   email.cc.empty() ? Node() : header_row("CC:", joined(email.cc), "text-gray-700"),
                   header_row("Date:", email.date, "text-gray-600")));
}

Node EmailViewPanel::attachment_row() const {
    const auto& list = attachments_.get();
    if (list.empty()) return {};
    const auto& errors = save_errors_.get();
    std::vector<Node> chips;
    chips.reserve(list.size());
    for (const auto& a : list) {
        const std::int64_t attachment_id = a.id;
        // Shown as it is saved: no invisible character tells another name.
        std::string name = text::attachment_file_name(a.filename);
        // A name wider than the band is cut with an ellipsis (the whole of it
        // in the title), so the band never scrolls sideways and the clip
        // stays on the name's line.
        chips.push_back(
            button({cls("inline-flex items-center gap-1 px-2 py-1 text-xs bg-white border "
                        "border-gray-200 rounded hover:bg-blue-50 hover:border-blue-300 "
                        "cursor-pointer transition-colors max-w-full"),
                    title(name), on_click([this, attachment_id, name] {
                        spawn(
                            [this, attachment_id, name] { return download(attachment_id, name); });
                    })},
                   // Clipped rather than hidden: the same ellipsis, and the
                   // glyphs are not cut at the line's top and bottom.
                   span({cls("min-w-0 overflow-x-clip text-ellipsis whitespace-nowrap"),
                         attr("dir", "auto")},
                        fmt::format("📎 {}", name)),
                   span({cls("text-gray-400 flex-shrink-0")},
                        fmt::format("({})", attachment_size_text(a.size))))
                .keyed(std::to_string(a.id)));
        if (auto e = errors.find(a.id); e != errors.end()) {
            chips.push_back(
                span({cls("py-1 text-xs text-red-600 break-words max-w-full")}, e->second)
                    .keyed(fmt::format("error-{}", a.id)));
        }
    }
    return div({cls("px-6 py-2 border-b border-gray-100 bg-gray-50"), data("part", "attachments")},
               div({cls("flex flex-wrap gap-2")}, std::move(chips)));
}

Node EmailViewPanel::body(const models::Email& email) const {
    (void)email;
    // Focusable, so that a click into the message leaves the page keys with it.
    return div(
        {cls("flex-1 overflow-y-auto px-6 py-4"), data("part", "message-body"), tabindex("-1")},
        component<MessageBody>({.plan = body_plan_.get()}));
}

Node EmailViewPanel::render() const {
    const auto& email = email_.get();
    if (!email) {
        const auto& error = load_.get().error;
        if (error) return div({cls(kLoadErrorBox)}, *error);
        return div({cls(kLoadingBox)}, "Loading email...");
    }
    // Keyed, so that the attachment row coming and going never rebuilds the
    // body after it.
    return div({cls("flex-1 flex flex-col overflow-hidden bg-white")},
               toolbar(*email).keyed("toolbar"), header_block(*email).keyed("header"),
               attachment_row().keyed("attachments"), body(*email).keyed("body"));
}

}  // namespace tessarin::components
