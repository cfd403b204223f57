// The cleaner cuts a large body into pieces parsed on their own; whatever the
// body holds, the pieces joined must be what one parse of the whole gives.
// Small pieces let a corpus of a few thousand generated bodies be cut often.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/reader/html_clean.h"

namespace tessarin::components {
namespace {

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Where the two differ, with some of what is around.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    return "at " + std::to_string(at) + ":\n pieces: " + a.substr(from, 160) +
           "\n whole:  " + b.substr(from, 160);
}

// Units a body is made of: the plain ones of mail, between which the cleaner
// may cut, and stray markup of each kind that changes the parser's state
// across a cut.
const std::vector<std::string> kPlain = {
    "<p>A paragraph of mail, with <b>bold</b> and <a href=\"https://e.example/\">a link</a>.</p>\n",
    "<div>a block</div>",
    "<div class=\"x\"><p>inside</p></div>\n",
    "text straight in the body<br>\n",
    "<p>left open ",
    "<ul><li>one<li>two</ul>",
    "<h2>heading</h2>",
    "<img src=\"https://e.example/i.png\" alt=\"\">",
    "<table><tr><td>cell</td><td>cell</td></tr></table>\n",
    "<blockquote>quoted <i>text</i></blockquote>",
    "<font color=\"blue\">font</font>",
    "<center>centred</center>",
    "&amp; &lt;entities&gt; ",
    "<pre>\nline</pre>",
};

const std::vector<std::vector<std::string>> kStray = {
    // Table parts where no table is.
    {"<thead>", "<caption>", "<tfoot></tfoot>", "<tbody>", "<tr>", "<td>", "</td>", "<th>", "<col>",
     "<colgroup>", "</table>", "</tr>", "</caption>", "<thead><caption><div style=\"c\">"},
    // Formatting across tables and blocks.
    {"<b>", "</b>", "<i>", "</i>", "<font color=\"red\">", "</font>", "<a href=\"#x\">", "</a>",
     "<table>", "<table><tr><td>", "</table>", "<nobr>", "<u><s>", "<b><table><tr><td>x",
     "<p><b>x</p>", "<table><tr><td><b>x</td></tr></table>"},
    // Marker elements, which end a formatting run without closing it.
    {"<marquee>", "</marquee>", "<object>", "</object>", "<applet>", "</applet>",
     "<table><marquee><b>x</table>", "<table><tr><td><object><i>y</table>",
     "<marquee><b>x</marquee>", "<table><caption><b>c</table>"},
    // Templates.
    {"<template>", "</template>", "<template><tr><td>t</template>", "<template><b>x",
     "<table><template><td>x</template></table>"},
    // Foreign content.
    {"<svg>", "</svg>", "<math><mi>", "</math>",
     "<svg><foreignObject><p>f</p></foreignObject></svg>", "<svg><title><b>t</b></title></svg>",
     "<math><annotation-xml encoding=\"text/html\"><div>", "<svg><![CDATA[ <p> ]]></svg>",
     "<svg><p>"},
    // Comments, also ones left open and ones ended early.
    {"<!-- c -->", "<!--", "-->", "<!-- </div><div> -->", "<!---->", "<!-->", "<!--x--!>", "<!",
     "</ x>", "<?pi>"},
    // The rest: forms, selects, raw text, the body's own tags, lists.
    {"<form>",
     "</form>",
     "<select><option>o",
     "</select>",
     "<textarea>",
     "</textarea>",
     "<style>p{}</style>",
     "<script>a</script>",
     "<xmp>",
     "</body>",
     "</html>",
     "<body bgcolor=\"x\">",
     "<li>",
     "<dd>",
     "<h1>",
     "<button>",
     "<noscript>",
     "<iframe>",
     "<p>",
     "</p>",
     "</div>",
     "<div>",
     "<ul>",
     "</ul>",
     "<ol><li>",
     "</li>",
     "<listing>",
     "<title>t",
     "<option>",
     "<frameset>"},
};

// What the body is inside of: nothing, wrappers, lists and tables.
const std::vector<std::string> kOpeners = {
    "",
    "<div>",
    "<div dir=\"ltr\"><center>",
    "<ul><li>",
    "<table><tr><td>",
    "<table width=\"600\"><tbody><tr><td><div>",
    "<!DOCTYPE html>",
    "<!DOCTYPE html><div>",
    "<html><head><style>p{margin:0}</style></head><body>",
    "<p>",
    "<blockquote><div>",
};

struct Body {
    std::string html;
    bool rows;  // units stand in rows of a table
};

Body generate(std::mt19937& random) {
    const bool rows = random() % 4 == 0;
    Body body{rows ? "<table>" : kOpeners[random() % kOpeners.size()], rows};
    const std::vector<std::string>& stray = kStray[random() % kStray.size()];
    const unsigned rate = 4 + random() % 40;  // one unit in `rate` is stray
    const std::size_t size = 1'000 + random() % 3'000;
    while (body.html.size() < size) {
        std::string unit = random() % rate == 0 ? stray[random() % stray.size()]
                                                : kPlain[random() % kPlain.size()];
        body.html += rows ? "<tr><td>" + unit + "</td></tr>\n" : unit;
    }
    return body;
}

TEST(HtmlCleanPieces, AGeneratedCorpusCutInPiecesReadsAsOneParse) {
    constexpr int kBodies = 3'000;
    std::mt19937 random(33);
    int cut = 0;
    int differed = 0;
    for (int i = 0; i < kBodies; ++i) {
        const Body body = generate(random);
        const PieceSizes sizes{150 + random() % 300, 2 + random() % 3};
        std::size_t pieces = 0;
        const std::string cleaned = clean_email_html(body.html, &pieces, sizes);
        const std::string whole = clean_email_html_whole(body.html);
        if (pieces > 1) ++cut;
        if (cleaned != whole) {
            // Only the first few in full: one fault tends to show many times.
            if (++differed <= 3) {
                ADD_FAILURE() << "body " << i << " (" << pieces << " pieces) "
                              << first_difference(cleaned, whole) << "\n body: " << body.html;
            }
        }
    }
    EXPECT_EQ(differed, 0) << "of " << kBodies << " bodies, " << cut << " of them cut";
    // Enough of them are cut for the comparison to prove something.
    EXPECT_GE(cut, kBodies / 3);
}

// The two shapes a probe of the program found, at the size where the
// program's own thresholds cut them.
TEST(HtmlCleanPieces, TheShapesFoundReadAsOneParse) {
    // Without a line break between paragraphs: one would stand in a <b> of
    // its own at the top level, where a cut would not be taken.
    const std::string para = "<p>A paragraph of a long message, with some words in it.</p>";
    const std::size_t n = (std::size_t{11} << 20) / 10 / para.size();  // 1.1 MB
    const struct {
        const char* name;
        std::string html;
    } cases[] = {
        {"table parts outside a table", "<thead><caption><div style=\"color:red\">" +
                                            repeat(para, n) + "<tfoot></tfoot>" + repeat(para, n)},
        {"a marquee closed by the end of its table keeps its formatting open",
         "<table><marquee><b>x</table>" + repeat(para, 2 * n)},
    };
    for (const auto& c : cases) {
        const std::string cleaned = clean_email_html(c.html, nullptr, {std::size_t{1} << 20, 4});
        const std::string whole = clean_email_html_whole(c.html);
        EXPECT_TRUE(cleaned == whole) << c.name << ": " << first_difference(cleaned, whole);
    }
}

}  // namespace
}  // namespace tessarin::components
