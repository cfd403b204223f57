#pragma once

#include <memory>
#include <string>

#include "components/common/shared_values.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// How a page lays out its list and reading pane in a split mode.
struct SplitLayout {
    bool split = false;
    bool side_by_side = false;

    static SplitLayout of(SplitMode mode) {
        return {.split = mode != SplitMode::off, .side_by_side = mode == SplitMode::vertical};
    }
    bool operator==(const SplitLayout&) const = default;
};

// "width: 50.0%; flex-shrink: 0;" (or "height: ..." stacked) for a pane
// taking `share` of the page.
std::string pane_size_style(bool side_by_side, double share);

// The list's share with the pointer at (x, y) over a page lying in `page`:
// along the split direction, within 0.2..0.8 (a share that is not a number
// is 0.2).
double share_at(const ui::Rect& page, double x, double y, bool side_by_side);

struct SplitDividerProps {
    bool side_by_side = false;
    bool active = false;  // a drag runs
    ui::Callback<> on_press;

    bool operator==(const SplitDividerProps&) const = default;
};

// The handle between the list and the reading pane; pressing it starts a
// drag (without starting a text selection).
class SplitDivider : public ui::Component<SplitDividerProps> {
public:
    ui::Node render() const override;
};

// A list beside or above a reading pane, with the divider between them and
// its drag, for a page that holds it as a member. The page's root element
// hands its mount, mouse moves and mouse up here; the drag asks for the
// root's rectangle, so each move waits for the page's answer and only the
// newest answer counts.
class SplitPane {
public:
    ui::Signal<double> ratio{0.5};
    ui::Signal<bool> dragging{false};

    // For the page's root element.
    void mounted(const ui::ElementRef& root) const { *root_ = root; }
    // The root's class: a column, or a row side by side, " dragging" while
    // the divider (or `also_dragging`, another drag of the page) moves.
    std::string root_class(SplitLayout layout, bool also_dragging = false) const;
    // The list column's class and its size style (empty with the split off).
    static const char* list_class(SplitLayout layout);
    std::string list_size(SplitLayout layout) const;
    // The divider and the reading pane around `content`; none with the split off.
    ui::Node divider(SplitLayout layout) const;
    ui::Node pane(SplitLayout layout, ui::Node content) const;

    // Whether a mouse move over the page moves the divider.
    bool follows_pointer() const { return dragging.peek() && *root_; }
    // Moves the divider to the pointer at (x, y), once the page has told
    // where the root lies; nothing when it cannot tell. Spawn it in `moves`.
    ui::Task<void> drag_to(double x, double y, bool side_by_side) const;
    ui::TaskSlot moves;
    // Ends a drag on mouse up; whether one was running.
    bool release() const;

private:
    std::shared_ptr<ui::ElementRef> root_ = std::make_shared<ui::ElementRef>();
    ui::Callback<> press_ = [d = dragging] { d.set(true); };
};

}  // namespace tessarin::components
