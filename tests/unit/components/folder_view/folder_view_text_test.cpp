// The message list's pure parts: search language, matching, local sort,
// date and position texts, folder numbers and column widths.

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "components/common/email_list_item.h"
#include "components/common/email_outcome.h"
#include "components/common/email_search.h"
#include "components/common/menu_place.h"
#include "components/folder_view/column_header.h"
#include "components/folder_view/column_resize.h"
#include "components/folder_view/email_sort.h"
#include "components/folder_view/folder_view.h"

namespace tessarin::components {
namespace {

using models::EmailAddress;
using models::EmailSummary;

// Makes the term expected for a bare word or quoted phrase. The key is nullopt rather than an
// empty string, so a free term stays distinct from a keyed one.
SearchTerm free(std::string n) { return {std::nullopt, std::move(n)}; }
SearchTerm keyed(std::string k, std::string n) { return {std::move(k), std::move(n)}; }

// Keys and text both come out lower-cased, beyond ASCII too ("ÄRGER" gives "ärger"). The cases
// take from, to, subject and date as keys. With another word before the colon, as in "cc:bob", or
// with nothing on one side of it, as in "from:" and ":x", the whole word stays free text, colon
// included.
TEST(ParseSearchQuery, ReadsWordsPhrasesAndKeyedTerms) {
    struct Case {
        std::string text;
        std::vector<SearchTerm> terms;
    };
    // A quote opens a phrase only at the start of a word. So "Big Plan" in quotes is one term, but
    // subject:"big plan" breaks at the space into a keyed "big and a free plan", each keeping its
    // quote mark. An unclosed phrase runs to the end of the text. Spaces separate words and a tab
    // does not. Blank input gives no terms, while an empty pair of quotes gives one free term with
    // empty text.
    const std::vector<Case> cases = {
        {"", {}},
        {"   ", {}},
        {"Hello", {free("hello")}},
        {"from:alice", {keyed("from", "alice")}},
        {"FROM:Alice", {keyed("from", "alice")}},
        {"To:Bob subject:Plan DATE:2024",
         {keyed("to", "bob"), keyed("subject", "plan"), keyed("date", "2024")}},
        {"from:", {free("from:")}},
        {"cc:bob", {free("cc:bob")}},
        {"date:2024-01-01T10:00", {keyed("date", "2024-01-01t10:00")}},
        {"\"Big Plan\" x", {free("big plan"), free("x")}},
        {"\"\"", {free("")}},
        {"subject:\"big plan\"", {keyed("subject", "\"big"), free("plan\"")}},
        {"\"never closed here", {free("never closed here")}},
        {"a\"b", {free("a\"b")}},
        {"tab\there", {free("tab\there")}},
        {"  two  words ", {free("two"), free("words")}},
        {"ÄRGER Σίσυφος", {free("ärger"), free("σίσυφος")}},
        {":x", {free(":x")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_search_query(c.text), c.terms) << c.text;
    }
}

// Fills only the fields that searching, sorting and the sender text read. The id stays unset, so a
// test that tells messages apart by id has to assign it afterwards.
EmailSummary message(std::optional<std::string> from_name, std::string from_addr,
                     std::vector<EmailAddress> to, std::string subject, std::string date) {
    EmailSummary e;
    e.from = {std::move(from_name), std::move(from_addr)};
    e.to = std::move(to);
    e.subject = std::move(subject);
    e.date = std::move(date);
    return e;
}

// Terms are joined by "and", and a free term may match in a different field from its neighbour.
// "quarterly alice" finds one word in the subject and the other in the sender, in either order.
// "alice order" fails for both messages, because each holds only one of the two words.
TEST(MatchesFilters, EveryTermMustMatchItsField) {
    // One recipient has a name and the other only an address, so to:bob and to:carol show that
    // either is enough for a match.
    const EmailSummary alice =
        message("Alice Smith", "alice@example.com",
                {{std::string("Bob"), "bob@work.example"}, {std::nullopt, "carol@x.example"}},
                "Quarterly Plan", "2024-01-01T10:00:00Z");
    const EmailSummary nameless = message(std::nullopt, "noreply@shop.example", {}, "Your order",
                                          "2024-02-02T08:00:00+01:00");
    struct Case {
        std::string query;
        bool alice;
        bool nameless;
    };
    // The parser lower-cases the "T" in a date query while the stored date keeps its capital, so
    // the date rows pass only if matching ignores case. The query of two quote marks yields one
    // empty term, which every message contains. "+01:00" and "work.example" show that free words
    // also look in the date and in the recipients' addresses.
    const std::vector<Case> cases = {
        {"", true, true},
        {"from:alice", true, false},
        {"from:smith", true, false},
        {"from:shop", false, true},
        {"to:bob", true, false},
        {"to:carol", true, false},
        {"to:", false, false},  // a free word: the text "to:" itself
        {"subject:plan", true, false},
        {"subject:alice", false, false},
        {"date:2024-01-01t10", true, false},
        {"date:2024-01-01T10", true, false},
        {"quarterly alice", true, false},
        {"alice quarterly", true, false},
        {"alice order", false, false},
        {"\"quarterly plan\"", true, false},
        {"\"\"", true, true},
        {"+01:00", false, true},
        {"work.example", true, false},
    };
    for (const auto& c : cases) {
        const auto terms = parse_search_query(c.query);
        EXPECT_EQ(matches_filters(alice, terms), c.alice) << c.query;
        EXPECT_EQ(matches_filters(nameless, terms), c.nameless) << c.query;
    }
    // A keyed term never matches through a missing name or missing recipients.
    EXPECT_FALSE(matches_filters(nameless, {keyed("to", "a")}));
    EXPECT_FALSE(matches_filters(nameless, {keyed("from", "zz")}));
}

// The sort works on a list of row indices and reads the messages through them, so the expected
// values below are ids in display order.
TEST(LocalSort, ComparesLowerCasedKeysStablyInBothDirections) {
    std::vector<EmailSummary> emails = {
        message("bravo", "z@x", {{std::nullopt, "m@x"}}, "Same", "2024-01-02T00:00:00Z"),
        message(std::nullopt, "Alpha@x", {}, "same", "2024-01-03T00:00:00Z"),
        message("", "c@x", {{std::string("Zed"), "a@x"}}, "other", "2024-01-01T00:00:00Z"),
        message("Échelle", "e@x", {{std::string("yan"), "b@x"}}, "Same", "2024-01-04T00:00:00Z"),
    };
    // Ids 1 to 4 follow the loaded order, so an expected list such as 3, 1, 2, 4 shows at once
    // whether ties kept their places.
    for (std::size_t k = 0; k < emails.size(); ++k) emails[k].id = static_cast<std::int64_t>(k + 1);
    // Each call starts from the untouched order 0, 1, 2, 3. Ties are therefore measured against
    // the loaded order and not against the result of the previous sort.
    auto order = [&](std::string key, bool asc) {
        std::vector<std::size_t> rows(emails.size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        sort_rows(emails, rows, key, asc);
        std::vector<std::int64_t> ids;
        for (auto r : rows) ids.push_back(emails[r].id);
        return ids;
    };
    // An empty name sorts by the address it shows; "é" sorts after ASCII by its bytes.
    EXPECT_EQ(order("from", true), (std::vector<std::int64_t>{2, 1, 3, 4}));
    EXPECT_EQ(order("from", false), (std::vector<std::int64_t>{4, 3, 1, 2}));
    // No recipients sort first ascending.
    EXPECT_EQ(order("to", true), (std::vector<std::int64_t>{2, 1, 4, 3}));
    // Equal subjects keep their loaded order either way.
    EXPECT_EQ(order("subject", true), (std::vector<std::int64_t>{3, 1, 2, 4}));
    // Descending order is not the ascending result reversed. Turning 3, 1, 2, 4 round would give
    // 4, 2, 1, 3, but the three equal subjects must stay as 1, 2, 4, with "other" moved to the
    // end.
    EXPECT_EQ(order("subject", false), (std::vector<std::int64_t>{1, 2, 4, 3}));
    EXPECT_EQ(order("date", true), (std::vector<std::int64_t>{3, 1, 2, 4}));
    // A key that names no column sorts by date: the newest message, id 4, comes first and the
    // oldest, id 3, last.
    EXPECT_EQ(order("anything", false), (std::vector<std::int64_t>{4, 2, 1, 3}));
    // The date key is not lower-cased: "T" < "t".
    EXPECT_EQ(sort_text(message("A", "a", {}, "S", "2024T"), "date"), "2024T");
}

// "Today" is judged by the date as written, without converting the offset. 23:30 at -05:00 on 5
// March is already 6 March in UTC, yet with today set to 6 March it still shows "Mar 05, 2024".
TEST(ListDateText, TimeForTodayElseTheDateAsWritten) {
    const CivilDate mar5{2024, 3, 5};
    const CivilDate mar6{2024, 3, 6};
    struct Case {
        std::string date;
        CivilDate today;
        std::string text;
    };
    // Text that is not a full, valid timestamp falls back to its first ten characters. This covers
    // 30 February, hour 24 and a missing offset. The cut counts characters and not bytes:
    // "Überweisun" is ten characters but eleven bytes in UTF-8. Fractions of a second and a small
    // "z" are accepted, and the year keeps four digits, as in 0987.
    const std::vector<Case> cases = {
        {"2024-03-05T14:07:00+01:00", mar5, "2:07 PM"},
        {"2024-03-05T14:07:00+01:00", mar6, "Mar 05, 2024"},
        {"2024-03-05T13:07:00Z", mar5, "1:07 PM"},
        {"2024-03-05T23:30:00-05:00", mar6, "Mar 05, 2024"},
        {"2024-03-05T00:15:00Z", mar5, "12:15 AM"},
        {"2024-03-05T12:05:00.123+02:00", mar5, "12:05 PM"},
        {"2024-03-05T09:00:00z", mar5, "9:00 AM"},
        {"Tue, 05 Mar 2024 14:07:00 +0000", mar5, "Tue, 05 Ma"},
        {"2024-03-05", mar5, "2024-03-05"},
        {"short", mar5, "short"},
        {"", mar5, ""},
        {"2024-02-30T10:00:00Z", mar5, "2024-02-30"},
        {"2024-03-05T24:00:00Z", mar5, "2024-03-05"},
        {"2024-03-05T10:00:00", mar5, "2024-03-05"},
        {"Überweisung am Montag", mar5, "Überweisun"},
        {"0987-12-01T10:00:00Z", mar5, "Dec 01, 0987"},
    };
    for (const auto& c : cases) EXPECT_EQ(list_date_text(c.date, c.today), c.text) << c.date;
}

// A page holds 50 rows, so page 3 of 120 starts at 2 * 50 + 1 = 101 and its end is capped at 120.
// Page 4 would start at 151, and there both ends are capped to the total. A zero or negative total
// reads "0 of 0".
TEST(PositionText, RangeOfThePageWithinTheFolder) {
    struct Case {
        std::uint32_t page;
        std::int32_t total;
        std::string text;
        bool next;
    };
    const std::vector<Case> cases = {
        {1, 120, "1–50 of 120", true},     {2, 120, "51–100 of 120", true},
        {3, 120, "101–120 of 120", false}, {1, 0, "0 of 0", false},
        {1, -3, "0 of 0", false},          {1, 50, "1–50 of 50", false},
        {1, 51, "1–50 of 51", true},       {4, 120, "120–120 of 120", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(position_text(c.page, c.total), c.text) << c.page << " " << c.total;
        // There is a next page only while page * 50 is below the total: 50 messages fit on page 1,
        // and 51 need a second.
        EXPECT_EQ(has_next_page(c.page, c.total), c.next) << c.page << " " << c.total;
    }
}

TEST(MenuStart, InsideTheWindowFlippedNearItsEdge) {
    struct Case {
        // "after" is where the menu starts when it opens forwards, and "before" is where it ends
        // when flipped. They are equal for a point and differ for a button: 540 + 256 passes 600,
        // so the menu ends at 500 and starts at 244.
        double after, before, size, limit, start;
    };
    const std::vector<Case> cases = {
        {100, 100, 160, 800, 100},  // fits after the point
        {640, 640, 160, 800, 640},  // ends exactly at the edge
        {700, 700, 160, 800, 540},  // flipped: ends at the point
        {100, 100, 160, 150, 0},    // fits on neither side: against the far edge, not past 0
        {50, 50, 160, 100, 0},      // larger than the window: from its start
        {540, 500, 256, 600, 244},  // from a button: flipped, it ends above the button
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menu_start(c.after, c.before, c.size, c.limit), c.start)
            << c.after << " " << c.size;
    }
}

// Unlike menu_start, the result carries a length, because a menu that fits on neither side is
// shortened. From 200 and 160 in a window of 300 there are 100 below and 160 above, so it takes 0
// to 160. From 120 and 80 the 180 below wins.
TEST(MenuSpan, WholeOnOneSideElseCutToTheRoomierSide) {
    struct Case {
        double after, before, size, limit;
        MenuSpan span;
    };
    const std::vector<Case> cases = {
        {340, 300, 256, 600, {340, 256}},  // below the button
        {350, 310, 256, 600, {54, 256}},   // no room below: above it
        {200, 160, 256, 300, {0, 160}},    // neither: the larger room above, cut to it
        {120, 80, 256, 300, {120, 180}},   // neither: the larger room below, cut to it
        {700, 660, 20, 600, {640, 20}},    // opened past the window's end: still inside it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menu_span(c.after, c.before, c.size, c.limit), c.span)
            << c.after << " " << c.before << " " << c.size << " " << c.limit;
    }
}

// Once every row is loaded the range no longer depends on a page, so only the total is passed. An
// empty folder reads the same as in position_text.
TEST(PositionText, TheWholeFolderAfterEnd) {
    EXPECT_EQ(whole_folder_text(10000), "1–10000 of 10000");
    EXPECT_EQ(whole_folder_text(1), "1–1 of 1");
    EXPECT_EQ(whole_folder_text(0), "0 of 0");
}

// Blank includes Unicode spaces such as the no-break space and the em space, not just ASCII ones.
// A name with any visible text is shown unchanged, outer spaces included.
TEST(SenderText, TheAddressStandsInForAMissingOrBlankName) {
    struct Case {
        std::optional<std::string> name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Dana Whit", "Dana Whit"}, {std::nullopt, "d@x.example"},   {"", "d@x.example"},
        {" \t ", "d@x.example"},    {"\u00a0\u2003", "d@x.example"}, {" Dana ", " Dana "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sender_text(message(c.name, "d@x.example", {}, "", "")), c.shown)
            << c.name.value_or("<none>");
    }
    // Sorting by sender compares the same text.
    EXPECT_EQ(sort_text(message(" ", "Zoe@x", {}, "", ""), "from"), "zoe@x");
}

// The return value says whether the rows changed, so repeating an outcome or naming an unknown id
// gives false.
TEST(ApplyOutcome, RemovesOrUpdatesTheMessagesRows) {
    std::vector<EmailSummary> rows(3);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].id = static_cast<std::int64_t>(k + 1);
    // Starts as read so that the later outcome with read set to false is a real change and returns
    // true.
    rows[1].is_read = true;
    using Kind = EmailOutcome::Kind;

    EXPECT_TRUE(apply_outcome(rows, {.kind = Kind::flagged, .email_id = 2, .value = true}));
    EXPECT_TRUE(rows[1].is_flagged);
    EXPECT_FALSE(apply_outcome(rows, {.kind = Kind::flagged, .email_id = 2, .value = true}))
        << "nothing to change";
    EXPECT_TRUE(apply_outcome(rows, {.kind = Kind::read, .email_id = 2, .value = false}));
    EXPECT_FALSE(rows[1].is_read);
    EXPECT_FALSE(apply_outcome(rows, {.kind = Kind::read, .email_id = 9, .value = true}))
        << "a message the list does not hold";

    EXPECT_TRUE(apply_outcome(rows, {.kind = Kind::removed, .email_id = 2}));
    // Stops the test here if the count is wrong, since the next lines index both remaining rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[1].id, 3);
    EXPECT_FALSE(apply_outcome(rows, {.kind = Kind::removed, .email_id = 2}));
}

// The whole text must be one decimal number. A leading space, a trailing ".5" or a hex prefix
// gives 0, and so does a value one past the 64-bit maximum, which is not clamped. The minimum must
// still parse, although its magnitude does not fit a positive int64.
TEST(FolderNumber, SignedDecimalOrZero) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"1.5", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {" 1", 0},
        {"0x10", 0},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(folder_number(text), n) << text;
}

// The braces hold the column, the pointer position at the start of the drag and the width at that
// moment. "from" gives 160 + (600 - 100) = 660, capped at 500, and 160 - 200 falls to the minimum
// of 50. "date" grows the other way: 30 to the right turns 100 into 70.
TEST(ResizedWidth, FollowsThePointerWithinLimits) {
    EXPECT_EQ(resized_width({"from", 100, 160}, 600), 500);
    EXPECT_EQ(resized_width({"from", 300, 160}, 100), 50);
    EXPECT_EQ(resized_width({"to", 100, 160}, 140), 200);
    EXPECT_EQ(resized_width({"date", 100, 100}, 130), 70);
    EXPECT_EQ(resized_width({"date", 100, 100}, 50), 150);
    // NaN has to end at the minimum. A plain std::clamp would pass it through, because every
    // comparison with NaN is false.
    EXPECT_EQ(resized_width({"from", 0, 160}, std::numeric_limits<double>::quiet_NaN()), 50);
}

}  // namespace
}  // namespace tessarin::components
