#pragma once

// ui::Event, what a handler receives, and the one list of event types
// (TESSARIN_UI_EVENTS); listener options (prevention, coalescing).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/element_ref.h"

namespace tessarin::ui {

// The one list of event types. The page's bridge learns the types from the
// listener declarations it is sent (it listens for a type once an element
// declares it), so this table is the only list there is.
#define TESSARIN_UI_EVENTS(X)            \
    X(Click, "click")                    \
    X(ContextMenu, "contextmenu")        \
    X(MouseDown, "mousedown")            \
    X(MouseMove, "mousemove")            \
    X(MouseUp, "mouseup")                \
    X(KeyDown, "keydown")                \
    X(Input, "input")                    \
    X(Change, "change")                  \
    X(Scroll, "scroll")                  \
    X(Wheel, "wheel")                    \
    X(DblClick, "dblclick")              \
    X(FocusIn, "focusin")                \
    X(FocusOut, "focusout")              \
    X(KeyUp, "keyup")                    \
    X(Submit, "submit")                  \
    X(Paste, "paste")                    \
    X(DragStart, "dragstart")            \
    X(DragOver, "dragover")              \
    X(Drop, "drop")                      \
    /* keydown anywhere in the window */ \
    X(WindowKeyDown, "windowkeydown")

enum class EventType : std::uint8_t {
#define TESSARIN_UI_EVENT_ENUM(name, wire) name,
    TESSARIN_UI_EVENTS(TESSARIN_UI_EVENT_ENUM)
#undef TESSARIN_UI_EVENT_ENUM
};

// The names used on the wire: the DOM event names ("click", "scroll", ...),
// and "windowkeydown" for a window-level keydown listener.
std::string_view event_name(EventType type);
std::optional<EventType> event_type_from_name(std::string_view name);

// What a handler receives. Fields that the event kind does not carry stay at
// their defaults (a keydown has no coordinates, a click no key).
struct Event {
    EventType type = EventType::Click;
    // Pointer position in CSS pixels relative to the web view (NaN when the
    // page could not tell).
    double client_x = 0;
    double client_y = 0;
    int button = 0;   // 0 main, 1 middle, 2 secondary
    std::string key;  // KeyboardEvent.key, e.g. "/", "ArrowDown", "f"
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    std::string value;  // the target's value (input, change; also others when the target has one)
    bool checked = false;  // the target's checked state
    // scroll: the scrolled element's position, content height and viewport
    // height, in CSS pixels.
    double scroll_top = 0;
    double scroll_left = 0;
    double scroll_height = 0;
    double client_height = 0;
    // wheel: the wheel's deltas (WheelEvent.deltaX/deltaY).
    double delta_x = 0;
    double delta_y = 0;
    std::string text;  // paste, drop: the plain-text data
    // The lower-case tag name of the real DOM target ("input", "textarea",
    // "body", ...), also when it is not one of ours.
    std::string target_tag;
    ElementRef target;   // the innermost element of ours the event came from
    ElementRef current;  // the element whose handler is running
};

// A key that a keydown listener declares for default prevention. A modifier
// left unset matches either state; set, it must be held (true) or not
// (false). {.key = "/"} matches "/" with any modifiers; {.key = "f",
// .ctrl = true} matches Control+f but not F (whose key value is "F").
struct KeyMatch {
    std::string key;
    std::optional<bool> ctrl;
    std::optional<bool> shift;
    std::optional<bool> alt;
    std::optional<bool> meta;

    bool matches(const Event& e) const;
    bool operator==(const KeyMatch&) const = default;
};

// Decided at render time and applied by the page synchronously while the
// event is dispatched (the C++ handler runs later, too late to prevent
// anything).
struct ListenOptions {
    bool prevent_default = false;
    bool stop_propagation = false;
    // keydown only: prevent the default action when one of these matches
    // (in addition to prevent_default, which prevents it for every key).
    std::vector<KeyMatch> prevent_keys;
    // Events of this listener cross to C++ at most once per animation frame:
    // the last one of the frame wins (prevention still applies to every one).
    // For mousemove drags, scroll and dragover.
    bool coalesce = false;

    bool operator==(const ListenOptions&) const = default;
};

}  // namespace tessarin::ui
