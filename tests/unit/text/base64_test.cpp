// The lenient Base64 reading of attachment contents; the strict reading is
// tested with the stored secrets that use it.

#include "text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::text {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64Lenient, ReadsWhatADataUrlAccepts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYg", "foob"},    // padding left out
        {"Zm9vYmE", "fooba"},  // one "=" left out
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {" Zm 9v\tYg =\n= ", "foob"},
        {"Zh==", "f"},  // unused bits set: ignored, as a browser does
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [text, plain] : cases) {
        auto bytes = base64_decode_lenient(text);
        ASSERT_TRUE(bytes) << '"' << text << "\": " << bytes.error();
        EXPECT_EQ(as_text(*bytes), plain) << '"' << text << '"';
    }
}

TEST(Base64Lenient, RefusesWhatNoByteStringEncodesTo) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vY", "5 characters cannot encode whole bytes"},
        {"Zm9vYg=", "misplaced padding at offset 6"},  // "=" without a group of four
        {"Z===", "misplaced padding at offset 1"},     // a third "="
        {"Zm=v", "misplaced padding at offset 2"},
        {"Zm9v-mFy", "'-' at offset 4"},
        {"Zm9v\x01mFy", "byte 0x01 at offset 4"},
    };
    for (const auto& [text, error] : cases) {
        auto bytes = base64_decode_lenient(text);
        ASSERT_FALSE(bytes) << '"' << text << '"';
        EXPECT_EQ(bytes.error(), "invalid Base64: " + error) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace tessarin::text
