#pragma once

// Element builders, attribute helpers and listeners for markup:
//
//   button({cls("px-3 py-1.5"), disabled(syncing.get()), title("Sync all folders"),
//           on_click([this] { spawn([this] { return sync(); }); })},
//          "↻ Sync All")
//
// Elements under svg(...) are created in the SVG namespace.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui/engine/event.h"
#include "ui/engine/node.h"

namespace tessarin::ui {

// --- elements -------------------------------------------------------------
inline constexpr Tag a{"a"};
inline constexpr Tag article{"article"};
inline constexpr Tag aside{"aside"};
inline constexpr Tag b{"b"};
inline constexpr Tag br{"br"};
inline constexpr Tag button{"button"};
inline constexpr Tag code{"code"};
inline constexpr Tag div{"div"};
inline constexpr Tag em{"em"};
inline constexpr Tag footer{"footer"};
inline constexpr Tag form{"form"};
inline constexpr Tag h1{"h1"};
inline constexpr Tag h2{"h2"};
inline constexpr Tag h3{"h3"};
inline constexpr Tag h4{"h4"};
inline constexpr Tag header{"header"};
inline constexpr Tag hr{"hr"};
inline constexpr Tag i{"i"};
inline constexpr Tag i_{"i"};  // for scopes where `i` is a loop variable
inline constexpr Tag img{"img"};
inline constexpr Tag input{"input"};
inline constexpr Tag label{"label"};
inline constexpr Tag li{"li"};
inline constexpr Tag main_{"main"};
inline constexpr Tag nav{"nav"};
inline constexpr Tag ol{"ol"};
inline constexpr Tag option{"option"};
inline constexpr Tag p{"p"};
inline constexpr Tag pre{"pre"};
inline constexpr Tag section{"section"};
inline constexpr Tag select{"select"};
inline constexpr Tag select_{"select"};  // where POSIX select() is visible
inline constexpr Tag small{"small"};
inline constexpr Tag span{"span"};
inline constexpr Tag strong{"strong"};
inline constexpr Tag table{"table"};
inline constexpr Tag tbody{"tbody"};
inline constexpr Tag td{"td"};
inline constexpr Tag textarea{"textarea"};
inline constexpr Tag th{"th"};
inline constexpr Tag thead{"thead"};
inline constexpr Tag tr{"tr"};
inline constexpr Tag ul{"ul"};
// SVG
inline constexpr Tag svg{"svg"};
inline constexpr Tag g{"g"};
inline constexpr Tag path{"path"};
inline constexpr Tag circle{"circle"};

// A stylesheet link for the document head: head(<link rel="stylesheet" href=...>).
Node stylesheet(std::string href);

// --- attributes -----------------------------------------------------------
inline Attr attr(std::string name, std::string value) {
    return {std::move(name), std::move(value)};
}
// A boolean attribute: present (with an empty value) or absent.
inline Attr bool_attr(std::string name, bool on) { return {std::move(name), {}, on}; }

inline Attr cls(std::string v) { return attr("class", std::move(v)); }
inline Attr style(std::string v) { return attr("style", std::move(v)); }
inline Attr id(std::string v) { return attr("id", std::move(v)); }
inline Attr href(std::string v) { return attr("href", std::move(v)); }
inline Attr type(std::string v) { return attr("type", std::move(v)); }
inline Attr name(std::string v) { return attr("name", std::move(v)); }
inline Attr placeholder(std::string v) { return attr("placeholder", std::move(v)); }
inline Attr title(std::string v) { return attr("title", std::move(v)); }
inline Attr tabindex(std::string v) { return attr("tabindex", std::move(v)); }
inline Attr rel(std::string v) { return attr("rel", std::move(v)); }
inline Attr src(std::string v) { return attr("src", std::move(v)); }
inline Attr alt(std::string v) { return attr("alt", std::move(v)); }
inline Attr for_(std::string v) { return attr("for", std::move(v)); }
inline Attr role(std::string v) { return attr("role", std::move(v)); }
inline Attr rows(std::string v) { return attr("rows", std::move(v)); }
inline Attr option_value(std::string v) { return attr("value", std::move(v)); }  // <option value>
// data-<name>="v": data("email-id", "42").
inline Attr data(std::string_view name, std::string v) {
    return attr("data-" + std::string(name), std::move(v));
}

inline Attr disabled(bool on) { return bool_attr("disabled", on); }
inline Attr readonly(bool on) { return bool_attr("readonly", on); }
inline Attr required(bool on) { return bool_attr("required", on); }
inline Attr selected(bool on) { return bool_attr("selected", on); }
inline Attr multiple(bool on) { return bool_attr("multiple", on); }
inline Attr autofocus(bool on) { return bool_attr("autofocus", on); }

// --- properties (controlled form fields) ----------------------------------
// The live value of an input, textarea or select (for a select, set after
// its options exist, so the matching option shows).
inline Prop value(std::string v) { return {"value", std::move(v)}; }
inline Prop checked(bool on) { return {"checked", on}; }

// --- keys and mount -------------------------------------------------------
inline Key key(std::string k) { return {std::move(k)}; }

template <class F>
MountHandler on_mounted(F&& fn) {
    return {std::function<void(const ElementRef&)>(std::forward<F>(fn))};
}

// --- listeners ------------------------------------------------------------
// A handler takes `const Event&` or nothing. Options are fixed at render time
// and applied by the page synchronously: on_keydown(fn, {.prevent_keys =
// {{.key = "/"}, {.key = "f", .ctrl = true}}}); on_mousedown(fn, {.prevent_default
// = true, .stop_propagation = true}). Events bubble from the target to every
// ancestor with a listener of that type, up to one that stops propagation.
template <class F>
Listener on(EventType type, F&& fn, ListenOptions options = {}) {
    std::function<void(const Event&)> h;
    if constexpr (std::is_invocable_v<F&, const Event&>) {
        h = std::forward<F>(fn);
    } else {
        static_assert(std::is_invocable_v<F&>, "a handler takes (const Event&) or ()");
        h = [f = std::forward<F>(fn)](const Event&) mutable { f(); };
    }
    return {type, std::move(h), std::move(options)};
}

template <class F>
Listener on_click(F&& fn, ListenOptions o = {}) {
    return on(EventType::Click, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_contextmenu(F&& fn, ListenOptions o = {}) {
    return on(EventType::ContextMenu, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_mousedown(F&& fn, ListenOptions o = {}) {
    return on(EventType::MouseDown, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_mousemove(F&& fn, ListenOptions o = {}) {
    return on(EventType::MouseMove, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_mouseup(F&& fn, ListenOptions o = {}) {
    return on(EventType::MouseUp, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_keydown(F&& fn, ListenOptions o = {}) {
    return on(EventType::KeyDown, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_input(F&& fn, ListenOptions o = {}) {
    return on(EventType::Input, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_change(F&& fn, ListenOptions o = {}) {
    return on(EventType::Change, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_scroll(F&& fn, ListenOptions o = {}) {
    return on(EventType::Scroll, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_wheel(F&& fn, ListenOptions o = {}) {
    return on(EventType::Wheel, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_dblclick(F&& fn, ListenOptions o = {}) {
    return on(EventType::DblClick, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_focusin(F&& fn, ListenOptions o = {}) {
    return on(EventType::FocusIn, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_focusout(F&& fn, ListenOptions o = {}) {
    return on(EventType::FocusOut, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_keyup(F&& fn, ListenOptions o = {}) {
    return on(EventType::KeyUp, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_submit(F&& fn, ListenOptions o = {}) {
    return on(EventType::Submit, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_paste(F&& fn, ListenOptions o = {}) {
    return on(EventType::Paste, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_dragstart(F&& fn, ListenOptions o = {}) {
    return on(EventType::DragStart, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_dragover(F&& fn, ListenOptions o = {}) {
    return on(EventType::DragOver, std::forward<F>(fn), std::move(o));
}
template <class F>
Listener on_drop(F&& fn, ListenOptions o = {}) {
    return on(EventType::Drop, std::forward<F>(fn), std::move(o));
}
// Keydown anywhere in the window, also with the focus on the page body,
// for as long as the element that carries it is in the document. Event::target
// is the element of ours the key came from (empty otherwise) and
// Event::target_tag the real target's tag, so that a shortcut can leave keys
// typed into fields alone. An element's own keydown listener that stops
// propagation keeps the key from the window listeners.
template <class F>
Listener on_window_keydown(F&& fn, ListenOptions o = {}) {
    return on(EventType::WindowKeyDown, std::forward<F>(fn), std::move(o));
}

}  // namespace tessarin::ui
