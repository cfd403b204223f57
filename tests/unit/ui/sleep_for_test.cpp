// sleep_for: resumes on the interface thread once its time has passed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "async/sleep.h"
#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

using std::chrono::milliseconds;

struct Log {
    std::vector<std::string> lines;
};

struct SleeperProps {
    Log* log;
    bool operator==(const SleeperProps&) const = default;
};

class Sleeper : public Component<SleeperProps> {
public:
    void mounted() override {
        spawn([this]() -> Task<void> {
            // Taken before the task first suspends, so it names the thread the task started on.
            const auto before = std::this_thread::get_id();
            co_await async::sleep_for(milliseconds(4000));
            // The thread alone is not enough: an executor must also be current after the
            // resumption, so that the code that follows can go on scheduling work.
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
    // Declared before the host because the component keeps its address in its props.
    Log log;
    TestHost host;
    host.mount<Sleeper>({&log});
    host.settle();
    EXPECT_EQ(host.query("span")->text(), "shown");
    // The host's clock is moved by hand, so nothing really waits. 3999 ms is one short of the
    // sleep, and one more reaches exactly 4000, which already counts as passed.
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
    // Mounting alone runs the task up to its sleep and registers the timer.
    EXPECT_EQ(host.executor().timers(), 1u);
    host.unmount();
    EXPECT_EQ(host.executor().timers(), 0u);
    // Goes far beyond the 4000 ms, so a timer left behind would have written a line by now.
    host.advance(milliseconds(10000));
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tessarin::ui
