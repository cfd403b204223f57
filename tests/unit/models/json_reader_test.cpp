/*
 * Exercises read_json from both sides: which JSON texts it refuses, with the exact message and
 * position, and what the accepted ones become. The refusals form a table run by one parameterized
 * test, in which a row's closure calls outcome for its own type. The Reading tests then compare
 * filled records, lists and free-form trees, and the last one pins the number format that the
 * messages quote.
 */
#include "models/json_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/account.h"
#include "models/attachment.h"
#include "models/discovered_config.h"
#include "models/email.h"
#include "models/error_reply.h"
#include "models/filter.h"
#include "models/folder.h"
#include "models/rule.h"
#include "models/update.h"

namespace tessarin::models {
namespace {

// The outcome of reading `json` as T: "ok" or the full message with position.
template <class T>
std::string outcome(std::string_view json) {
    // T alone selects what is expected of the text, so the same helper serves records, lists,
    // single values and trees. The value read is dropped here; the Reading tests look at values.
    auto result = read_json<T>(json);
    return result ? "ok" : result.error().text();
}

// One refusal. Rows differ in the type they read, which a plain table could not hold, so the type
// is hidden inside the closure.
struct FaultCase {
    // Shown when the row fails; it plays no part in the comparison.
    const char* what;
    std::function<std::string()> read;
    // The whole message including its position. It is a std::string because some rows join it from
    // parts.
    std::string expected;
};

// The tail shared by messages about an unknown folder type. It lists the names with their
// capitals, and "trash" in lower case is refused.
constexpr const char* kFolderTypes =
    "one of `Inbox`, `Sent`, `Drafts`, `Trash`, `Junk`, `Archive`, `Custom`";

// Holds no state; it exists to give the parameterized test its row type.
class ReadingFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReadingFaults, ReportsMessageAndPosition) {
    // A row that reads without a fault yields "ok", which matches no expected message, so
    // unexpected acceptance fails here as well.
    EXPECT_EQ(GetParam().read(), GetParam().expected) << GetParam().what;
}

// Columns count the bytes of the line read so far, so a fault found after a token points at its
// last byte. {"name":"A"} is 12 bytes long and lacks its address at column 12, where the object
// closes. A second "address" key is reported at column 24, its closing quote, before its value is
// read. An array or object of the wrong kind is refused before it is entered, hence column 0 for
// "[1]".
const FaultCase kFaults[] = {
    // Record structure.
    {"missing field, reported where the object ends",
     [] { return outcome<EmailAddress>(R"({"name":"A"})"); },
     "missing field `address` at line 1 column 12"},
    {"first missing field in field order", [] { return outcome<RuleAction>(R"({ "x": 1 })"); },
     "missing field `action_type` at line 1 column 10"},
    {"duplicate field, reported after the second key",
     [] { return outcome<EmailAddress>(R"({"address":"a","address":"b"})"); },
     "duplicate field `address` at line 1 column 24"},
    {"duplicate after a null",
     [] { return outcome<EmailAddress>(R"({"name":null,"name":"x","address":"a"})"); },
     "duplicate field `name` at line 1 column 19"},
    {"a failing row fails the whole list",
     [] { return outcome<std::vector<EmailAddress>>(R"([{"address":"a"},{"name":"b"}])"); },
     "missing field `address` at line 1 column 29"},
    {"required list given null",
     [] {
         // A list may be empty but not null. The null has been read by then, so the position is
         // its last letter, column 55.
         return outcome<SavedFilter>(
             R"({"id":1,"name":"n","match_type":"all","conditions":null,"created_at":"t"})");
     },
     "invalid type: null, expected a sequence at line 1 column 55"},
    {"record given null", [] { return outcome<Email>("null"); },
     "invalid type: null, expected struct Email at line 1 column 4"},
    {"record given a string", [] { return outcome<Account>(R"("x")"); },
     R"(invalid type: string "x", expected struct Account at line 1 column 3)"},
    {"position is on the line of the fault",
     [] { return outcome<EmailAddress>("{\n  \"name\": \"A\",\n  \"address\": 5\n}"); },
     "invalid type: integer `5`, expected a string at line 3 column 14"},

    // Kinds and ranges.
    {"text given an integer",
     [] { return outcome<RuleAction>(R"({"action_type":1,"value":"x"})"); },
     "invalid type: integer `1`, expected a string at line 1 column 16"},
    {"boolean given a string", [] { return outcome<bool>(R"("true")"); },
     R"(invalid type: string "true", expected a boolean at line 1 column 6)"},
    {"string shown with escapes", [] { return outcome<bool>(R"("a\"b\n")"); },
     R"(invalid type: string "a\"b\n", expected a boolean at line 1 column 8)"},
    {"text given an array; the position stops before it",
     [] { return outcome<std::string>("[1]"); },
     "invalid type: sequence, expected a string at line 1 column 0"},
    {"u32 above range", [] { return outcome<std::uint32_t>("4294967296"); },
     "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
    {"u32 negative", [] { return outcome<std::uint32_t>("-1"); },
     "invalid value: integer `-1`, expected u32 at line 1 column 2"},
    {"u32 with a fraction", [] { return outcome<std::uint32_t>("1.0"); },
     "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
    {"i32 above range", [] { return outcome<std::int32_t>("2147483648"); },
     "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
    {"i32 below range", [] { return outcome<std::int32_t>("-2147483649"); },
     "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
    {"i64 above range", [] { return outcome<std::int64_t>("9223372036854775808"); },
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
    {"beyond 64 bits counts as floating point",
     [] { return outcome<std::int64_t>("18446744073709551616"); },
     "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 20"},
    {"exponent counts as floating point", [] { return outcome<std::int32_t>("1e3"); },
     "invalid type: floating point `1000.0`, expected i32 at line 1 column 3"},
    {"negative zero counts as floating point", [] { return outcome<std::int64_t>("-0"); },
     "invalid type: floating point `-0.0`, expected i64 at line 1 column 2"},
    {"port given a string", [] { return outcome<std::int32_t>(R"("993")"); },
     R"(invalid type: string "993", expected i32 at line 1 column 5)"},
    {"u16 code out of range", [] { return outcome<ErrorReply>(R"({"message":"m","code":70000})"); },
     "invalid value: integer `70000`, expected u16 at line 1 column 27"},

    // FolderType.
    {"unknown variant", [] { return outcome<FolderType>(R"("trash")"); },
     std::string("unknown variant `trash`, expected ") + kFolderTypes + " at line 1 column 7"},
    {"variant given a number", [] { return outcome<FolderType>("3"); },
     "expected value at line 1 column 1"},
    {"variant object with a value", [] { return outcome<FolderType>(R"({"Trash":1})"); },
     "invalid type: integer `1`, expected unit at line 1 column 10"},
    {"variant object with a second key",
     [] { return outcome<FolderType>(R"({"Trash":null,"Junk":null})"); },
     "expected value at line 1 column 13"},

    // Array form.
    {"array too short", [] { return outcome<EmailAddress>("[null]"); },
     "invalid length 1, expected struct EmailAddress with 2 elements at line 1 column 6"},
    {"array too long", [] { return outcome<EmailAddress>(R"([null,"a","b"])"); },
     "trailing characters at line 1 column 11"},
    {"optional element may not be left out",
     [] { return outcome<DiscoveredConfig>(R"(["i",993,true,"s",465,true,"password"])"); },
     "invalid length 7, expected struct DiscoveredConfig with 8 elements at line 1 column 38"},
    {"tuple too short", [] { return outcome<AttachmentData>(R"(["a","b"])"); },
     "invalid length 2, expected a tuple of size 3 at line 1 column 9"},
    {"tuple given an object", [] { return outcome<AttachmentData>("{}"); },
     "invalid type: map, expected a tuple of size 3 at line 1 column 0"},
    {"tuple too long", [] { return outcome<AttachmentData>(R"(["a","b","c","d"])"); },
     "trailing characters at line 1 column 14"},

    // Syntax.
    {"empty text", [] { return outcome<EmailAddress>(""); },
     "EOF while parsing a value at line 1 column 0"},
    {"object cut off", [] { return outcome<EmailAddress>(R"({"address":"a")"); },
     "EOF while parsing an object at line 1 column 14"},
    {"list cut off", [] { return outcome<std::vector<std::string>>(R"(["a")"); },
     "EOF while parsing a list at line 1 column 4"},
    {"string cut off", [] { return outcome<EmailAddress>(R"({"address":"a)"); },
     "EOF while parsing a string at line 1 column 13"},
    {"colon missing", [] { return outcome<EmailAddress>(R"({"address" "a"})"); },
     "expected `:` at line 1 column 12"},
    {"object separator", [] { return outcome<EmailAddress>(R"({"address":"a"])"); },
     "expected `,` or `}` at line 1 column 15"},
    {"list separator", [] { return outcome<EmailAddress>(R"([null "a"])"); },
     "expected `,` or `]` at line 1 column 7"},
    {"broken literal", [] { return outcome<EmailAddress>(R"({"address":tru})"); },
     "expected ident at line 1 column 15"},
    {"not a value", [] { return outcome<std::string>("}"); }, "expected value at line 1 column 1"},
    {"invalid escape", [] { return outcome<std::string>(R"("a\q")"); },
     "invalid escape at line 1 column 4"},
    {"leading zero", [] { return outcome<std::int64_t>("01"); },
     "invalid number at line 1 column 2"},
    {"fraction without digits", [] { return outcome<std::int64_t>("1.x"); },
     "invalid number at line 1 column 3"},
    {"too large for floating point", [] { return outcome<std::int64_t>("1e400"); },
     "number out of range at line 1 column 5"},
    {"key not a string", [] { return outcome<EmailAddress>(R"({address:"a"})"); },
     "key must be a string at line 1 column 2"},
    {"trailing comma in an object", [] { return outcome<EmailAddress>(R"({"address":"a",})"); },
     "trailing comma at line 1 column 16"},
    {"trailing comma in a list", [] { return outcome<std::vector<std::string>>(R"(["a",])"); },
     "trailing comma at line 1 column 6"},
    {"text after the value", [] { return outcome<EmailAddress>(R"({"address":"a"} x)"); },
     "trailing characters at line 1 column 17"},
    {"lone trailing surrogate", [] { return outcome<std::string>(R"("\uDC00")"); },
     "lone leading surrogate in hex escape at line 1 column 7"},
    {"leading surrogate without its pair", [] { return outcome<std::string>(R"("\uD800x")"); },
     "unexpected end of hex escape at line 1 column 8"},
    {"leading surrogate with a non-surrogate",
     [] { return outcome<std::string>(R"("\uD800\u0041")"); },
     "lone leading surrogate in hex escape at line 1 column 13"},
    {"hex escape cut off", [] { return outcome<std::string>(R"("\u12)"); },
     "EOF while parsing a string at line 1 column 5"},
    {"raw control character", [] { return outcome<std::string>("\"a\tb\""); },
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    // Ill-formed UTF-8 is reported at the first byte of the bad sequence.
    {"invalid UTF-8 in a string", [] { return outcome<std::string>("\"a\xff\""); },
     "invalid unicode code point at line 1 column 3"},
    {"invalid UTF-8 before the closing quote",
     [] { return outcome<std::vector<std::string>>("[\"ok\",\n\"ab\xe2\x82z and more\"]"); },
     "invalid unicode code point at line 2 column 4"},
    {"invalid UTF-8 after an escape", [] { return outcome<std::string>("\"\\n\xc0\xaf\""); },
     "invalid unicode code point at line 1 column 4"},
    {"invalid UTF-8 in a string that never ends",
     [] { return outcome<std::string>("\"abc\xed\xa0\x80"); },
     "invalid unicode code point at line 1 column 5"},
    {"nesting too deep", [] { return outcome<JsonValue>(std::string(200, '[')); },
     "recursion limit exceeded at line 1 column 128"},
    {"broken value under an unknown key",
     [] { return outcome<EmailAddress>(R"({"x":[1,{"y":}],"address":"a"})"); },
     "expected value at line 1 column 14"},

    // A value under an unknown key is checked as a read one is.
    {"skipped string with invalid UTF-8",
     [] { return outcome<EmailAddress>("{\"x\":\"a\xff\",\"address\":\"a\"}"); },
     "invalid unicode code point at line 1 column 8"},
    {"skipped string with an overlong form",
     [] { return outcome<EmailAddress>("{\"x\":[\"\xc0\xaf\"],\"address\":\"a\"}"); },
     "invalid unicode code point at line 1 column 8"},
    {"skipped string with a lone trailing surrogate",
     [] { return outcome<EmailAddress>(R"({"x":"\uDC00","address":"a"})"); },
     "lone leading surrogate in hex escape at line 1 column 12"},
    {"skipped string with a leading surrogate alone",
     [] { return outcome<EmailAddress>(R"({"x":"\uD800","address":"a"})"); },
     "unexpected end of hex escape at line 1 column 13"},
    {"skipped string with inverted surrogates",
     [] { return outcome<EmailAddress>(R"({"x":"\uDd1e\uD834","address":"a"})"); },
     "lone leading surrogate in hex escape at line 1 column 12"},
    {"skipped key with a lone surrogate",
     [] { return outcome<EmailAddress>(R"({"x":{"\uDFAA":0},"address":"a"})"); },
     "lone leading surrogate in hex escape at line 1 column 13"},
    {"skipped number too large",
     [] { return outcome<EmailAddress>(R"({"x":-1e400,"address":"a"})"); },
     "number out of range at line 1 column 11"},
    {"skipped number cut off", [] { return outcome<EmailAddress>(R"({"x":1e)"); },
     "EOF while parsing a value at line 1 column 7"},
    {"skipped value nested too deep",
     [] {
         // The brackets balance, so depth is the only fault. The outer object takes one level and
         // 127 brackets take the rest up to 128. After the five bytes of {"x": that is column 5 +
         // 127 = 132. Skipping a value therefore keeps the same depth limit as reading one, where
         // 200 brackets fail at column 128.
         return outcome<EmailAddress>(R"({"x":)" + std::string(500, '[') + std::string(500, ']') +
                                      R"(,"address":"a"})");
     },
     "recursion limit exceeded at line 1 column 132"},
};

// Makes one test per row, numbered by place in the table, so inserting a row renumbers those after
// it; the text in what identifies a row better than its number.
INSTANTIATE_TEST_SUITE_P(Table, ReadingFaults, ::testing::ValuesIn(kFaults));

// The counterpart of the fault table: variations in form that must be accepted and must not
// disturb the fields around them.
TEST(Reading, AcceptsBothFormsOptionalsAndUnknownKeys) {
    // Carries keys the record does not know. "password" holds nested data, and "x" comes twice,
    // which is no fault for an unknown key although it is for a known one. Its first value,
    // -1e-400, is too small for a double yet passes, whereas 1e400 is refused as out of range.
    constexpr const char* kAccount =
        R"({"id":"a1","name":"Work","email":"w@x","imap_host":"imap.x","imap_port":-1,)"
        R"("imap_tls":true,"smtp_host":"smtp.x","smtp_port":587,"smtp_tls":false,)"
        R"("username":"w","auth_method":"password","created_at":"c","updated_at":"u",)"
        R"("password":{"nested":[1,2,{"deep":null}]},"x":-1e-400,"x":"again\u00e9\ud83d\ude00"})";
    auto account = read_json<Account>(kAccount);
    ASSERT_TRUE(account) << account.error().text();
    EXPECT_EQ(account->server.imap_port, -1);
    EXPECT_EQ(account->server.smtp_port, 587);
    // The key is missing from the text, which an optional field allows in the object form.
    EXPECT_FALSE(account->oauth_provider);
    EXPECT_EQ(account->updated_at, "u");

    // Inserts the pair just after the opening brace. A null must give the same empty field as
    // leaving the key out.
    auto with_null =
        read_json<Account>(std::string(kAccount).replace(1, 0, R"("oauth_provider":null,)"));
    ASSERT_TRUE(with_null);
    EXPECT_FALSE(with_null->oauth_provider);

    // In the array form the place decides the field, so the null in front is the name and the text
    // after it the address.
    auto address = read_json<EmailAddress>(R"([null,"a@b"])");
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, (EmailAddress{std::nullopt, "a@b"}));

    // Keys are matched after their escapes are decoded, letter case counting.
    auto escaped = read_json<EmailAddress>(R"({"addr\u0065ss":"a@b","Name":"skipped"})");
    ASSERT_TRUE(escaped) << escaped.error().text();
    EXPECT_EQ(*escaped, (EmailAddress{std::nullopt, "a@b"}));

    // All eight places are filled, the optional last one by null. The fault table shows the other
    // side: with that element dropped the array is refused as having length 7.
    auto config = read_json<DiscoveredConfig>(R"(["i",993,true,"s",465,true,"oauth2",null])");
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->oauth_provider);
    EXPECT_EQ(config->server.smtp_port, 465);

    // The keys come in another order than usual, and the folder type is given as an object with a
    // null value, which must equal the plain string "Trash". The total count is 2147483647, the
    // largest value an i32 takes.
    auto folder = read_json<Folder>(
        R"({"unread_count":2,"total_count":2147483647,"folder_type":{"Trash":null},)"
        R"("path":"INBOX.Trash","name":"Trash","id":-4})");
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_EQ(folder->folder_type, FolderType::Trash);
    EXPECT_EQ(folder->id, -4);

    // Whitespace on either side of the value is allowed. The number is the top of the u32 range;
    // one more is refused in the fault table.
    auto uid = read_json<std::uint32_t>(" 4294967295\n");
    ASSERT_TRUE(uid);
    EXPECT_EQ(*uid, 4294967295u);

    // The raw literal hands the escapes to the reader undecoded. The surrogate pair d83d, de00
    // joins into one code point: 10000 + (3d << 10) + 200, all in hex, is 1F600.
    auto text = read_json<std::string>(R"("\u00e9\ud83d\ude00\/\\\"\b\f\n\r\t")");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "\u00e9\U0001F600/\\\"\b\f\n\r\t");

    // Reading checks type and range of the integer but not its sense, so -3 hours and an empty
    // token get through. Callers have to deal with such values themselves.
    auto settings = read_json<UpdateSettings>(
        R"({"enabled":true,"auto_apply":false,"base_url":"b","train":"release","token":"",)"
        R"("check_interval_hours":-3})");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->last_checked_at);
    EXPECT_EQ(settings->check_interval_hours, -3);
}

// Every key lands in its own field, in the object and the array form alike:
// the server settings are read into a part of the record.
TEST(Reading, AccountRecordsFillEveryField) {
    // The two hosts, ports and TLS flags differ from each other, as do the two times, so a value
    // landing in its neighbour's field breaks the comparison.
    const Account account{.id = "a1",
                          .name = "Work",
                          .email = "w@x",
                          .server = {.imap_host = "imap.x",
                                     .imap_port = 143,
                                     .imap_tls = true,
                                     .smtp_host = "smtp.x",
                                     .smtp_port = 465,
                                     .smtp_tls = false},
                          .username = "w",
                          .auth_method = "oauth2",
                          .oauth_provider = "google",
                          .created_at = "c",
                          .updated_at = "u"};
    // The server keys come first and in reverse, so filling the nested part must not rely on their
    // order or on the account's own fields having been read.
    auto object = read_json<Account>(
        R"({"updated_at":"u","smtp_tls":false,"smtp_port":465,"smtp_host":"smtp.x",)"
        R"("imap_tls":true,"imap_port":143,"imap_host":"imap.x","id":"a1","name":"Work",)"
        R"("email":"w@x","username":"w","auth_method":"oauth2","oauth_provider":"google",)"
        R"("created_at":"c"})");
    ASSERT_TRUE(object) << object.error().text();
    EXPECT_EQ(*object, account);
    // Fourteen elements in one flat array: the six server values take places four to nine, with no
    // array of their own.
    auto array = read_json<Account>(
        R"(["a1","Work","w@x","imap.x",143,true,"smtp.x",465,false,"w","oauth2","google","c","u"])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(*array, account);

    // The same array without its last element. Thirteen values do not make an account, and the
    // missing updated_at is not filled with a default.
    auto missing = read_json<Account>(
        R"(["a1","Work","w@x","imap.x",143,true,"smtp.x",465,false,"w","oauth2","google","c"])");
    EXPECT_FALSE(missing);

    // The TLS flags are the opposite of the account's, so a flag stuck at one value fails in one
    // of the two records.
    const DiscoveredConfig config{.server = {.imap_host = "i",
                                             .imap_port = 993,
                                             .imap_tls = false,
                                             .smtp_host = "s",
                                             .smtp_port = 587,
                                             .smtp_tls = true},
                                  .auth_method = "password",
                                  .oauth_provider = std::nullopt};
    // Here oauth_provider is left out, which the object form accepts and reads as empty.
    auto found = read_json<DiscoveredConfig>(
        R"({"smtp_port":587,"imap_host":"i","auth_method":"password","imap_tls":false,)"
        R"("smtp_host":"s","imap_port":993,"smtp_tls":true})");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, config);
    // A required field inside the nested part is still required. The message must name it by its
    // JSON key, although the record keeps it under server.
    auto no_host =
        read_json<DiscoveredConfig>(R"({"smtp_port":587,"auth_method":"password","imap_tls":false,)"
                                    R"("smtp_host":"s","imap_port":993,"smtp_tls":true})");
    ASSERT_FALSE(no_host);
    EXPECT_NE(no_host.error().text().find("imap_host"), std::string::npos)
        << no_host.error().text();
}

TEST(Reading, KeepsNestedRecordsAndListsInOrder) {
    // The two actions use different forms in one list, an array and an object, so the form is
    // chosen per element. The second condition has its keys reversed. "some" is taken as plain
    // text; no list of known match types is applied while reading.
    auto rule = read_json<FilterRule>(
        R"({"id":3,"name":"r","enabled":false,"priority":-5,"match_type":"some",)"
        R"("conditions":[{"field":"from","operator":"contains","value":"x"},)"
        R"({"value":"true","operator":"is","field":"is_read"}],)"
        R"("actions":[["move","6"],{"action_type":"delete","value":""}],)"
        R"("stop_processing":true,"created_at":"t"})");
    ASSERT_TRUE(rule) << rule.error().text();
    EXPECT_EQ(rule->priority, -5);
    EXPECT_EQ(rule->match_type, "some");
    // Stops the test before the index below could run past the end of a short list.
    ASSERT_EQ(rule->conditions.size(), 2u);
    EXPECT_EQ(rule->conditions[1], (FilterCondition{"is_read", "is", "true"}));
    ASSERT_EQ(rule->actions.size(), 2u);
    EXPECT_EQ(rule->actions[0], (RuleAction{"move", "6"}));

    // Three optional fields are empty for different reasons: in_reply_to and body_text have no key
    // at all, while body_html is null.
    auto email = read_json<Email>(
        R"({"id":9,"folder_id":1,"uid":7,"message_id":"<m@x>","from":{"address":"a@x"},)"
        R"("to":[{"name":"","address":"b@x"}],"cc":[],"bcc":[],"subject":"s",)"
        R"("body_html":null,"date":"d","is_read":true,"is_flagged":false,"is_draft":false,)"
        R"("has_attachments":true})");
    ASSERT_TRUE(email) << email.error().text();
    EXPECT_EQ(email->message_id, "<m@x>");
    EXPECT_FALSE(email->in_reply_to);
    EXPECT_FALSE(email->body_text);
    EXPECT_FALSE(email->body_html);
    // An empty name is a name that is present. An absent one would not compare equal to "", so
    // this tells the two apart.
    EXPECT_EQ(email->to[0].name, "");
}

// Any value the program does not map onto a record (an error's data) is read
// as a tree: a key keeps the place of its first appearance and takes its
// last value, however many keys the object has.
TEST(Reading, ObjectOfAnySizeKeepsKeyOrderAndTheLastValue) {
    // At this size, a reader that walked through the earlier keys to find a repeat would need
    // about five billion comparisons.
    constexpr int kKeys = 100'000;
    std::string json = "{";
    for (int k = 0; k < kKeys; ++k) {
        // 7919 shares no factor with 100000, so k * 7919 modulo kKeys meets each number below
        // kKeys once: the keys are distinct but far from sorted. The largest product, 99999 * 7919
        // = 791892081, still fits in an int.
        json += fmt::format(R"("key{}":{},)", (k * 7919) % kKeys, k);
    }
    // Continues after the comma the loop left behind and repeats two keys. Both were seen before,
    // so they must change values without moving to the end.
    json += R"("key5":"again","key0":[true]})";
    auto value = read_json<JsonValue>(json);
    ASSERT_TRUE(value) << value.error().text();
    ASSERT_TRUE(value->is_object());
    // The two repeats add no entries.
    ASSERT_EQ(value->size(), static_cast<std::size_t>(kKeys));
    auto it = value->begin();
    // key0 came first with the value 0. It still stands first but now holds the array from the end
    // of the text, and key7919, written second, follows it.
    EXPECT_EQ(it.key(), "key0");
    EXPECT_EQ(*it, JsonValue::parse("[true]"));
    ++it;
    EXPECT_EQ(it.key(), "key7919");
    EXPECT_EQ(*it, 1);
    EXPECT_EQ((*value)["key5"], "again");
    EXPECT_EQ((*value)["key99999"], 82'321) << "7919 * 82321 leaves 99999";
    // The last new key was written at k = 99999, and 791892081 modulo 100000 makes it key92081.
    // Had a repeat moved its key, key0 would stand here.
    EXPECT_EQ(std::prev(value->end()).key(), fmt::format("key{}", (kKeys - 1) * 7919 % kKeys));

    // The later "b" replaces the earlier value whole and keeps the first place. Inside "a" the
    // order stays y, x, so keys are not sorted at any depth shown.
    auto small = read_json<JsonValue>(R"({"b":1,"a":{"y":2,"x":3},"b":{"z":4}})");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->dump(), R"({"b":{"z":4},"a":{"y":2,"x":3}})");
}

// The form in which the fault messages above quote floating point, such as 1000.0 for 1e3. Whole
// numbers keep a ".0" so they cannot be taken for integers, and negative zero keeps its sign.
TEST(Reading, FloatingPointShownInShortestForm) {
    // The rows at 1e15 and 1e16 fix where plain digits give way to an exponent for large values.
    // For small ones, 0.001234 is still written out and 1e-7 is not.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {24.5, "24.5"},
        {993.0, "993.0"},
        {-0.0, "-0.0"},
        {1e20, "1e20"},
        {1.5e300, "1.5e300"},
        {0.001234, "0.001234"},
        {1e-7, "1e-7"},
        {123456789.125, "123456789.125"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text) << text;
}

}  // namespace
}  // namespace tessarin::models
