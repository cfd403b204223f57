/*
 * Fixes the exact text of a log line: UTC time, level, target, message, fields as name=value, and
 * a newline. Most lines are checked without colour, since that form shows the escaping and spacing
 * plainly; one test adds the terminal colours.
 */
#include "log/format.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessarin::log {
namespace {

using namespace std::chrono;

// The 789ns are there to be dropped: rounding would give .123457 instead of .123456.
const system_clock::time_point kWhen =
    sys_days{year{2026} / 12 / 16} + 6h + 44min + 53s + 123456us + 789ns;

// Fractions are padded to six digits and cut, never rounded. Rounding the last case up would carry
// it from 29 February into 1 March.
TEST(LogFormat, TimestampIsUtcWithMicroseconds) {
    EXPECT_EQ(format_timestamp(kWhen), "2026-12-16T06:44:53.123456Z");
    EXPECT_EQ(format_timestamp(sys_days{year{2027} / 1 / 1} + 5us), "2027-01-01T00:00:00.000005Z");
    EXPECT_EQ(format_timestamp(sys_days{year{2024} / 2 / 29} + 23h + 59min + 59s + 999999999ns),
              "2024-02-29T23:59:59.999999Z");
}

// Levels are padded on the left to five characters, so INFO and WARN get a space. Values are not
// quoted: one with a space stays as it is, and an empty one ends at the equals sign.
TEST(LogFormat, PlainLines) {
    struct Case {
        Level level;
        std::string message;
        Fields fields;
        std::string line;
    };
    const std::string ts = "2026-12-16T06:44:53.123456Z ";
    const Case cases[] = {
        {Level::Info,
         "starting tessarin",
         {{"data_dir", "/tmp/my data"}},
         ts + " INFO tessarin::main: starting tessarin data_dir=/tmp/my data\n"},
        {Level::Error, "sign-in failed", {}, ts + "ERROR tessarin::main: sign-in failed\n"},
        {Level::Warn,
         "tick",
         {{"port", 8080}, {"ok", true}, {"empty", ""}},
         ts + " WARN tessarin::main: tick port=8080 ok=true empty=\n"},
        {Level::Trace, "t", {}, ts + "TRACE tessarin::main: t\n"},
        {Level::Debug, "d", {}, ts + "DEBUG tessarin::main: d\n"},
        // Outside text cannot break the line or reach the terminal raw.
        {Level::Info,
         "two\nlines\r",
         {{"reason", "bad\x1b[31m\x7f"}},
         ts + " INFO tessarin::main: two\\nlines\\r reason=bad\\x1b[31m\\x7f\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_line(kWhen, c.level, "tessarin::main", c.message, c.fields, false),
                  c.line);
    }
}

// The padding space lies inside the coloured part and the colon inside the dim part, and each part
// is reset before the next begins.
TEST(LogFormat, ColouredLevelAndDimTarget) {
    EXPECT_EQ(format_line(kWhen, Level::Info, "tessarin::main", "starting tessarin",
                          {{"data_dir", "/d"}}, true),
              "2026-12-16T06:44:53.123456Z \x1b[32m INFO\x1b[0m \x1b[2mtessarin::main:\x1b[0m "
              "starting tessarin data_dir=/d\n");
    EXPECT_EQ(format_line(kWhen, Level::Error, "t", "m", {}, true),
              "2026-12-16T06:44:53.123456Z \x1b[31mERROR\x1b[0m \x1b[2mt:\x1b[0m m\n");
}

}  // namespace
}  // namespace tessarin::log
