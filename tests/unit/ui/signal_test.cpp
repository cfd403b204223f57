// Signals that scale: equal writes, forced writes, observer churn, Selector.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"
#include "ui/engine/selector.h"

namespace tessarin::ui {
namespace {

struct Counts {
    std::map<std::string, int> renders;
};

struct ReaderProps {
    std::string name;
    Signal<std::string> text;
    Counts* counts;
    bool operator==(const ReaderProps&) const = default;
};

class Reader : public Component<ReaderProps> {
public:
    Node render() const override {
        ++props().counts->renders[props().name];
        return span(props().text.get());
    }
};

TEST(Signal, AnEqualWriteWakesNobodyAndForcedWritesDo) {
    Signal<std::string> text{"same"};
    Counts counts;
    TestHost host;
    host.mount<Reader>({"r", text, &counts});
    ASSERT_EQ(counts.renders["r"], 1);

    text.set("same");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 1);
    EXPECT_FALSE(host.root().flush_scheduled());

    text.set_force("same");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 2);
    text.notify();
    host.settle();
    EXPECT_EQ(counts.renders["r"], 3);
    text.update([](std::string&) {});  // changes in place: always wakes
    host.settle();
    EXPECT_EQ(counts.renders["r"], 4);
    text.set("other");
    host.settle();
    EXPECT_EQ(counts.renders["r"], 5);
    EXPECT_EQ(host.query("span")->text(), "other");
}

struct ManyProps {
    Signal<std::vector<std::string>> names;
    Signal<std::string> text;
    Counts* counts;
    bool operator==(const ManyProps&) const = default;
};

class Many : public Component<ManyProps> {
public:
    Node render() const override {
        std::vector<Node> rows;
        for (const auto& n : props().names.get()) {
            rows.push_back(component<Reader>({n, props().text, props().counts}).keyed(n));
        }
        return div(std::move(rows));
    }
};

// Readers leave a signal's list in any order (each removal moves the last
// subscriber into the gap); every reader that stays is still told.
TEST(Signal, ReadersThatLeaveInAnyOrderLeaveTheOthersSubscribed) {
    std::vector<std::string> all;
    for (int i = 0; i < 40; ++i) all.push_back("r" + std::to_string(i));
    Signal<std::vector<std::string>> names{all};
    Signal<std::string> text{"a"};
    Counts counts;
    TestHost host;
    host.mount<Many>({names, text, &counts});

    std::vector<std::string> kept;
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 1 || i == 0 || i == 39) continue;
        kept.push_back(all[static_cast<std::size_t>((i * 7) % 40)]);
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    names.set(kept);
    host.settle();
    counts.renders.clear();

    text.set("b");
    host.settle();
    EXPECT_EQ(counts.renders.size(), kept.size());
    for (const auto& n : kept) EXPECT_EQ(counts.renders[n], 1) << n;
    for (MemNode* s : host.query_all("span")) EXPECT_EQ(s->text(), "b");
}

struct RowProps {
    std::int64_t id;
    Selector<std::int64_t> selected;
    Counts* counts;
    bool operator==(const RowProps&) const = default;
};

class Row : public Component<RowProps> {
public:
    Node render() const override {
        ++props().counts->renders[std::to_string(props().id)];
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
            rows.push_back(component<Row>({i, selector_, props().counts}).keyed(std::to_string(i)));
        }
        return ul(std::move(rows));
    }

private:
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
    for (const Step& step : std::vector<Step>{
             {3, {"3"}}, {7, {"3", "7"}}, {7, {}}, {std::nullopt, {"7"}}, {99, {"99"}}}) {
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
    EXPECT_FALSE(sel == Selector<std::string>{current});
    EXPECT_TRUE(sel.is("b"));
    EXPECT_FALSE(sel.is("a"));
    current.set("a");
    EXPECT_TRUE(sel.is("a"));
    EXPECT_EQ(sel.peek(), "a");
}

}  // namespace
}  // namespace tessarin::ui
