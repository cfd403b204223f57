// The UI layer on a message-list-like component of keyed rows:
// - FirstMount: rendering, diffing and the batch of the first mount, and
//   (FirstMountEncoded) its wire form for the page; counters "dom_ops" and
//   "bytes"; 100 rows is about what a windowed list mounts;
// - SelectionChange: moving the selection, each row reading a Selector;
// - FlagChange: one row's flag changing in the list's data.
// Counter "dom_ops": DOM operations per change.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/manual_executor.h"
#include "ui/engine/callback.h"
#include "ui/engine/html.h"
#include "ui/engine/root.h"
#include "ui/engine/selector.h"
#include "ui/hosts/bridge_host.h"

namespace tessarin::ui {
namespace {

// Equality covers every field, so flipping is_flagged on one row makes that row's RowProps compare
// unequal while the others still match.
struct Summary {
    std::int64_t id;
    std::string from;
    std::string subject;
    std::string date;
    bool is_read;
    bool is_flagged;
    bool operator==(const Summary&) const = default;
};

struct RowProps {
    Summary email;
    Selector<std::int64_t> selected;
    Callback<std::int64_t> on_select;
    bool operator==(const RowProps&) const = default;
};

class BenchRow : public Component<RowProps> {
public:
    Node render() const override {
        const Summary& e = props().email;
        std::string row_cls = "flex items-center px-3 py-1 border-b cursor-pointer text-xs ";
        row_cls += e.is_read ? "" : "bg-blue-50/30";
        row_cls += props().selected.is(e.id) ? " bg-blue-100" : " ";
        // The handler captures only the component and reads props() at the click, so it never
        // holds on to the local reference e.
        return div({cls(std::move(row_cls)), data("email-id", std::to_string(e.id)),
                    on_click([this] { props().on_select(props().email.id); })},
                   span({cls(e.is_flagged ? "text-yellow-500" : "text-gray-300")}, "★"),
                   span({cls("email-col-from truncate")}, e.from),
                   span({cls("flex-1 truncate")}, e.subject),
                   span({cls("email-col-date text-right")}, e.date));
    }
};

struct ListProps {
    Signal<std::vector<Summary>> rows;
    Signal<std::optional<std::int64_t>> selected;
    bool operator==(const ListProps&) const = default;
};

class BenchList : public Component<ListProps> {
public:
    Node render() const override {
        std::vector<Node> items;
        const auto& rows = props().rows.get();
        items.reserve(rows.size());
        for (const auto& r : rows) {
            // The key is the row's id rather than its position, so a row keeps its identity
            // between renders of the list.
            items.push_back(
                component<BenchRow>({r, selector_, on_select_}).keyed(std::to_string(r.id)));
        }
        return div({cls("flex-1 overflow-y-auto bg-white email-scroll-container")},
                   std::move(items));
    }

private:
    // Set up once per BenchList and handed to every row on each render, so these two never make a
    // row's props differ. The selector's initialiser reads props(), which must therefore be
    // available while the component is being constructed.
    Selector<std::int64_t> selector_{props().selected};
    Callback<std::int64_t> on_select_ = [this](std::int64_t id) { props().selected.set(id); };
};

// Ids equal the indexes 0 to n - 1, which SelectionChange relies on when it selects by number.
// Rows 0, 3, 6 and so on are unread, and none starts flagged.
std::vector<Summary> make_rows(std::size_t n) {
    std::vector<Summary> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(
            {static_cast<std::int64_t>(i), "Sender " + std::to_string(i) + " <s@example.org>",
             "Subject line number " + std::to_string(i), "Mar 05, 2024", i % 3 != 0, false});
    }
    return rows;
}

std::size_t count_ops(const Batch& b) {
    // A created subtree counts once per element and text it holds.
    std::size_t n = 0;
    for (const Op& o : b) {
        const auto* c = std::get_if<op::Create>(&o);
        // A batch with one Create holding 5 nodes and two other operations counts as 5 + 1 + 1 =
        // 7.
        n += c != nullptr ? c->nodes.node_count() : 1;
    }
    return n;
}

void mount(benchmark::State& state, bool encode) {
    const auto rows = make_rows(static_cast<std::size_t>(state.range(0)));
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    std::size_t bytes = 0;
    std::size_t batches = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();  // neither setting up nor tearing down is the mount
        // Held in optionals so that the end of each iteration can destroy them explicitly while
        // the clock is stopped; left to the end of the loop body, their destructors would run
        // after ResumeTiming().
        std::optional<Signal<std::vector<Summary>>> signal(std::in_place, rows);
        std::optional<Signal<std::optional<std::int64_t>>> selected(std::in_place);
        Batch first;
        bool mounting = true;
        std::optional<Root> root(std::in_place, executor, [&](Batch b) {
            // Unmounting may send batches too; ignoring them keeps the counters about the mount
            // alone.
            if (!mounting) return;
            ++batches;
            if (encode) bytes = BridgeHost::encode(b).size();
            // Moved last, because encode() still needs the batch. Keeping it also puts off freeing
            // its operations until first.clear(), outside the timed part.
            first = std::move(b);
        });
        state.ResumeTiming();
        root->mount<BenchList>({*signal, *selected});
        state.PauseTiming();
        mounting = false;
        nodes = count_ops(first);
        first.clear();
        root->unmount();
        // Runs whatever unmounting queued while the root still exists, so nothing carries over
        // into the next iteration.
        executor.run_until_idle();
        root.reset();
        selected.reset();
        signal.reset();
        state.ResumeTiming();
    }
    // Should this exceed 1, "nodes" and "bytes" describe only the last batch of a mount, since
    // each batch overwrites the one before.
    state.counters["batches_per_mount"] =
        benchmark::Counter(static_cast<double>(batches) / static_cast<double>(state.iterations()));
    state.counters["nodes"] = static_cast<double>(nodes);
    if (encode) state.counters["bytes"] = static_cast<double>(bytes);
}

void FirstMount(benchmark::State& state) { mount(state, false); }
void FirstMountEncoded(benchmark::State& state) { mount(state, true); }

// A mounted list of n rows that counts the DOM operations its changes send.
struct MountedList {
    // The initial mount happens here and may add to ops, which is why both benchmarks zero ops
    // just before their loops.
    explicit MountedList(std::size_t n) : rows(make_rows(n)) {
        root.mount<BenchList>({rows, selected});
    }

    // Settles what is still queued and reports the operations per change.
    void report(benchmark::State& state, std::size_t changes) {
        executor.run_until_idle();
        state.counters["dom_ops"] =
            benchmark::Counter(static_cast<double>(ops) / static_cast<double>(changes));
    }

    async::ManualExecutor executor;
    // Members initialise in declaration order, so the executor is installed on this thread before
    // the root is built, and the root's callback finds ops already set.
    async::Executor::Scope scope{&executor};
    std::size_t ops = 0;
    // Counts operations by batch size, so a Create is one here however many nodes it holds, unlike
    // in count_ops().
    Root root{executor, [this](Batch b) { ops += b.size(); }};
    Signal<std::vector<Summary>> rows;
    Signal<std::optional<std::int64_t>> selected;
};

void SelectionChange(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    MountedList list(n);
    // Starts with row 0 selected, so even the first timed change, from 0 to 1, has an old row to
    // clear as well as a new one to mark.
    list.selected.set(0);
    list.root.flush();

    std::int64_t next = 1;
    std::size_t changes = 0;
    list.ops = 0;
    for (auto _ : state) {
        list.selected.set(next);
        list.root.flush();
        // With n = 2000 the selection goes 1, 8, 15 and on to 1996, then wraps to 3. Since 7
        // shares no factor with 2000 or 10000, each step picks a different row and all rows are
        // visited before one repeats.
        next = (next + 7) % static_cast<std::int64_t>(n);
        ++changes;
    }
    list.report(state, changes);
}

void FlagChange(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    MountedList list(n);

    const std::size_t target = n / 2;
    std::size_t changes = 0;
    list.ops = 0;
    for (auto _ : state) {
        // Toggling makes every iteration a real change: the flag goes on, then off, then on again.
        // Only the middle row differs, yet a render of the list copies all n summaries into props,
        // so the cost can grow with n.
        list.rows.update([&](auto& v) { v[target].is_flagged = !v[target].is_flagged; });
        // The loop never runs the executor, so this call is what brings the update's work into the
        // timed iteration.
        list.root.flush();
        ++changes;
    }
    list.report(state, changes);
}

BENCHMARK(FirstMount)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstMountEncoded)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectionChange)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FlagChange)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessarin::ui

// Defines main(), so it has to stand outside the namespaces.
BENCHMARK_MAIN();
