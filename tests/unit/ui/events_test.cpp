/*
 * Checks which handlers an event reaches, what the options declared with a handler do to it, and
 * which data it carries. The tests fire events through TestHost and read the result from the
 * returned Fired, which holds the number of handlers run and whether the default was prevented,
 * and from traces that the handlers leave in a log, a signal or a static. Options such as
 * stop_propagation and prevent_keys are part of the rendered node, so they are settled before the
 * event arrives and not decided inside the handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct BubbleProps {
    std::vector<std::string>* log;
    bool stop_inner;
    bool operator==(const BubbleProps&) const = default;
};

class Inner : public Component<BubbleProps> {
public:
    Node render() const override {
        // Copies the pointer out of the props so that the handler can capture it alone, without
        // this. The vector belongs to the test and must outlive the host.
        auto* log = props().log;
        return button(
            {on_click(
                [log](const Event& e) { log->push_back("inner " + std::to_string(e.client_x)); },
                {.stop_propagation = props().stop_inner})},
            span("label"));
    }
};

class Outer : public Component<BubbleProps> {
public:
    Node render() const override {
        auto* log = props().log;
        // Logs 1 when the node that was hit is not the one whose handler is running. A click on
        // the span reaches this div by bubbling, which gives "outer 1".
        return div({on_click([log](const Event& e) {
                       log->push_back("outer " + std::to_string(e.target.id() != e.current.id()));
                   })},
                   component<Inner>(props()));
    }
};

TEST(Events, BubbleFromAChildComponentToAnAncestor) {
    std::vector<std::string> log;
    TestHost host;
    host.mount<Outer>({&log, false});
    // The span has no handler of its own, so the walk passes it and runs the button's and then the
    // div's, two in all. The coordinate is a floating-point number, which to_string prints with
    // six decimals.
    Fired f = host.click(host.query("span"), 12, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"inner 12.000000", "outer 1"}));
    EXPECT_EQ(f.handlers, 2u);
    EXPECT_FALSE(f.default_prevented);
}

TEST(Events, StopPropagationEndsTheWalk) {
    std::vector<std::string> log;
    TestHost host;
    host.mount<Outer>({&log, true});
    host.click(host.query("span"), 3, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"inner 3.000000"}));
}

// --- default prevention declared at render ------------------------------

class Keys : public Component<> {
public:
    Node render() const override {
        // The handler stores every key, while prevent_keys lists only those whose default is
        // stopped; the two work independently. The mousedown handler declares no option, as a
        // contrast to contextmenu.
        return div({tabindex("0"),
                    on_keydown([this](const Event& e) { last.set(e.key); },
                               {.prevent_keys = {{.key = "/"},
                                                 {.key = "f", .ctrl = true},
                                                 {.key = "ArrowDown"}}}),
                    on_contextmenu([] {}, {.prevent_default = true}), on_mousedown([] {})},
                   span(last.get()));
    }
    Signal<std::string> last;
};

struct KeyCase {
    std::string key;
    Modifiers mods;
    bool prevented;
};

TEST(Events, KeydownPreventsOnlyTheDeclaredKeys) {
    TestHost host;
    host.mount<Keys>();
    // "/" names no modifier and so matches with Shift held as well, while "f" asks for Ctrl. "F"
    // with Ctrl and Shift does not match the declared "f".
    const std::vector<KeyCase> cases{
        {"/", {}, true},
        {"/", {.shift = true}, true},  // any modifiers
        {"f", {.ctrl = true}, true},
        {"f", {}, false},  // needs Control
        {"F", {.ctrl = true, .shift = true}, false},
        {"ArrowDown", {}, true},
        {"Enter", {}, false},
    };
    for (const auto& c : cases) {
        Fired f = host.keydown(host.query("div"), c.key, c.mods);
        EXPECT_EQ(f.default_prevented, c.prevented) << c.key;
        EXPECT_EQ(host.query("span")->text(), c.key) << "the handler runs either way";
    }
    // Both events are fired at the span, but the handlers sit on the div around it, so its option
    // counts for events that bubble up too.
    EXPECT_TRUE(host.contextmenu(host.query("span")).default_prevented);
    EXPECT_FALSE(host.mousedown(host.query("span")).default_prevented);
}

// --- controlled fields ---------------------------------------------------

class Field : public Component<> {
public:
    Node render() const override {
        // Input of up to three bytes becomes the new state. Longer input leaves text as it was, so
        // the refusal changes no signal, and the field must still go back to the rendered value.
        return input({type("text"), value(text.get()), on_input([this](const Event& e) {
                          if (e.value.size() <= 3) text.set(e.value);  // longer input is refused
                      })});
    }
    Signal<std::string> text{"ab"};
};

TEST(Events, AControlledInputKeepsTheRenderedValue) {
    TestHost host;
    host.mount<Field>();
    MemNode* field = host.query("input");
    EXPECT_EQ(field->value(), "ab");

    host.input(field, "abc");
    EXPECT_EQ(field->value(), "abc");
    host.input(field, "abcd");  // refused: the field shows the state again
    EXPECT_EQ(field->value(), "abc");
    EXPECT_FALSE(field->has_attr("value")) << "a property, not an attribute";
}

struct ShortcutProps {
    Signal<bool> shown;
    std::vector<std::string>* log;
    bool operator==(const ShortcutProps&) const = default;
};

class Shortcuts : public Component<ShortcutProps> {
public:
    Node render() const override {
        // The suffix appears only when the event has a target in this tree. The key presses in the
        // test come from the body, so their log entries have none.
        auto note = [this](const Event& e) {
            props().log->push_back(e.key + " from " + e.target_tag + (e.target ? " (ours)" : ""));
        };
        return div(input({on_keydown([](const Event&) {}, {.stop_propagation = true})}), textarea(),
                   props().shown.get()
                       ? div({on_window_keydown(note, {.prevent_keys = {{.key = "ArrowDown"}}})})
                       : none());
    }
};

TEST(Events, WindowKeysReachTheirListenerWhileItIsInTheDocument) {
    Signal<bool> shown{true};
    std::vector<std::string> log;
    TestHost host;
    host.mount<Shortcuts>({shown, &log});

    // Both keys reach the listener, but only ArrowDown is declared in prevent_keys.
    EXPECT_TRUE(host.window_keydown("ArrowDown").default_prevented);
    EXPECT_FALSE(host.window_keydown("j").default_prevented);
    EXPECT_EQ(log, (std::vector<std::string>{"ArrowDown from body", "j from body"}));

    shown.set(false);
    host.settle();
    // With shown off, the div that carried the listener is gone, so no handler runs and the log
    // stays at two entries.
    EXPECT_EQ(host.window_keydown("j").handlers, 0u);
    EXPECT_EQ(log.size(), 2u);
}

TEST(Events, ScrollEventsCarryThePositionAndViewport) {
    struct Seen {
        double top = 0, height = 0, viewport = 0;
    };
    // Static because a member function of a local class cannot use automatic variables of the
    // function around it; the handler can write to this one without a capture.
    static Seen seen;
    class List : public Component<> {
    public:
        Node render() const override {
            return div({cls("list"), on_scroll([](const Event& e) {
                            seen = {e.scroll_top, e.scroll_height, e.client_height};
                        })});
        }
    };
    TestHost host;
    host.mount<List>();
    // The scroll values are filled in by hand and passed to fire(). All three differ, so a mix-up
    // between the fields would show.
    Event e;
    e.scroll_top = 250;
    e.scroll_height = 9000;
    e.client_height = 480;
    EXPECT_EQ(host.fire(host.query("div.list"), EventType::Scroll, e).handlers, 1u);
    EXPECT_EQ(seen.top, 250);
    EXPECT_EQ(seen.height, 9000);
    EXPECT_EQ(seen.viewport, 480);
}

}  // namespace
}  // namespace tessarin::ui
