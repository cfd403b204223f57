// Outside text in log lines: escaped and bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "log/format.h"

namespace tessarin::log {
namespace {

// The bytes c2 85 are valid UTF-8 but encode a control character, so they are escaped too, while é
// and € pass. The literal is split because \x85b would read as one hex escape.
TEST(FormatLine, EscapesC1ControlsAndBytesThatAreNoUtf8AndCutsLongTexts) {
    const auto when = std::chrono::sys_days{std::chrono::December / 16 / 2026};
    const std::string line = format_line(when, Level::Info, "t",
                                         "a\xc2\x85" "b\xc2\x9b" "c\xff\xc3" "d é €", {}, false);
    EXPECT_EQ(line.substr(line.find(" t: ") + 4), "a\\xc2\\x85b\\xc2\\x9bc\\xff\\xc3d é €\n");

    // 100000 - 97952 leaves 2048 bytes of the value.
    const std::string long_path(100'000, '/');
    const std::string cut = format_line(when, Level::Error, "t", "m", {{"path", long_path}}, false);
    EXPECT_LT(cut.size(), 2200u);
    EXPECT_NE(cut.find("… (97952 more bytes)"), std::string::npos);
}

}  // namespace
}  // namespace tessarin::log
