// The wire form of a first batch of 10,000 rows, alone (BridgeHost::encode):
// - BigRows: the UI demo's rows, a div with a class and a data attribute
//   holding two spans of text;
// - ListRows: message-list rows, five elements with long class strings and
//   a click listener each.
// - BigListShown: the UI demo's 10,000 rows appearing on a click, from the
//   state change to the message: render, diff and encode.
// Counter "bytes": the size of the message.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "async/manual_executor.h"
#include "ui/engine/html.h"
#include "ui/engine/root.h"
#include "ui/hosts/bridge_host.h"

namespace tessarin::ui {
namespace {

// Two of the benchmarks build a Batch by hand before a shared loop starts, so only its encoding is
// timed. The third goes through a mounted component: a signal is set, the root is flushed, and the
// root's callback encodes the resulting Batch and records its size. Both builders number their
// nodes upward from 10 in the order they are added, and close each element they open, but not the
// text nodes.
Batch big_rows(std::uint32_t n) {
    Subtrees t;
    // Each row uses five ids: row 0 is the div 10, the spans 11 and 13 and their texts 12 and 14,
    // so row 1 starts at 15.
    std::uint32_t id = 10;
    for (std::uint32_t i = 0; i < n; ++i) {
        t.open(id++, "div", false);
        t.attr("class", "big-row");
        t.attr("data-row", std::to_string(i));
        t.open(id++, "span", false);
        t.text(id++, "Sender " + std::to_string(i));
        t.close();
        t.open(id++, "span", false);
        t.text(id++, "Subject line number " + std::to_string(i));
        t.close();
        t.close();
    }
    Batch b;
    b.push_back(op::Create{5, 0, std::move(t)});
    return b;
}

Batch list_rows(std::uint32_t n) {
    Subtrees t;
    std::uint32_t id = 10;
    // Holds t and id by reference, so a cell carries on the row's numbering inside the div that is
    // still open. With that div a row takes nine ids: 10 to 18 for row 0, then 19 for the next
    // div.
    auto cell = [&](const char* cls, const std::string& text) {
        t.open(id++, "span", false);
        t.attr("class", cls);
        t.text(id++, text);
        t.close();
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        t.open(id++, "div", false);
        // Rows 0, 3, 6 and so on get the longer class string, so the message mixes two values.
        t.attr("class", i % 3 != 0 ? "flex items-center px-3 py-1 border-b cursor-pointer text-xs  "
                                   : "flex items-center px-3 py-1 border-b cursor-pointer text-xs "
                                     "bg-blue-50/30 ");
        t.attr("data-email-id", std::to_string(i));
        t.listener({EventType::Click, {}});
        cell("text-gray-300", "\xe2\x98\x85");
        cell("email-col-from truncate", "Sender " + std::to_string(i) + " <s@example.org>");
        cell("flex-1 truncate", "Subject line number " + std::to_string(i));
        cell("email-col-date text-right", "Mar 05, 2024");
        t.close();
    }
    Batch b;
    b.push_back(op::Create{5, 0, std::move(t)});
    return b;
}

void encode(benchmark::State& state, const Batch& batch) {
    // Outlives the loop because the string is gone after each pass; the batch never changes, so
    // the last size serves for the counter.
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string wire = BridgeHost::encode(batch);
        bytes = wire.size();
        benchmark::DoNotOptimize(wire.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BigRows(benchmark::State& state) {
    encode(state, big_rows(static_cast<std::uint32_t>(state.range(0))));
}
void ListRows(benchmark::State& state) {
    encode(state, list_rows(static_cast<std::uint32_t>(state.range(0))));
}

// The signal is the component's props and is read inside render: false gives an empty div, true
// gives 10,000 rows keyed by their index.
class BigList final : public Component<Signal<bool>> {
public:
    Node render() const override {
        std::vector<Node> rows;
        if (props().get()) {
            rows.reserve(10000);
            for (int i = 0; i < 10000; ++i) {
                rows.push_back(div({cls("big-row"), data("row", std::to_string(i))},
                                   span(fmt::format("Sender {}", i)),
                                   span(fmt::format("Subject line number {}", i)))
                                   .keyed(std::to_string(i)));
            }
        }
        return div({id("big")}, std::move(rows));
    }
};

void BigListShown(benchmark::State& state) {
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    Signal<bool> shown(false);
    std::size_t bytes = 0;
    // Runs for the batch that hides the rows as well, so bytes holds the size of the latest batch,
    // whichever it was.
    Root root(executor, [&](Batch b) { bytes = BridgeHost::encode(b).size(); });
    root.mount<BigList>(shown);
    for (auto _ : state) {
        shown.set(true);
        root.flush();
        state.PauseTiming();
        // Hiding the rows, untimed, lets the next pass start from an empty list. That flush
        // overwrites bytes, so the size of the showing batch is saved first and put back.
        const std::size_t shown_bytes = bytes;
        shown.set(false);
        root.flush();
        bytes = shown_bytes;
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Takes no Arg because the row count is fixed in BigList::render.
BENCHMARK(BigListShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BigRows)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListRows)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin::ui

BENCHMARK_MAIN();
