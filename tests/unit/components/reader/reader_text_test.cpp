// The texts of the message view and the compose page: size texts,
// recipient lists and the reply and forward prefill.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/compose/compose_prefill.h"
#include "components/reader/size_text.h"

namespace tessarin::components {
namespace {

// The unit is chosen from the byte count before rounding, so 1048575, one byte short of a
// megabyte, is 1023.999 KB and prints as "1024.0 KB". Units step by 1024, and MB also serves for a
// full gigabyte, which reads "1024.0 MB".
TEST(ReaderText, AttachmentSizeTexts) {
    const std::pair<long long, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {26214400, "25.0 MB"},
        {1024 * 1024 * 1024LL, "1024.0 MB"},
    };
    for (auto [size, text] : cases) EXPECT_EQ(attachment_size_text(size), text) << size;
}

// A semicolon does not separate, so two addresses joined by one stay a single entry. Blank entries
// vanish, trimming covers Unicode spaces such as the no-break and ideographic ones, and repeats
// are kept.
TEST(ReaderText, RecipientTextsSplitAtCommasOnly) {
    using List = std::vector<std::string>;
    const std::pair<const char*, List> cases[] = {
        {"a@x.example ,  b@x.example,,\tc@x.example ",
         {"a@x.example", "b@x.example", "c@x.example"}},
        {"a@x.example; b@x.example", {"a@x.example; b@x.example"}},
        {"", {}},
        {" , ,", {}},
        {"\u00a0a@x.example\u3000,\u2003b@x.example", {"a@x.example", "b@x.example"}},
        {"Dana <d@x.example>, d@x.example, d@x.example",
         {"Dana <d@x.example>", "d@x.example", "d@x.example"}},
    };
    for (const auto& [text, list] : cases) EXPECT_EQ(split_recipients(text), list) << text;
}

// A prefix is left out only when the subject already starts with exactly that one. The match is
// case-sensitive, so "RE: Hello" still gains "Re: ", and a reply to a forward stacks both.
TEST(ReaderText, SubjectPrefixes) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Hello", "Re: Hello", "Fwd: Hello"},
        {"Re: Hello", "Re: Hello", "Fwd: Re: Hello"},
        {"Re: Re: Hello", "Re: Re: Hello", "Fwd: Re: Re: Hello"},
        {"RE: Hello", "Re: RE: Hello", "Fwd: RE: Hello"},
        {"Fwd: Hello", "Re: Fwd: Hello", "Fwd: Hello"},
        {"", "Re: ", "Fwd: "},
    };
    for (auto [subject, reply, forward] : cases) {
        EXPECT_EQ(reply_subject(subject), reply) << subject;
        EXPECT_EQ(forward_subject(subject), forward) << subject;
    }
}

// The work account's address stands in both To and Cc, in different letter case, so the reply-all
// test depends on comparing without regard to case.
models::Email source() {
    models::Email e;
    e.from = {.name = "Dana", .address = "Dana@X.example"};
    e.to = {{.name = std::nullopt, .address = "Alex.Morgan@northwind.example"},
            {.name = "Bo", .address = "bo@x.example"}};
    e.cc = {{.name = std::nullopt, .address = "ALEX.MORGAN@NORTHWIND.EXAMPLE"},
            {.name = "Cy", .address = "cy@x.example"}};
    e.subject = "Re: Plans";
    e.date = "2026-12-01T09:00:00+01:00";
    e.body_text = "first\r\n\r\nsecond\r\n";
    return e;
}

TEST(ReaderText, QuotingAndTheReplyAndForwardBodies) {
    // A final line break closes the last line and opens no new one, and CRLF comes out as LF. A
    // lone carriage return does not break a line. Text of just "\n" is one empty quoted line,
    // while empty text gives no quote at all.
    const std::pair<const char*, const char*> quotes[] = {
        {"first\n\nsecond\n", "> first\n> \n> second"},
        {"first\r\n\r\nsecond\r\n", "> first\n> \n> second"},
        {"one\rtwo", "> one\rtwo"},
        {"no ending", "> no ending"},
        {"\n", "> "},
        {"", ""},
    };
    for (auto [text, quoted] : quotes) EXPECT_EQ(quote_lines(text), quoted) << text;

    auto e = source();
    EXPECT_EQ(
        reply_body(e),
        "\n\nOn 2026-12-01T09:00:00+01:00, Dana <Dana@X.example> wrote:\n> first\n> \n> second");
    // With no text body the attribution line still ends in a line break, with nothing quoted after
    // it. With no name the address stands bare, without angle brackets.
    e.body_text.reset();
    e.from.name.reset();
    EXPECT_EQ(reply_body(e), "\n\nOn 2026-12-01T09:00:00+01:00, Dana@X.example wrote:\n");
    EXPECT_EQ(forward_body(e),
              "\n\n---------- Forwarded message ----------\nFrom: Dana@X.example\n"
              "Date: 2026-12-01T09:00:00+01:00\nSubject: Re: Plans\n"
              "To: Alex.Morgan@northwind.example, Bo <bo@x.example>\n\n");
}

TEST(ReaderText, ReplyRecipients) {
    std::vector<models::Account> accounts(2);
    accounts[0].id = "other";
    accounts[0].email = "bo@x.example";
    accounts[1].id = "work";
    accounts[1].email = "alex.morgan@NORTHWIND.example";
    auto e = source();

    auto plain = reply_recipients(e, false, accounts, "work");
    EXPECT_EQ(plain.to, "Dana@X.example");
    EXPECT_FALSE(plain.cc);

    auto all = reply_recipients(e, true, accounts, "work");
    EXPECT_EQ(all.to, "Dana@X.example, bo@x.example");
    EXPECT_EQ(all.cc, "cy@x.example");

    // Adjacent repeats once, repeats apart stay; an only Cc of our own leaves none.
    e.to = {{.name = std::nullopt, .address = "Dana@X.example"},
            {.name = std::nullopt, .address = "bo@x.example"},
            {.name = std::nullopt, .address = "Dana@X.example"}};
    e.cc = {{.name = std::nullopt, .address = "Alex.Morgan@Northwind.Example"}};
    // The sender is put before the To list, giving Dana, Dana, bo, Dana; the first two merge and
    // the last stays.
    all = reply_recipients(e, true, accounts, "work");
    EXPECT_EQ(all.to, "Dana@X.example, bo@x.example, Dana@X.example");
    EXPECT_FALSE(all.cc);

    // Without the account in the list nothing is our own.
    all = reply_recipients(e, true, accounts, "gone");
    EXPECT_EQ(all.cc, "Alex.Morgan@Northwind.Example");
    // Letters are mapped one at a time: the closing capital sigma becomes σ, not the word-final ς.
    EXPECT_EQ(lower_case("ÄÖÜ Straße ΣΑΣ"), "äöü straße σασ");
}

}  // namespace
}  // namespace tessarin::components
