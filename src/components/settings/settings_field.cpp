/*
 * Draws a label above a one-line input straight from the props; the text lives with the owner,
 * which gets each input through its callback and passes the value to show back in.
 */
#include "components/settings/settings_field.h"

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node SettingsField::render() const {
    const auto& p = props();
    return div(label({cls("block text-xs font-medium text-gray-600 mb-1")}, p.label),
               input({type(p.is_secret ? "password" : "text"),
                      cls("w-full px-3 py-1.5 text-sm border border-gray-300 rounded "
                          "focus:outline-none focus:ring-2 focus:ring-blue-500"),
                      placeholder(p.placeholder), value(p.value),
                      on_input([cb = p.oninput](const Event& e) { cb(e.value); })}));
}

}  // namespace tessarin::components
