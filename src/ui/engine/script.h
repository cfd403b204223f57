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
// DOM changes caused by the state writes made before it, so
//   selected.set(id); run_script("document.querySelector(...)?.scrollIntoView()");
// finds the row in its new state. Call these from interface code (render
// helpers, handlers, hooks, tasks); outside of it the request is reported and
// dropped (an awaited one fails). The string host runs no scripts: run_script
// is dropped there and eval fails.

// Fire and forget.
void run_script(std::string js);

// Awaited: co_await eval("await new Promise(r => setTimeout(r, 4000))").
// The text is the BODY of an async function: top-level await works, and a
// result is handed back with `return`, e.g. eval("return document.title").
CallbackAwaiter<ScriptResult> eval(std::string js);

}  // namespace tessarin::ui
