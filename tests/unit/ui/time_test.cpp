// sleep_for and TaskSlot: the time and cancellation primitives.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "async/sleep.h"
#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

using std::chrono::milliseconds;

// Stands in for an asynchronous service: each awaited call parks its completion function here, and
// a test resumes the waiting task by invoking that entry with an answer. Entries are not removed,
// so an index counts calls since the start of the test, including ones already answered or
// cancelled.
struct Calls {
    std::vector<std::function<void(std::string)>> pending;
    // The lambda keeps a pointer to this object, so a Calls must stay at the same address and
    // outlive the awaiters it hands out.
    CallbackAwaiter<std::string> call() {
        return await_callback<std::string>(
            [this](std::function<void(std::string)> done) { pending.push_back(std::move(done)); });
    }
};

struct Log {
    std::vector<std::string> lines;
};

// Equality compares the two pointers, not what they point to, so new entries in the log or the
// call list do not make the props differ.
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
    // Runs on each input event. Reusing slot_ for every query is what ties the tasks together:
    // spawning into an occupied slot cancels the task already there.
    void start(std::string query) const {
        spawn(slot_, [this, query] { return load(query); });
    }
    // The query is taken by value so that it lives in the coroutine frame across the wait. Both
    // effects come after the co_await, so a task cancelled while waiting leaves neither a log line
    // nor a result.
    Task<void> load(std::string query) const {
        auto answer = co_await props().calls->call();
        props().log->lines.push_back(query + " landed");
        result_.set(query + ": " + answer);
    }
    TaskSlot slot_;
    Signal<std::string> result_;
};

TEST(TaskSlot, ANewTaskCancelsItsPredecessorWhoseResultNeverLands) {
    // Calls and log are declared before the host so that they are destroyed after it; the mounted
    // component holds raw pointers to both.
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

    // The second request is still live: cancelling "a" must not disturb "ab", whose answer gives
    // "ab: new".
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
    // This slot is never given a task, so it only checks the initial state; the component below
    // uses its own slot_.
    TaskSlot slot;
    EXPECT_FALSE(slot.running());

    host.input(host.query("input"), "x");
    ASSERT_EQ(calls.pending.size(), 1u);
    calls.pending[0]("done");
    host.settle();
    EXPECT_EQ(log.lines.size(), 1u);

    host.input(host.query("input"), "y");
    host.unmount();
    // Index 1 is the call made for "y", since the answered "x" call still occupies index 0. The
    // log staying at one line shows that the late answer resumed nothing.
    calls.pending[1]("late");
    host.settle();
    EXPECT_EQ(log.lines.size(), 1u);
}

// A task that awaits a nested task, cancelled while the nested one waits:
// the whole chain goes, and neither level continues.
struct ChainProps {
    Calls* calls;
    Log* log;
    // Held by value, yet the test's own copy sees the spawned task and can cancel it, so copies of
    // a slot refer to the same task state.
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
    // If it were resumed, this level would log first and then hand its value to the outer task, so
    // an empty log rules out both levels continuing.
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
    // Cancels while inner() waits on pending[0]. The stored callback outlives the chain, and
    // invoking it afterwards must have no effect.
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
        // Puts a second task in the slot that first() itself occupies. first() is still executing
        // here, so it carries on to the call below and suspends there.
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
    // One pending call shows that the replaced task did reach its co_await; answering it is the
    // resumption at which it must end, so "first went on" is never logged.
    ASSERT_EQ(calls.pending.size(), 1u);
    calls.pending[0]("x");
    host.settle();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first started", "second started"}));
    EXPECT_FALSE(slot.running());
}

struct SleeperProps {
    Log* log;
    bool operator==(const SleeperProps&) const = default;
};

class Sleeper : public Component<SleeperProps> {
public:
    void mounted() override {
        // Spawned without a slot of its own, so what ends this task early is the component's
        // unmount.
        spawn([this]() -> Task<void> {
            const auto before = std::this_thread::get_id();
            co_await async::sleep_for(milliseconds(4000));
            // Checks two things after the sleep: the thread is the one that started the task, and
            // an executor is current there. Either failing logs "resumed elsewhere".
            props().log->lines.push_back(std::this_thread::get_id() == before &&
                                                 async::Executor::current() != nullptr
                                             ? "resumed on the interface thread"
                                             : "resumed elsewhere");
            status_.set("cleared");
        });
    }
    Node render() const override { return span(status_.get()); }
    Signal<std::string> status_{"shown"};
};

TEST(SleepFor, ResumesOnTheInterfaceThreadOnceTheTimeHasPassed) {
    Log log;
    TestHost host;
    host.mount<Sleeper>({&log});
    // Settling does not move the clock, so the text is still "shown" until the host is advanced.
    host.settle();
    EXPECT_EQ(host.query("span")->text(), "shown");
    // Tests the boundary: 3999 ms leaves the 4000 ms sleep pending, and the next 1 ms completes
    // it.
    host.advance(milliseconds(3999));
    EXPECT_EQ(host.query("span")->text(), "shown");
    EXPECT_TRUE(log.lines.empty());
    host.advance(milliseconds(1));
    EXPECT_EQ(host.query("span")->text(), "cleared");
    EXPECT_EQ(log.lines, std::vector<std::string>{"resumed on the interface thread"});
}

TEST(SleepFor, UnmountRemovesTheTimerAndNothingResumes) {
    Log log;
    TestHost host;
    host.mount<Sleeper>({&log});
    // The timer is already registered when mount returns, so the task has run as far as its sleep
    // without a settle.
    EXPECT_EQ(host.executor().timers(), 1u);
    host.unmount();
    EXPECT_EQ(host.executor().timers(), 0u);
    // Goes well past the 4000 ms deadline, so a timer that had survived the unmount would have
    // logged a line.
    host.advance(milliseconds(10000));
    EXPECT_TRUE(log.lines.empty());
}

TEST(ManualExecutor, TimersRunInTheOrderTheyFallDueIncludingOnesStartedOnTheWay) {
    async::ManualExecutor ex;
    std::vector<std::string> order;
    ex.post_after(milliseconds(30), [&] { order.push_back("30"); });
    ex.post_after(milliseconds(10), [&] {
        order.push_back("10");
        // The delay counts from the time of the running callback, not from the end of the advance:
        // 10 + 5 = 15, which is within the 29 ms and so runs in the same call.
        ex.post_after(milliseconds(5), [&] { order.push_back("15"); });
        // Posted work has no delay, so it runs before the clock moves on to 15, although it was
        // queued after that timer.
        ex.post([&] { order.push_back("posted at 10"); });
    });
    const auto cancelled = ex.post_after(milliseconds(20), [&] { order.push_back("20"); });
    ex.cancel_timer(cancelled);
    ex.advance(milliseconds(29));
    EXPECT_EQ(order, (std::vector<std::string>{"10", "posted at 10", "15"}));
    EXPECT_EQ(ex.now(), milliseconds(29));
    // next_timer() gives the time remaining rather than the due time: 30 - 29 = 1. The cancelled
    // timer at 20 is not counted.
    EXPECT_EQ(ex.next_timer(), milliseconds(1));
    ex.advance(milliseconds(1));
    EXPECT_EQ(order.back(), "30");
    EXPECT_EQ(ex.timers(), 0u);
}

}  // namespace
}  // namespace tessarin::ui
