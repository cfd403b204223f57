/*
 * Draws one labelled input whose text comes from props and whose changes go back whole through
 * oninput; it keeps no copy of the text.
 */
#include "components/account_form/form_field.h"

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr const char* kInputClass =
    "w-full px-3 py-2 text-sm border border-gray-300 rounded-lg focus:outline-none "
    "focus:ring-2 focus:ring-blue-500";
constexpr const char* kLabelClass = "block text-sm font-medium text-gray-700 mb-1";

}  // namespace

// The secret flag changes only the input type, so value and callback work alike for passwords. The
// handler looks up props() at each event, not at render.
Node FormField::render() const {
    return div(label({cls(kLabelClass)}, props().label),
               input({type(props().secret ? "password" : "text"), cls(kInputClass),
                      placeholder(props().placeholder), value(props().value),
                      on_input([this](const Event& e) { props().oninput(e.value); })}));
}

}  // namespace tessarin::components
