#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element_ref.h"

namespace tessarin::ui {

enum class EventType : std::uint8_t {
    Click,
    ContextMenu,
    MouseDown,
    MouseMove,
    MouseUp,
    KeyDown,
    Input,
    Change,
};

// The DOM event names ("click", "contextmenu", "mousedown", "mousemove",
// "mouseup", "keydown", "input", "change") used on the wire.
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
    ElementRef target;     // the innermost element of ours the event came from
    ElementRef current;    // the element whose handler is running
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

    bool operator==(const ListenOptions&) const = default;
};

}  // namespace tessarin::ui
