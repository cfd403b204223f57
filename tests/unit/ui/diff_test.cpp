/*
 * Checks that patching a mounted tree leaves the same DOM as rendering the new state from scratch,
 * and that the patch holds no more operations than needed. The equality tests mount a component on
 * signals, set the next state, settle, and compare the HTML with that of a second host which
 * mounted the final state directly. The tests that count operations call take_ops() once after
 * mounting, so the batch they read later holds only what the update produced. The last test spells
 * out its HTML, since it is about where fragments and components with no or several DOM nodes put
 * their output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"
#include "ui/engine/selector.h"

namespace tessarin::ui {
namespace {

// key gives the row its identity between renders, while label is the text shown; they are separate
// so that a row's look can change without its identity.
struct Row {
    std::string key;
    std::string label;
    bool flagged = false;
    bool hole = false;  // renders none() in its place
    bool operator==(const Row&) const = default;
};

struct ListProps {
    std::vector<Row> rows;
    bool keyed = true;
    bool operator==(const ListProps&) const = default;
};

// Holds the rows behind a Signal, so a test can replace them in a mounted List without passing it
// new props.
struct ListHandle {
    Signal<ListProps> state;
    bool operator==(const ListHandle&) const = default;
};

class List : public Component<ListHandle> {
public:
    Node render() const override {
        const ListProps& p = props().state.get();
        std::vector<Node> items;
        for (const Row& r : p.rows) {
            // A hole still takes up an entry in items, so the rows after it keep their position in
            // the child list.
            if (r.hole) {
                items.push_back(none());
                continue;
            }
            Node item = li({cls(r.flagged ? "row flagged" : "row")}, r.label);
            // Without a key the differ has no identity to go by, which is what the unkeyed cases
            // are for.
            if (p.keyed) item.keyed(r.key);
            items.push_back(std::move(item));
        }
        return ul({cls("list")}, std::move(items));
    }
};

// "-" stands for a hole.
std::vector<Row> rows(std::initializer_list<const char*> keys) {
    std::vector<Row> out;
    for (const char* k : keys) {
        // The label is "row " plus the key, so "a" gives "row a"; PatchedDomEqualsFreshRender cuts
        // those four characters off again to get the key back. The string_view makes the test for
        // "-" compare characters and not pointers.
        out.push_back({k, std::string("row ") + k, false, std::string_view(k) == "-"});
    }
    return out;
}

// Renders `after` from scratch, for comparison with the patched DOM.
std::string fresh_html(const ListProps& after) {
    // A separate host has no earlier tree, so no patching can influence the reference result.
    TestHost fresh;
    fresh.mount<List>({Signal<ListProps>(after)});
    return fresh.html();
}

// A list written as {rows(...)} keeps the default keyed = true; the unkeyed cases add false after
// the rows.
struct DiffCase {
    const char* name;
    ListProps before;
    ListProps after;
};

class DiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTest, PatchedDomEqualsFreshRender) {
    const DiffCase& c = GetParam();
    Signal<ListProps> state(c.before);
    TestHost host;
    host.mount<List>({state});
    // Remember the DOM nodes of the rows by key to check that keyed rows
    // keep their node.
    std::vector<std::pair<std::string, std::uint32_t>> ids;
    // Stores ids and not MemNode pointers, because the patch may remove the nodes. The text stands
    // in for the key, which the DOM does not show.
    for (MemNode* li : host.query_all("li")) ids.emplace_back(li->text(), li->id());

    state.set(c.after);
    host.settle();
    EXPECT_EQ(host.html(), fresh_html(c.after));
    // A row whose key is unique before and after keeps its DOM node.
    auto unique_in = [](const std::vector<Row>& rs, const std::string& key) {
        return std::count_if(rs.begin(), rs.end(), [&](const Row& r) { return r.key == key; }) == 1;
    };
    if (c.after.keyed) {
        for (MemNode* li : host.query_all("li")) {
            for (const auto& [text, id] : ids) {
                // Skips the "row " prefix: "row b" gives "b".
                const std::string key = text.substr(4);
                if (text == li->text() && unique_in(c.before.rows, key) &&
                    unique_in(c.after.rows, key)) {
                    EXPECT_EQ(li->id(), id) << text << " was recreated";
                }
            }
        }
    }
}

// The lambda at the end makes the case name part of the test name, so names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, DiffTest,
    ::testing::Values(
        DiffCase{"append", {rows({"a", "b"})}, {rows({"a", "b", "c", "d"})}},
        DiffCase{"prepend", {rows({"c", "d"})}, {rows({"a", "b", "c", "d"})}},
        DiffCase{"insert_middle", {rows({"a", "d"})}, {rows({"a", "b", "c", "d"})}},
        DiffCase{"remove_middle", {rows({"a", "b", "c", "d"})}, {rows({"a", "d"})}},
        DiffCase{"reverse", {rows({"a", "b", "c", "d", "e"})}, {rows({"e", "d", "c", "b", "a"})}},
        DiffCase{"rotate", {rows({"a", "b", "c", "d"})}, {rows({"d", "a", "b", "c"})}},
        DiffCase{"shuffle_with_changes",
                 {rows({"a", "b", "c", "d", "e"})},
                 {rows({"c", "x", "a", "e"})}},
        DiffCase{"clear", {rows({"a", "b"})}, {rows({})}},
        DiffCase{"duplicate_keys_before", {rows({"a", "a", "b", "a"})}, {rows({"b", "a", "c"})}},
        DiffCase{
            "duplicate_keys_after", {rows({"a", "b", "c"})}, {rows({"c", "c", "a", "c", "b"})}},
        DiffCase{"duplicate_keys_both", {rows({"x", "x", "x"})}, {rows({"x", "y", "x"})}},
        DiffCase{"unkeyed_shrink", {rows({"a", "b", "c"}), false}, {rows({"c"}), false}},
        DiffCase{"unkeyed_grow", {rows({"a"}), false}, {rows({"b", "a", "c"}), false}},
        DiffCase{"hole_fills", {rows({"a", "-", "c"}), false}, {rows({"a", "b", "c"}), false}},
        DiffCase{"hole_opens", {rows({"a", "b", "c"}), false}, {rows({"-", "b", "c"}), false}},
        DiffCase{"holes_move", {rows({"-", "a", "-"}), false}, {rows({"a", "-", "b"}), false}},
        DiffCase{"keyed_with_holes", {rows({"-", "a", "b"})}, {rows({"b", "-", "a", "c"})}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows that read a Selector: changing the selection (alone or with the
// rows) patches to what a fresh render with the new selection gives.
struct PickState {
    std::vector<std::string> keys;
    std::optional<std::string> selected;
};

struct PickRowProps {
    std::string key;
    Selector<std::string> selected;
    bool operator==(const PickRowProps&) const = default;
};

class PickRow : public Component<PickRowProps> {
public:
    // The row asks only whether its own key is selected, so the class can change without new props
    // for the row.
    Node render() const override {
        return li({cls(props().selected.is(props().key) ? "row selected" : "row")}, props().key);
    }
};

struct PickProps {
    Signal<std::vector<std::string>> keys;
    Signal<std::optional<std::string>> selected;
    bool operator==(const PickProps&) const = default;
};

// render() reads the keys but not the selection; a changed selection reaches the rows through the
// Selector.
class PickList : public Component<PickProps> {
public:
    Node render() const override {
        std::vector<Node> items;
        for (const auto& k : props().keys.get()) {
            // The key sits on the component node, so a PickRow can be matched to its earlier
            // instance when the keys are reordered.
            items.push_back(component<PickRow>({k, selector_}).keyed(k));
        }
        return ul(std::move(items));
    }

private:
    // Made once per PickList from the signal in its props and handed to every row, so all rows ask
    // the same Selector.
    Selector<std::string> selector_{props().selected};
};

std::string fresh_pick(const PickState& s) {
    TestHost fresh;
    fresh.mount<PickList>(
        {Signal<std::vector<std::string>>(s.keys), Signal<std::optional<std::string>>(s.selected)});
    return fresh.html();
}

TEST(Diff, SelectorChangesPatchToTheFreshRender) {
    struct Case {
        PickState before, after;
    };
    const std::vector<Case> cases{
        {{{"a", "b", "c"}, std::nullopt}, {{"a", "b", "c"}, "b"}},
        {{{"a", "b", "c"}, "a"}, {{"a", "b", "c"}, "c"}},
        {{{"a", "b", "c"}, "c"}, {{"a", "b", "c"}, std::nullopt}},
        {{{"a", "b", "c"}, "b"}, {{"c", "b", "d"}, "d"}},  // rows change as well
        {{{"a", "b", "c"}, "b"}, {{"a", "c"}, "b"}},       // the selected row leaves
        {{{"a", "b"}, "x"}, {{"x", "a", "b"}, "x"}},       // selected before it exists
    };
    for (const auto& c : cases) {
        Signal<std::vector<std::string>> keys(c.before.keys);
        Signal<std::optional<std::string>> selected(c.before.selected);
        TestHost host;
        host.mount<PickList>({keys, selected});
        // Checks the starting point first; if the mount were already wrong, a comparison after the
        // patch would say little about patching.
        ASSERT_EQ(host.html(), fresh_pick(c.before));
        // Both signals are set before the single settle(), so rows and selection change together.
        // In the fourth case the new row d must appear already selected while b, which stays,
        // loses its class.
        keys.set(c.after.keys);
        selected.set(c.after.selected);
        host.settle();
        EXPECT_EQ(host.html(), fresh_pick(c.after)) << c.after.selected.value_or("(none)");
    }
}

TEST(Diff, RowsAddedTogetherCrossAsOneRun) {
    Signal<ListProps> state(ListProps{rows({"a", "e"})});
    TestHost host;
    host.mount<List>({state});
    // Discards the operations of the mount, which would otherwise be counted with those of the
    // update.
    host.take_ops();
    state.set(ListProps{rows({"x", "y", "a", "b", "c", "d", "e", "f"})});
    host.settle();
    Batch ops = host.take_ops();
    // Three runs: before a, between a and e, after e.
    ASSERT_EQ(ops.size(), 3u);
    for (const Op& o : ops) EXPECT_TRUE(std::holds_alternative<op::Create>(o));
    // Relies on the runs being emitted in document order: x y, then b c d, then f.
    EXPECT_EQ(std::get<op::Create>(ops[1]).nodes.root_count(), 3u);  // b c d, before e
    EXPECT_EQ(host.html(), fresh_html(ListProps{rows({"x", "y", "a", "b", "c", "d", "e", "f"})}));
}

TEST(Diff, OneAttributeChangeIsOneOperation) {
    Signal<ListProps> state(ListProps{rows({"a", "b", "c"})});
    TestHost host;
    host.mount<List>({state});
    host.take_ops();

    ListProps changed{rows({"a", "b", "c"})};
    // The second row differs from the mounted state in its flag alone, so only its class goes from
    // "row" to "row flagged".
    changed.rows[1].flagged = true;
    state.set(changed);
    host.settle();

    Batch ops = host.take_ops();
    ASSERT_EQ(ops.size(), 1u);
    // get_if gives null when the operation is of another kind, so the pointer is checked before
    // the fields are read.
    const auto* set = std::get_if<op::SetAttr>(&ops[0]);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->name, "class");
    EXPECT_EQ(set->value, "row flagged");
}

TEST(Diff, KeyedMoveIsOneMoveOperation) {
    Signal<ListProps> state(ListProps{rows({"a", "b", "c", "d"})});
    TestHost host;
    host.mount<List>({state});
    host.take_ops();

    // Going from a b c d to a c d b, moving b alone is enough, since a, c and d keep their
    // relative order. Moving c and d in front of b would give the same DOM with two operations.
    state.set({rows({"a", "c", "d", "b"})});
    host.settle();

    Batch ops = host.take_ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<op::Move>(ops[0]));
}

TEST(Diff, UnchangedRenderEmitsNothing) {
    Signal<ListProps> state(ListProps{rows({"a", "b"})});
    TestHost host;
    host.mount<List>({state});
    host.take_ops();
    // The new value is built separately but equals the old one. The test holds whether the render
    // is skipped or its diff comes out empty.
    state.set({rows({"a", "b"})});
    host.settle();
    EXPECT_TRUE(host.take_ops().empty());
}

// Fragments, optional children and components stand for several DOM nodes
// (or none); what they add must land between the right neighbours.
struct SegmentProps {
    Signal<int> count;
    Signal<bool> tail;
    bool operator==(const SegmentProps&) const = default;
};

// Stands for either two DOM nodes or none, and reads tail itself, so that signal can change its
// output without Segments rendering.
class Tail : public Component<SegmentProps> {
public:
    Node render() const override {
        return props().tail.get() ? fragment(i("t1"), i("t2")) : none();
    }
};

class Segments : public Component<SegmentProps> {
public:
    Node render() const override {
        std::vector<Node> middle;
        for (int n = 0; n < props().count.get(); ++n) middle.push_back(span(std::to_string(n)));
        // Between the fixed start and end lie two children of varying size, so the DOM position of
        // one depends on how many nodes the other has at the moment.
        return div(b("start"), fragment(std::move(middle)), component<Tail>(props()), b("end"));
    }
};

TEST(Diff, FragmentAndComponentChildrenLandBetweenTheirNeighbours) {
    Signal<int> count(0);
    Signal<bool> tail(false);
    TestHost host;
    host.mount<Segments>({count, tail});
    EXPECT_EQ(host.html(), "<div><b>start</b><b>end</b></div>");

    tail.set(true);  // only Tail renders: it must insert before <b>end</b>
    host.settle();
    EXPECT_EQ(host.html(), "<div><b>start</b><i>t1</i><i>t2</i><b>end</b></div>");

    // The new spans must go before t1, a node that belongs to Tail and not to the fragment being
    // filled.
    count.set(2);
    host.settle();
    EXPECT_EQ(host.html(),
              "<div><b>start</b><span>0</span><span>1</span><i>t1</i><i>t2</i><b>end</b></div>");

    // Both neighbours shrink in one flush: Tail gives up its two nodes and the fragment goes from
    // two spans to one.
    tail.set(false);
    count.set(1);
    host.settle();
    EXPECT_EQ(host.html(), "<div><b>start</b><span>0</span><b>end</b></div>");
}

}  // namespace
}  // namespace tessarin::ui
