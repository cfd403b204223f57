/*
 * Runs a table of filter texts against a level and a target, and checks whether such a line would
 * be logged. Each row builds its own Filter, so the rows are independent and can be added in any
 * order.
 */
#include "log/filter.h"

#include <gtest/gtest.h>

namespace tessarin::log {
namespace {

struct Case {
    const char* variable;  // nullptr: unset
    Level level;
    const char* target;
    bool enabled;
};

// A level lets through itself and anything more severe: "debug" passes Debug but not Trace. One
// unreadable part discards the whole text, so "tessarin=debug,junk" falls back to INFO and refuses
// Debug. A readable text replaces the fallback completely: with only "tessarin::db=trace", even an
// Error from tessarin::main is dropped. Blanks and a trailing comma do no harm, and the order of
// different targets does not matter.
TEST(LogFilter, DecidesByVariableLevelAndTarget) {
    const Case cases[] = {
        // Unset, empty or unreadable: the program's own INFO and above, nothing else.
        {nullptr, Level::Info, "tessarin::main", true},
        {nullptr, Level::Debug, "tessarin::main", false},
        {nullptr, Level::Error, "tessarin", true},
        {nullptr, Level::Error, "httplib", false},
        {nullptr, Level::Error, "tessarinx", false},
        {"", Level::Info, "tessarin::main", true},
        {"loud", Level::Info, "tessarin::main", true},
        {"tessarin", Level::Info, "tessarin::main", true},
        {"=debug", Level::Debug, "tessarin::main", false},
        {"tessarin=", Level::Info, "tessarin::main", true},
        {"tessarin::=debug", Level::Debug, "tessarin::main", false},
        {"tessarin=debug,junk", Level::Debug, "tessarin::main", false},
        {"tessarin[span]=debug", Level::Debug, "tessarin::main", false},
        // A bare level covers every target.
        {"debug", Level::Debug, "webkit", true},
        {"debug", Level::Trace, "tessarin::main", false},
        {"WARN", Level::Info, "tessarin::main", false},
        {"warn", Level::Warn, "tessarin::main", true},
        {"off", Level::Error, "tessarin::main", false},
        // Targets match whole "::" components; the longest match wins.
        {"tessarin::db=trace", Level::Trace, "tessarin::db::pool", true},
        {"tessarin::db=trace", Level::Trace, "tessarin::dbx", false},
        {"tessarin::db=trace", Level::Error, "tessarin::main", false},
        {"tessarin=warn,tessarin::db=debug", Level::Debug, "tessarin::db", true},
        {"tessarin::db=debug,tessarin=warn", Level::Debug, "tessarin::db", true},
        {"tessarin=warn,tessarin::db=debug", Level::Info, "tessarin::main", false},
        {"tessarin=debug,tessarin::net=off", Level::Error, "tessarin::net::http", false},
        {"error,tessarin=info", Level::Warn, "other", false},
        {"error,tessarin=info", Level::Error, "other", true},
        {" tessarin = debug , ", Level::Debug, "tessarin::main", true},
        {"tessarin=info,tessarin=trace", Level::Trace, "tessarin::main", true},
    };
    for (const auto& c : cases) {
        // Shows an unset variable as "(unset)", so that a failing row can be told from one with an
        // empty text.
        SCOPED_TRACE(testing::Message()
                     << "variable: " << (c.variable ? c.variable : "(unset)")
                     << ", target: " << c.target << ", level: " << static_cast<int>(c.level));
        EXPECT_EQ(Filter::from_variable(c.variable).enabled(c.level, c.target), c.enabled);
    }
}

}  // namespace
}  // namespace tessarin::log
