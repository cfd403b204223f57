#pragma once

// Scripts run in the page: fire and forget, or evaluated with a result.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/engine/task.h"

namespace tessarin::ui {

// The outcome of an awaited script: its result as JSON (null when it
// returned nothing), or the text of what it threw.
using ScriptResult = std::expected<nlohmann::json, std::string>;

// Scripts run in the web view in the same ordered queue as the DOM changes:
// a script requested while handling an event or in a task runs after the
// DOM changes caused by the state writes made before it, so a script that
// reads the page after `selected.set(id)` finds the row in its new state.
// Components reach their own elements through refs (element_ref.h: focus,
// scroll_into_view, bounding_rect) and wait with async::sleep_for; a script is
// for what the page alone can answer. Call these from interface code (render
// helpers, handlers, hooks, tasks); outside of it the request is reported and
// dropped (an awaited one fails). The string host runs no scripts: run_script
// is dropped there and eval fails.

// Fire and forget.
void run_script(std::string js);

// Awaited: co_await eval("return document.title").
// The text is the BODY of an async function: top-level await works, and a
// result is handed back with `return`.
CallbackAwaiter<ScriptResult> eval(std::string js);

}  // namespace tessarin::ui
