// TaskSlot: a new task cancels the one before it, and cancelling a slot ends
// its whole chain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct Calls {
    std::vector<std::function<void(std::string)>> pending;
    CallbackAwaiter<std::string> call() {
        return await_callback<std::string>(
            [this](std::function<void(std::string)> done) { pending.push_back(std::move(done)); });
    }
};

struct Log {
    std::vector<std::string> lines;
};

struct SearchProps {
    Calls* calls;
    Log* log;
    bool operator==(const SearchProps&) const = default;
};

// Loads a result for each query typed; only the latest query may show.
class Search : public Component<SearchProps> {
public:
    Node render() const override {
        return div(input({on_input([this](const Event& e) { start(e.value); })}),
                   span({cls("result")}, result_.get()));
    }
    void start(std::string query) const {
        spawn(slot_, [this, query] { return load(query); });
    }
    Task<void> load(std::string query) const {
        auto answer = co_await props().calls->call();
        props().log->lines.push_back(query + " landed");
        result_.set(query + ": " + answer);
    }
    TaskSlot slot_;
    Signal<std::string> result_;
};

TEST(TaskSlot, ANewTaskCancelsItsPredecessorWhoseResultNeverLands) {
    Calls calls;
    Log log;
    TestHost host;
    host.mount<Search>({&calls, &log});
    host.input(host.query("input"), "a");
    host.input(host.query("input"), "ab");
    ASSERT_EQ(calls.pending.size(), 2u);

    // The first request answers after the second started: dropped.
    calls.pending[0]("old");
    host.settle();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(host.query("span.result")->text(), "");

    calls.pending[1]("new");
    host.settle();
    EXPECT_EQ(log.lines, std::vector<std::string>{"ab landed"});
    EXPECT_EQ(host.query("span.result")->text(), "ab: new");
}

TEST(TaskSlot, CancelAndRunningFollowTheTaskAndUnmountCancelsIt) {
    Calls calls;
    Log log;
    TestHost host;
    host.mount<Search>({&calls, &log});
    TaskSlot slot;
    EXPECT_FALSE(slot.running());

    host.input(host.query("input"), "x");
    ASSERT_EQ(calls.pending.size(), 1u);
    calls.pending[0]("done");
    host.settle();
    EXPECT_EQ(log.lines.size(), 1u);

    host.input(host.query("input"), "y");
    host.unmount();
    calls.pending[1]("late");
    host.settle();
    EXPECT_EQ(log.lines.size(), 1u);
}

// A task that awaits a nested task, cancelled while the nested one waits:
// the whole chain goes, and neither level continues.
struct ChainProps {
    Calls* calls;
    Log* log;
    TaskSlot slot;
    bool operator==(const ChainProps&) const = default;
};

class Chain : public Component<ChainProps> {
public:
    void mounted() override {
        spawn(props().slot, [this]() -> Task<void> {
            auto v = co_await inner();
            props().log->lines.push_back("outer " + v);
        });
    }
    Task<std::string> inner() const {
        auto v = co_await props().calls->call();
        props().log->lines.push_back("inner " + v);
        co_return v;
    }
    Node render() const override { return div(); }
};

TEST(TaskSlot, CancellingTheSlotDestroysTheWholeChain) {
    Calls calls;
    Log log;
    TaskSlot slot;
    TestHost host;
    host.mount<Chain>({&calls, &log, slot});
    ASSERT_TRUE(slot.running());
    slot.cancel();
    EXPECT_FALSE(slot.running());
    calls.pending[0]("x");
    host.settle();
    EXPECT_TRUE(log.lines.empty());
}

// A task that replaces itself in its own slot: it cannot be destroyed while
// its code runs, so it ends at its next resumption without going on.
class SelfReplacing : public Component<ChainProps> {
public:
    void mounted() override {
        spawn(props().slot, [this] { return first(); });
    }
    Task<void> first() const {
        props().log->lines.push_back("first started");
        spawn(props().slot, [this]() -> Task<void> {
            props().log->lines.push_back("second started");
            co_return;
        });
        (void)co_await props().calls->call();
        props().log->lines.push_back("first went on");
    }
    Node render() const override { return div(); }
};

TEST(TaskSlot, ATaskThatReplacesItselfStopsAtItsNextResumption) {
    Calls calls;
    Log log;
    TaskSlot slot;
    TestHost host;
    host.mount<SelfReplacing>({&calls, &log, slot});
    ASSERT_EQ(calls.pending.size(), 1u);
    calls.pending[0]("x");
    host.settle();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first started", "second started"}));
    EXPECT_FALSE(slot.running());
}

}  // namespace
}  // namespace tessarin::ui
