/*
 * Pins the exact bytes CborWriter and the write_cbor overloads produce, from single integers up to
 * a whole account and the error variants. Values go into a writer, its bytes come back as
 * upper-case hex, and that text is compared with a literal split at the item boundaries.
 */
#include "models/cbor_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/account.h"
#include "models/server_call_error.h"

namespace tessarin::models {
namespace {

// Two digits per byte with the leading zero kept, so positions in the text stay aligned with
// bytes.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
    return out;
}

TEST(Cbor, IntegersTakeTheShortestForm) {
    // The values sit on both sides of the size steps: 23 fits in the first byte, 24 needs one
    // more, 256 two, 65536 four and 4294967296 eight. A negative n is stored as -1 - n, so -500
    // becomes 499, which is 01F3 after the 39.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00"},
        {23, "17"},
        {24, "1818"},
        {255, "18FF"},
        {256, "190100"},
        {993, "1903E1"},
        {65536, "1A00010000"},
        {4294967296, "1B0000000100000000"},
        {-1, "20"},
        {-24, "37"},
        {-25, "3818"},
        {-500, "3901F3"},
        {-2147483648LL, "3A7FFFFFFF"},
    };
    for (const auto& [value, bytes] : cases) {
        // A writer gathers bytes, so each value needs a fresh one.
        CborWriter w;
        w.integer(value);
        EXPECT_EQ(hex(w.bytes()), bytes) << value;
    }
}

// AE announces 14 pairs, so a field added to the record changes the first byte too. An absent
// oauth_provider is still written, as F6 for null, which keeps the count fixed.
TEST(Cbor, AccountIsAMapOfFourteenPairsInFieldOrder) {
    // The six values from "h" to false fill the nested server part through brace elision; the
    // bytes show them as plain keys of the account, not as a map inside it.
    Account account{"a", "W",   "e", "h",        993,          true, "s",
                    -1,  false, "u", "password", std::nullopt, "c",  "d"};
    CborWriter w;
    write_cbor(w, account);
    EXPECT_EQ(hex(w.bytes()),
              "AE"
              "626964"
              "6161"
              "646E616D65"
              "6157"
              "65656D61696C"
              "6165"
              "69696D61705F686F7374"
              "6168"
              "69696D61705F706F7274"
              "1903E1"
              "68696D61705F746C73"
              "F5"
              "69736D74705F686F7374"
              "6173"
              "69736D74705F706F7274"
              "20"
              "68736D74705F746C73"
              "F4"
              "68757365726E616D65"
              "6175"
              "6B617574685F6D6574686F64"
              "6870617373776F7264"
              "6E6F617574685F70726F7669646572"
              "F6"
              "6A637265617465645F6174"
              "6163"
              "6A757064617465645F6174"
              "6164");

    account.oauth_provider = "google";
    account.server.smtp_port = -500;
    CborWriter w2;
    write_cbor(w2, account);
    std::string bytes = hex(w2.bytes());
    // Key and value are searched for as one run, so the bytes cannot match under another field.
    EXPECT_NE(bytes.find("69736D74705F706F7274"
                         "3901F3"),
              std::string::npos);
    EXPECT_NE(bytes.find("6E6F617574685F70726F7669646572"
                         "66676F6F676C65"),
              std::string::npos);
}

// An error is a map of one pair, its variant name leading to its content. Absent details are left
// out, unlike an absent oauth_provider: the server error has two pairs (A2) without them and three
// (A3) with them. A failure with a status holds an array of text and code, the timeout just its
// text. The 1.5 shrinks to a half-precision float, F93E00.
TEST(Cbor, ErrorsKeepTheirJsonShape) {
    const std::pair<ServerCallError, std::string> cases[] = {
        {ServerCallError::server_error("M", 500),
         "A1"
         "6B5365727665724572726F72"
         "A2"
         "676D657373616765"
         "614D"
         "64636F6465"
         "1901F4"},
        {ServerCallError::server_error("M", 1, JsonValue{{"k", 1.5}}),
         "A1"
         "6B5365727665724572726F72"
         "A3"
         "676D657373616765"
         "614D"
         "64636F6465"
         "01"
         "6764657461696C73"
         "A1616B"
         "F93E00"},
        {ServerCallError::request_failed({RequestFailureKind::Timeout, "t"}),
         "A1"
         "6752657175657374"
         "A1"
         "6754696D656F7574"
         "6174"},
        {ServerCallError::request_failed({RequestFailureKind::Status, "x", 404}),
         "A1"
         "6752657175657374"
         "A1"
         "66537461747573"
         "82"
         "6178"
         "190194"},
        {ServerCallError::deserialization("T"),
         "A1"
         "6F446573657269616C697A6174696F6E"
         "6154"},
    };
    for (const auto& [error, bytes] : cases) {
        CborWriter w;
        write_cbor(w, error);
        EXPECT_EQ(hex(w.bytes()), bytes) << error.text();
    }
}

}  // namespace
}  // namespace tessarin::models
