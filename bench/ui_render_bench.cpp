// Render + diff of a message-list-like component when one row's flag
// changes. Counter "dom_ops": DOM operations the change produced.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/callback.h"
#include "ui/html.h"
#include "ui/manual_executor.h"
#include "ui/root.h"

namespace tessarin::ui {
namespace {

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
    bool is_selected;
    Callback<std::int64_t> on_select;
    bool operator==(const RowProps&) const = default;
};

class BenchRow : public Component<RowProps> {
public:
    Node render() const override {
        const Summary& e = props().email;
        std::string row_cls = "flex items-center px-3 py-1 border-b cursor-pointer text-xs ";
        row_cls += e.is_read ? "" : "bg-blue-50/30";
        row_cls += props().is_selected ? " bg-blue-100" : " ";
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
    bool operator==(const ListProps&) const = default;
};

class BenchList : public Component<ListProps> {
public:
    Node render() const override {
        std::vector<Node> items;
        const auto& rows = props().rows.get();
        items.reserve(rows.size());
        for (const auto& r : rows) {
            items.push_back(component<BenchRow>({r, selected_.get() == r.id, on_select_})
                                .keyed(std::to_string(r.id)));
        }
        return div({cls("flex-1 overflow-y-auto bg-white email-scroll-container")},
                   std::move(items));
    }

private:
    Signal<std::int64_t> selected_{-1};
    Callback<std::int64_t> on_select_ = [this](std::int64_t id) { selected_.set(id); };
};

void FlagChange(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Summary> rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(
            {static_cast<std::int64_t>(i), "Sender " + std::to_string(i) + " <s@example.org>",
             "Subject line number " + std::to_string(i), "Mar 05, 2024", i % 3 != 0, false});
    }
    ManualExecutor executor;
    Executor::Scope scope(&executor);
    std::size_t ops = 0;
    Root root(executor, [&](Batch b) { ops += b.size(); });
    Signal<std::vector<Summary>> signal(rows);
    root.mount<BenchList>({signal});

    const std::size_t target = n / 2;
    std::size_t changes = 0;
    ops = 0;
    for (auto _ : state) {
        signal.update([&](auto& v) { v[target].is_flagged = !v[target].is_flagged; });
        root.flush();
        ++changes;
    }
    executor.run_until_idle();
    state.counters["dom_ops"] =
        benchmark::Counter(static_cast<double>(ops) / static_cast<double>(changes));
}

BENCHMARK(FlagChange)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessarin::ui

BENCHMARK_MAIN();
