/*
 * Exercises the log subscriber from its environment settings to the text it hands a sink. Tests
 * pass in a sink that collects lines, send events with a level, target, message and fields, then
 * compare what arrived. One test makes threads share a subscriber and reads the lines after they
 * are joined; another goes through the process-wide install and the logging macros, where the
 * first subscriber has to stay in place.
 */
#include "log/subscriber.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/panic.h"
#include "support/scoped_env.h"

namespace tessarin::log {
namespace {

struct Capture {
    std::mutex mutex;
    std::vector<std::string> lines;
    Sink sink() {
        // The sink keeps a pointer to this Capture, so lines land in the object the test inspects.
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
};

using tessarin::testing::ScopedEnv;

TEST(LogSubscriber, ReadsFilterAndColourFromEnvironment) {
    struct Case {
        const char* log;
        const char* no_color;
        bool info_written;
        bool coloured;
    };
    // An empty NO_COLOR leaves colour on, and a filter that does not parse still lets Info
    // through, as an unset one does.
    const Case cases[] = {
        {nullptr, nullptr, true, true},     {nullptr, "", true, true},
        {nullptr, "1", true, false},        {"warn", "1", false, false},
        {"not a filter", "1", true, false},
    };
    for (const auto& c : cases) {
        ScopedEnv log("TESSARIN_LOG", c.log);
        ScopedEnv no_color("NO_COLOR", c.no_color);
        Capture capture;
        subscriber_from_env(capture.sink())
            ->event(Level::Info, "tessarin::main", "starting tessarin", {});
        ASSERT_EQ(capture.lines.size(), c.info_written ? 1u : 0u) << (c.log ? c.log : "(unset)");
        if (c.info_written) {
            EXPECT_EQ(capture.lines[0].find('\x1b') != std::string::npos, c.coloured);
        }
    }
}

TEST(LogSubscriber, ConcurrentEventsArriveAsWholeLinesOneAtATime) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::string> lines;
    Subscriber sub(Filter::fallback(), false, [&](std::string_view line) {
        // fetch_add returns the earlier count, so anything but 0 means another thread is inside
        // the sink. The vector has no lock of its own and relies on the subscriber's serialising.
        if (inside.fetch_add(1) != 0) overlapped = true;
        lines.emplace_back(line);
        inside.fetch_sub(1);
    });

    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    {
        // Leaving this block joins the threads, so the checks below read `lines` after the last
        // write.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&sub, t] {
                for (int i = 0; i < kEach; ++i) {
                    sub.event(Level::Info, "tessarin::test", "event", {{"t", t}, {"i", i}});
                    sub.event(Level::Debug, "tessarin::test", "filtered", {});
                }
            });
        }
    }

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const auto& line : lines) {
        // The first newline being the last character rules out two events merged into one line.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
        ASSERT_NE(line.find(" INFO tessarin::test: event t="), std::string::npos) << line;
    }
}

// The only test that touches the process-wide subscriber.
TEST(LogInstall, SecondInstallPanicsAndFirstStays) {
    Capture first;
    Capture second;
    install(std::make_unique<Subscriber>(Filter::fallback(), false, first.sink()));

    int built = 0;
    auto field_value = [&] {
        ++built;
        return std::string("/data");
    };
    // Info passes the filter and raises `built` to 1; the Debug call below must leave it there.
    TLOG_INFO("tessarin::main", "starting tessarin", {{"data_dir", field_value()}});
    TLOG_DEBUG("tessarin::main", "hidden", {{"data_dir", field_value()}});
    info("other::crate", "hidden");
    EXPECT_EQ(built, 1) << "fields of a filtered-out event must not be built";

    try {
        install(std::make_unique<Subscriber>(Filter::fallback(), false, second.sink()));
        FAIL() << "second install did not panic";
    } catch (const Panic& p) {
        EXPECT_STREQ(p.what(), "Unable to install global subscriber");
    }
    warn("tessarin::updater", "tick failed");

    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_TRUE(
        first.lines[0].ends_with(" INFO tessarin::main: starting tessarin data_dir=/data\n"))
        << first.lines[0];
    EXPECT_TRUE(first.lines[1].ends_with(" WARN tessarin::updater: tick failed\n"));
    EXPECT_TRUE(second.lines.empty());
}

}  // namespace
}  // namespace tessarin::log
