/*
 * Follows coroutine tasks from their start to completion, cancellation or failure. The first tests
 * mount a component whose task waits on a callback held by the test, then remove it, change its
 * props or reply from another thread. The later ones run bare tasks in a TaskScope on an executor
 * that is turned by hand. A reply from a worker does not continue the task there but queues it, so
 * the tests settle the host or run the executor before they look at the results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/errors.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

// A stand-in for a back-end call: the test completes it by hand, from this
// thread or another one.
struct Calls {
    std::vector<std::function<void(int)>> pending;
    CallbackAwaiter<int> call() {
        return await_callback<int>(
            [this](std::function<void(int)> done) { pending.push_back(std::move(done)); });
    }
};

// Lives as a local inside a coroutine frame, so its destructor tells the test that the frame is
// gone, even if the task never ran to its end.
struct Probe {
    bool* destroyed;
    ~Probe() { *destroyed = true; }
};

struct Log {
    std::vector<std::string> lines;
    bool frame_destroyed = false;
};

struct LoaderProps {
    std::string id;
    Calls* calls;
    Log* log;
    bool operator==(const LoaderProps&) const = default;
};

class Loader : public Component<LoaderProps> {
public:
    void mounted() override {
        spawn([this]() -> Task<void> {
            // Stands before the first await so that it exists by the time the task is suspended.
            Probe probe{&props().log->frame_destroyed};
            int v = co_await props().calls->call();
            // The props are read after the await, not captured before it, so a task that began
            // under id "a" reports "b" if the props changed meanwhile.
            props().log->lines.push_back(props().id + " got " + std::to_string(v));
            result.set(v);
        });
    }
    Node render() const override { return span(std::to_string(result.get())); }
    Signal<int> result{0};
};

struct ShowProps {
    Signal<bool> show;
    Signal<std::string> id;
    Calls* calls;
    Log* log;
    bool operator==(const ShowProps&) const = default;
};

class Shell : public Component<ShowProps> {
public:
    Node render() const override {
        // Returning without the loader is what unmounts it and cancels its task.
        if (!props().show.get()) return div();
        // The loader has no key tied to the id, so a new id reaches the same component as new
        // props instead of replacing it.
        return div(component<Loader>({props().id.get(), props().calls, props().log}));
    }
};

struct TaskFixture {
    Calls calls;
    Log log;
    Signal<bool> show{true};
    Signal<std::string> id{"a"};
    // Must stay the last member: it is destroyed first, while the log and the calls still exist.
    // Destroying a suspended frame writes the probe's flag into the log.
    TestHost host;
    TaskFixture() { host.mount<Shell>({show, id, &calls, &log}); }
};

TEST(Task, UnmountCancelsAndALateReplyIsDropped) {
    TaskFixture f;
    ASSERT_EQ(f.calls.pending.size(), 1u);
    f.show.set(false);
    f.host.settle();
    EXPECT_TRUE(f.log.frame_destroyed) << "the suspended frame must be destroyed on unmount";

    f.calls.pending[0](42);  // the reply arrives after the component is gone
    f.host.settle();
    EXPECT_TRUE(f.log.lines.empty());
}

TEST(Task, LateReplyFromAnotherThreadIsDroppedToo) {
    TaskFixture f;
    f.show.set(false);
    f.host.settle();
    std::thread worker([&] { f.calls.pending[0](42); });
    // Joining first means the reply has been fully delivered, and the log is not read while the
    // worker is running.
    worker.join();
    f.host.settle();
    EXPECT_TRUE(f.log.lines.empty());
}

TEST(Task, NewPropsDoNotCancel) {
    TaskFixture f;
    f.id.set("b");
    f.host.settle();
    f.calls.pending[0](7);
    f.host.settle();
    EXPECT_EQ(f.log.lines, std::vector<std::string>{"b got 7"});
    EXPECT_EQ(f.host.query("span")->text(), "7");
}

TEST(Task, ReplyFromAWorkerResumesOnTheInterfaceThread) {
    TaskFixture f;
    const auto ui_thread = std::this_thread::get_id();
    std::thread worker([&] { f.calls.pending[0](5); });
    worker.join();
    EXPECT_TRUE(f.log.lines.empty()) << "resumed on the worker, not through the executor";
    // The reply waits in the executor's queue until the host is driven from this thread, and only
    // then does the task go on.
    ASSERT_TRUE(f.host.settle_until([&] { return !f.log.lines.empty(); }));
    EXPECT_EQ(std::this_thread::get_id(), ui_thread);
    EXPECT_EQ(f.host.query("span")->text(), "5");
}

// --- composition ----------------------------------------------------------

Task<int> add(Calls& calls, int base) {
    int v = co_await calls.call();
    // Gives the tests a way to make a nested task fail after it has resumed: reply with a negative
    // number.
    if (v < 0) throw std::runtime_error("negative");
    co_return base + v;
}

Task<int> twice(Calls& calls) {
    int a = co_await add(calls, 1);
    // The second call is made only after the first has answered, so its callback does not exist
    // until the executor has run.
    int b = co_await add(calls, 10);
    co_return a + b;
}

// The order of members matters: the scope needs the executor, and the tasks are destroyed before
// both.
struct Runner {
    async::ManualExecutor executor;
    async::Executor::Scope scope{&executor};
    TaskScope tasks;
};

TEST(Task, NestedTasksPassResultsAndExceptions) {
    Runner r;
    Calls calls;
    int result = 0;
    std::string error;
    // The lambda captures nothing and takes what it needs as parameters. The closure is a
    // temporary that is gone after this statement, while parameters live in the coroutine frame.
    r.tasks.spawn([](Calls& c, int& out, std::string& err) -> Task<void> {
        out = co_await twice(c);
        try {
            co_await add(c, 0);
        } catch (const std::runtime_error& e) {
            err = e.what();
        }
    }(calls, result, error));
    // Replying 2 gives 1 + 2 = 3, replying 3 then gives 10 + 3 = 13, and together they make 16.
    calls.pending.at(0)(2);
    r.executor.run_until_idle();
    calls.pending.at(1)(3);
    r.executor.run_until_idle();
    EXPECT_EQ(result, 16);
    // The exception thrown in add() passes through the co_await into the try block of the outer
    // task, which then ends normally.
    calls.pending.at(2)(-1);
    r.executor.run_until_idle();
    EXPECT_EQ(error, "negative");
    EXPECT_EQ(r.tasks.size(), 0u);
}

TEST(Task, ManyTasksRunAtOnceAndFinishInAnyOrder) {
    Runner r;
    Calls calls;
    std::vector<int> done;
    for (int i = 0; i < 3; ++i) {
        r.tasks.spawn([](Calls& c, std::vector<int>& out, int i) -> Task<void> {
            out.push_back(i * 100 + co_await c.call());
        }(calls, done, i));
    }
    ASSERT_EQ(calls.pending.size(), 3u);
    // Answered in the order 2, 0, 1, and the results land in that order: 200 + 1, 0 + 2 and 100 +
    // 3.
    calls.pending[2](1);
    calls.pending[0](2);
    calls.pending[1](3);
    r.executor.run_until_idle();
    EXPECT_EQ(done, (std::vector<int>{201, 2, 103}));
}

TEST(Task, AnExceptionLeavingASpawnedTaskIsReported) {
    Runner r;
    std::string reported;
    // The handler is not tied to this runner and refers to a local string, so it is taken off
    // again before the test ends.
    set_task_failure_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = ex.what();
        }
    });
    r.tasks.spawn([]() -> Task<void> {
        // Does not suspend, so the throw happens while spawn() is still running the task, and the
        // executor need not be turned before the check.
        co_await std::suspend_never{};
        throw std::runtime_error("boom");
    }());
    set_task_failure_handler(nullptr);
    EXPECT_EQ(reported, "boom");
    // A task that failed leaves the scope just like one that finished.
    EXPECT_EQ(r.tasks.size(), 0u);
}

}  // namespace
}  // namespace tessarin::ui
