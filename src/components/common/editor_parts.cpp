/*
 * Builds the shared frame and form blocks of the condition editors and checks their input before a
 * save. The blocks hold no state: current values come in as arguments, and edits go out through
 * the callbacks given. An editor puts its blocks together in the `form` function it hands to
 * body(), which calls it only when the load shows neither an error nor a wait.
 */
#include "components/common/editor_parts.h"

#include <memory>

#include "components/common/condition_vocabulary.h"
#include "components/common/still_waiting.h"
#include "ui/engine/html.h"

namespace tessarin::components::editor {

using namespace tessarin::ui;

std::optional<std::string> check_name_and_conditions(
    const std::string& trimmed_name, const std::vector<models::FilterCondition>& conditions) {
    // The name must arrive already trimmed, because one made of spaces would pass this test.
    if (trimmed_name.empty()) return "Name is required";
    for (const auto& c : conditions) {
        // A condition that condition_for_field has just made for a date or text field has an empty
        // value, so it is refused here until the user fills it in. A yes/no condition passes even
        // with an empty value. An empty list passes as well, since the loop has nothing to refuse.
        if (c.value.empty() && condition_kind(c.field) != ConditionKind::YesNo) {
            return "All conditions must have a value";
        }
    }
    return std::nullopt;
}

Node page(std::string title, Node body) {
    return div({cls("flex-1 flex flex-col overflow-y-auto bg-white")},
               div({cls("p-4 border-b border-gray-200")},
                   h2({cls("text-lg font-semibold text-gray-800")}, std::move(title))),
               std::move(body));
}

Node loading() { return div({cls("p-6 text-gray-400")}, "Loading..."); }

Node body(const ui::LoadStatus& load, Node retry, Node way_back,
          const std::function<Node()>& form) {
    // A failed read that is tried again keeps its error on show.
    if (load.error) {
        return div({cls("p-6 space-y-6 max-w-2xl")}, div(error_box(*load.error), std::move(retry)),
                   div({cls("flex gap-3")}, std::move(way_back)));
    }
    // Tested after the error, so a retry in progress that still carries the last error draws the
    // error box and not "Loading...".
    if (load.loading) {
        return fragment(
            loading(),
            div({cls("px-6")},
                component<StillWaiting>({.text = "Still waiting for the mail back end...",
                                         .classes = "block mb-3 text-sm text-gray-500"}),
                div({cls("flex")}, std::move(way_back))));
    }
    // Calling `form` this late means that its code may count on the record having been read.
    return form();
}

Node error_box(std::string text) {
    return div({cls("p-3 bg-red-50 border border-red-200 rounded text-red-700 text-sm")},
               std::move(text));
}

Node name_block(std::string placeholder_text, std::string current,
                std::function<void(std::string)> on_text) {
    // The input shows `current` and reports each edit at once, so the caller has to store the text
    // and pass it back on the next draw.
    return div(
        label({cls("block text-sm font-medium text-gray-700 mb-1")}, "Name"),
        input({type("text"),
               cls("w-full px-3 py-2 border border-gray-300 rounded-lg focus:outline-none "
                   "focus:ring-2 focus:ring-blue-500 text-sm"),
               placeholder(std::move(placeholder_text)), value(std::move(current)),
               on_input([on_text = std::move(on_text)](const Event& e) { on_text(e.value); })}));
}

Node match_block(const std::string& match_type, std::function<void(std::string)> on_choose) {
    return div(
        label({cls("block text-sm font-medium text-gray-700 mb-1")}, "Match"),
        div({cls("flex gap-4")}, match_type_radios(match_type, "flex items-center gap-1 text-sm",
                                                   std::move(on_choose))));
}

Node list_block(std::string list_label, std::vector<Node> rows, std::string add_label,
                std::function<void()> on_add) {
    return div(label({cls("block text-sm font-medium text-gray-700 mb-2")}, std::move(list_label)),
               div({cls("space-y-2")}, std::move(rows)),
               button({cls("mt-2 px-3 py-1.5 text-sm text-blue-600 hover:bg-blue-50 rounded "
                           "transition-colors"),
                       on_click([on_add = std::move(on_add)] { on_add(); })},
                      std::move(add_label)));
}

Node save_block(bool saving, std::function<void()> on_save, Node cancel_link) {
    // `saving` disables the button only once the page is drawn again, so `on_save` itself must
    // turn away a second click that comes before that.
    return div({cls("flex gap-3 pt-4")},
               button({cls("px-4 py-2 bg-blue-600 text-white text-sm rounded-lg "
                           "hover:bg-blue-700 transition-colors disabled:opacity-50"),
                       disabled(saving), on_click([on_save = std::move(on_save)] { on_save(); })},
                      saving ? "Saving..." : "Save"),
               std::move(cancel_link));
}

}  // namespace tessarin::components::editor
