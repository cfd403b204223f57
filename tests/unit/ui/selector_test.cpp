// Selector: a change of selection wakes only the rows it concerns.
#include "ui/engine/selector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct Counts {
    // Keyed by the row id as text. The map iterates in text order, which is the order the expected
    // lists below are written in.
    std::map<std::string, int> renders;
};

struct RowProps {
    std::int64_t id;
    Selector<std::int64_t> selected;
    Counts* counts;
    // Selectors compare by identity, so props of a row stay equal across renders only while the
    // table hands out the same selector.
    bool operator==(const RowProps&) const = default;
};

class Row : public Component<RowProps> {
public:
    Node render() const override {
        ++props().counts->renders[std::to_string(props().id)];
        // Asking is() during render ties the row to its own id alone. Reading the selected value
        // directly would make all hundred rows depend on every change.
        return li({cls(props().selected.is(props().id) ? "row selected" : "row")},
                  std::to_string(props().id));
    }
};

struct TableProps {
    Signal<std::optional<std::int64_t>> selected;
    Counts* counts;
    bool operator==(const TableProps&) const = default;
};

class Table : public Component<TableProps> {
public:
    Node render() const override {
        std::vector<Node> rows;
        for (std::int64_t i = 0; i < 100; ++i) {
            // Passes on the table's one selector. The table never reads the selection in render,
            // so a change does not render the table again.
            rows.push_back(component<Row>({i, selector_, props().counts}).keyed(std::to_string(i)));
        }
        return ul(std::move(rows));
    }

private:
    // Built once per table from the signal in its props, so props() must already work while the
    // members are being initialized.
    Selector<std::int64_t> selector_{props().selected};
};

TEST(Selector, AChangeOfSelectionWakesTheRowThatLeavesAndTheRowThatEnters) {
    Signal<std::optional<std::int64_t>> selected;
    Counts counts;
    TestHost host;
    host.mount<Table>({selected, &counts});
    ASSERT_EQ(counts.renders.size(), 100u);

    struct Step {
        std::optional<std::int64_t> to;
        std::vector<std::string> woken;
    };
    // Starting from no selection: 3 wakes only row 3, moving to 7 wakes 3 and 7, choosing 7 again
    // wakes nobody, clearing wakes 7, and 99 wakes only itself.
    for (const Step& step : std::vector<Step>{
             {3, {"3"}}, {7, {"3", "7"}}, {7, {}}, {std::nullopt, {"7"}}, {99, {"99"}}}) {
        // Renders and operations are both reset before each step, so that what is compared belongs
        // to this step alone.
        counts.renders.clear();
        host.take_ops();
        selected.set(step.to);
        host.settle();
        std::vector<std::string> woken;
        for (const auto& [k, v] : counts.renders) woken.push_back(k);
        EXPECT_EQ(woken, step.woken);
        // One class change per woken row.
        EXPECT_EQ(host.take_ops().size(), step.woken.size());
        auto marked = host.query_all("li.selected");
        // An empty selection must leave no row marked, and any other exactly one.
        ASSERT_EQ(marked.size(), step.to ? 1u : 0u);
        if (step.to) {
            EXPECT_EQ(marked[0]->text(), std::to_string(*step.to));
        }
    }
}

TEST(Selector, WorksOnAPlainSignalAndComparesByIdentity) {
    Signal<std::string> current{std::string("b")};
    Selector<std::string> sel{current};
    Selector<std::string> copy = sel;
    EXPECT_TRUE(sel == copy);
    // Two selectors over the same signal are still different; only a copy equals its source.
    EXPECT_FALSE(sel == Selector<std::string>{current});
    EXPECT_TRUE(sel.is("b"));
    EXPECT_FALSE(sel.is("a"));
    current.set("a");
    // The answer follows the signal at once, with no host and no settling involved.
    EXPECT_TRUE(sel.is("a"));
    EXPECT_EQ(sel.peek(), "a");
}

}  // namespace
}  // namespace tessarin::ui
