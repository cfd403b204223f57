/*
 * Checks the mail body cleaner from three sides: a Gumbo re-parse of its output must show nothing
 * active, ordinary markup must come out as the expected text, and huge or deeply nested input must
 * keep its content at a bounded depth. Small generators build bodies from thousands of repeated
 * tags, and tree walks over the re-parsed result report active parts, depth and element counts.
 * The later tests compare cleaning in pieces with hand-written output or with one parse of the
 * whole. The tests share helpers but no mutable state, so their order does not matter.
 */
#include "components/reader/html_clean.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessarin::components {
namespace {

// One vector per line; blank lines and lines starting with '#' are skipped. A file that cannot be
// opened gives an empty list rather than an error, which the caller's check on the count turns
// into a failure.
std::vector<std::string> corpus() {
    std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/hostile_html.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
}

std::string lower(std::string s) {
    // The inner cast matters: std::tolower is undefined for negative values other than EOF, which
    // a plain char holds for bytes above 0x7F where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What a browser's URL parser would take as the scheme.
std::string scheme_of(std::string url) {
    // URL parsers drop tabs and line breaks wherever they stand, so "java\nscript:x" has to read
    // as "javascript" here. Removing them at the ends alone would miss that.
    std::string kept;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    }
    // Leading control characters and spaces go as well, up to and including 0x20. A string made of
    // nothing else ends up empty and has no scheme.
    std::size_t start = 0;
    while (start < kept.size() && static_cast<unsigned char>(kept[start]) <= 0x20) ++start;
    kept = kept.substr(start);
    auto colon = kept.find(':');
    // Without a colon the result is empty and matches none of the schemes compared by the caller.
    // With one, the text before the first colon counts, in lower case: "JavaScript:a:b" gives
    // "javascript".
    return colon == std::string::npos ? "" : lower(kept.substr(0, colon));
}

// Walks a re-parse of the cleaned output, as the page will parse it, and
// collects everything that could run script or leave the document.
void find_active(const GumboNode& n, std::vector<std::string>& found) {
    // Text, comments and the like have no attributes or child elements to look at, so the
    // recursion ends at them.
    if (n.type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& e = n.v.element;
    // A tag unknown to Gumbo becomes "?", which equals no name in the list below. Its namespace
    // and attributes are still examined.
    std::string tag = e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
    // SVG and MathML elements are reported whatever their name, so the cleaned output may not hold
    // any of them.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) found.push_back("foreign " + tag);
    for (const char* bad : {"script", "iframe", "object", "embed", "form", "meta", "base", "link",
                            "button", "input", "frame", "applet", "template", "noscript"}) {
        if (tag == bad) found.push_back("element " + tag);
    }
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<GumboAttribute*>(e.attributes.data[i]);
        std::string name = lower(a->name);
        // The "on" prefix covers event handlers without a list of them. The other names are
        // reported whatever their value is.
        if (name.starts_with("on") || name == "srcdoc" || name == "formaction" ||
            name == "srcset" || name == "action" || name == "data" || name == "xlink:href") {
            found.push_back("attribute " + name);
        }
        if (name == "href" || name == "src" || name == "background") {
            std::string scheme = scheme_of(a->value);
            // A data URL passes just as the src of an <img>, and then just for PNG. The prefix is
            // tested on the raw value, so " data:image/png" with a leading space has the scheme
            // "data" but is still reported.
            bool image = tag == "img" && name == "src";
            if (scheme == "javascript" || scheme == "vbscript" ||
                (scheme == "data" && !(image && lower(a->value).starts_with("data:image/png")))) {
                found.push_back(name + "=" + a->value);
            }
        }
    }
    // Recursing on the call stack works here because the cleaned output is shallow. The walk in
    // shape_of keeps a stack of its own.
    for (unsigned i = 0; i < e.children.length; ++i) {
        find_active(*static_cast<GumboNode*>(e.children.data[i]), found);
    }
}

TEST(HtmlClean, NoVectorOfTheHostileCorpusSurvivesCleaningAndReparsing) {
    auto vectors = corpus();
    // Guards against a corpus that is missing or cut short, with which the loop below would pass
    // without testing much.
    ASSERT_GE(vectors.size(), 40u);
    std::string all;
    for (const auto& v : vectors) {
        std::string cleaned = clean_email_html(v);
        // Gathered over the whole corpus, because the fragments looked for at the end come from
        // different vectors.
        all += cleaned;
        // Cleaning what is clean changes nothing: the output parses back to itself.
        EXPECT_EQ(clean_email_html(cleaned), cleaned) << v;
        GumboOutput* out = gumbo_parse(cleaned.c_str());
        std::vector<std::string> found;
        find_active(*out->root, found);
        // The strings in found are copies, so the tree can be freed before the message below
        // prints them.
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        EXPECT_TRUE(found.empty())
            << v << "\n -> " << cleaned << "\n first: " << (found.empty() ? "" : found.front());
    }
    // The harmless parts of the vectors stay.
    for (const char* kept : {">plain</a>", ">mixed case</a>", ">hover</div>", "<table>"}) {
        EXPECT_NE(all.find(kept), std::string::npos) << kept;
    }
}

// The output is compared exactly, so attribute order, quoting and entities are fixed by these
// cases too.
TEST(HtmlClean, OrdinaryMarkupStylesLinksAndImagesRemain) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Some outputs differ from a plain copy for the parser's sake. A table gains its <tbody>, and
    // an open <li> is closed by the next one. HTML drops one line break right after <pre>, so the
    // two in the input parse to one, and the output has to write two again to read back the same.
    // A relative URL loses its attribute while the element stays.
    const Case cases[] = {
        {"<p style=\"color:#333\">Hi <b>Alex</b>,<br>bye</p>",
         "<p style=\"color:#333\">Hi <b>Alex</b>,<br>bye</p>"},
        {"<a href=\"https://example.com/a?b=1&amp;c=2\" title=\"t\">x</a>",
         "<a href=\"https://example.com/a?b=1&amp;c=2\" title=\"t\">x</a>"},
        {"<a href=\"mailto:a@b.example\">m</a><a href=\"#sec\" name=\"top\">f</a>",
         "<a href=\"mailto:a@b.example\">m</a><a href=\"#sec\" name=\"top\">f</a>"},
        {"<img src=\"https://cdn.example/banner.png\" alt=\"Banner\" width=\"600\">",
         "<img src=\"https://cdn.example/banner.png\" alt=\"Banner\" width=\"600\">"},
        {"<img src=\"data:image/png;base64,iVBORw0KGgo=\"><img src=\"cid:logo@x\">",
         "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><img src=\"cid:logo@x\">"},
        {"<table cellpadding=\"4\" bgcolor=\"#eee\"><tr><td colspan=\"2\">c</td></tr></table>",
         "<table cellpadding=\"4\" bgcolor=\"#eee\"><tbody><tr><td colspan=\"2\">c</td></tr>"
         "</tbody></table>"},
        {"<html><head><style>p { color: red }</style></head><body><p class=\"x\">r</p></body>",
         "<style>p { color: red }</style><p class=\"x\">r</p>"},
        {"<ul><li>one<li>two</ul>", "<ul><li>one</li><li>two</li></ul>"},
        {"<pre>\n\nline</pre>", "<pre>\n\nline</pre>"},
        {"a &lt;b&gt; &amp; c", "a &lt;b&gt; &amp; c"},
        {"<center><font face=\"Arial\" color=\"red\">f</font></center>",
         "<center><font face=\"Arial\" color=\"red\">f</font></center>"},
        // Unknown or dropped containers keep their text when it is harmless.
        {"<custom-el>inside</custom-el><form><p>in form</p></form>", "inside<p>in form</p>"},
        {"<a href=\"/relative\">r</a><img src=\"relative.png\">", "<a>r</a><img>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_email_html(c.in), c.out) << c.in;
}

// The deepest element nesting of `html` as a page parses it, and how many
// elements of `tag` it holds.
struct Shape {
    // Counted from the root: <html> is 0, <body> is 1 and a <div> directly in the body is 2. Text
    // nodes add nothing.
    std::size_t depth = 0;
    std::size_t count = 0;
};

// The length is passed along, so the parse does not depend on a terminating NUL. The depth covers
// elements of every kind; the tag affects the count alone.
Shape shape_of(const std::string& html, GumboTag tag) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    Shape s;
    // An explicit stack instead of recursion, so the depth of the tree measured cannot exhaust the
    // call stack. The order of visits is not document order, which neither a maximum nor a count
    // depends on.
    std::vector<std::pair<const GumboNode*, std::size_t>> stack{{out->root, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) continue;
        s.depth = std::max(s.depth, depth);
        if (n->v.element.tag == tag) ++s.count;
        for (unsigned i = 0; i < n->v.element.children.length; ++i) {
            stack.emplace_back(static_cast<const GumboNode*>(n->v.element.children.data[i]),
                               depth + 1);
        }
    }
    // The stack held pointers into this tree, so it may be freed no earlier than after the loop.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return s;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    // The 16 spare bytes leave room for a short tail, such as the "deep text" appended to some of
    // these strings, without copying megabytes again.
    out.reserve(piece.size() * n + 16);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Makes tags that differ from one another: numbered("<b id=", ">", 2) gives "<b id=0><b id=1>".
// That matters for formatting elements, which the parser treats differently when they are
// identical.
std::string numbered(std::string_view before, std::string_view after, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += before;
        out += std::to_string(i);
        out += after;
    }
    return out;
}

// The page nests <html><body>, the cleaned body at most this deep below it.
constexpr std::size_t kPageDepth = 2 + 256;

TEST(HtmlClean, HostileNestingKeepsItsTextAndStaysShallow) {
    struct Case {
        const char* name;
        std::string html;
    };
    std::vector<Case> cases;
    // The second size shows that the bound does not depend on the length of the input. Cases
    // dividing levels have longer units or test width, and stay far beyond 256 even so: 20'000 /
    // 10 is 2,000 units.
    for (std::size_t levels : {20'000u, 100'000u}) {
        const std::string n = std::to_string(levels);
        cases.push_back({"div", repeat("<div>", levels)});
        cases.push_back({"unclosed span with text", repeat("<span>t", levels)});
        cases.push_back({"b", repeat("<b>", levels)});
        // HTML keeps at most three formatting elements with the same tag and attributes in its
        // list for reopening. Distinct ids avoid that limit, so the list itself can grow with the
        // input.
        cases.push_back({"b with distinct attributes", numbered("<b id=\"", "\">", levels)});
        cases.push_back({"table/tr/td", repeat("<table><tr><td>", levels)});
        cases.push_back({"td without tr", repeat("<table><td>", levels)});
        cases.push_back({"ul/li", repeat("<ul><li>", levels)});
        cases.push_back({"ol/li/p", repeat("<ol><li><p>", levels)});
        cases.push_back({"dl/dd", repeat("<dl><dd>", levels)});
        cases.push_back({"blockquote", repeat("<blockquote>", levels)});
        // HTML ignores the slash on a <div>, so these nest just as "<div>" does. A cleaner that
        // took them as closed would count too few levels.
        cases.push_back({"self-closed div", repeat("<div/>", levels)});
        cases.push_back({"comments and text between levels", repeat("<div><!-- c -->x\n", levels)});
        // Reopened formatting is about width, not depth: a shorter run shows it.
        cases.push_back({"formatting reopened in each paragraph",
                         numbered("<p><font color=\"#", "\">t</p>", levels / 5)});
        cases.push_back({"block inside formatting, closed early", repeat("<b><div>t</b>", levels)});
        cases.push_back({"form closed around an open block", repeat("<form><div></form>", levels)});
        // An SVG <title> is a place where HTML parsing resumes, so the slash in "<x/>" is ignored
        // there and the elements nest.
        cases.push_back({"svg title holds HTML", "<svg><title>" + repeat("<x/>", levels)});
        // A <p> does not belong in SVG: the parser leaves the SVG for it, and the slashes after it
        // no longer close anything.
        cases.push_back({"svg broken out of", "<svg><p>" + repeat("<div/>", levels)});
        cases.push_back(
            {"unclosed tags of every kind",
             repeat("<div><span><b><i><table><tr><td><ul><li><a href=\"#x\">", levels / 10)});
        // End tags with no matching open element are ignored, so they must not be counted as
        // closing the <div> and <span> around them.
        cases.push_back({"closing tags of other elements",
                         repeat("<div><span></em></td></tr></table>", levels)});
        // "--!>" ends a comment too. Waiting for "-->" would take the tags that follow for part of
        // the comment and miss their nesting.
        cases.push_back({"comment ended the old way", "<!-- x --!>" + repeat("<div>", levels)});
        // Pairs that close only their own kind, each stopping at the other.
        cases.push_back({"dd/li", repeat("<dd><li>", levels)});
        cases.push_back({"li/dt with text", repeat("<li>a<dt>b", levels)});
        cases.push_back({"dt/li in a list", "<ul>" + repeat("<dt><li>", levels)});
        // A new <optgroup> closes the open <option> but not the group around it, so each pair adds
        // a level.
        cases.push_back({"optgroup outside a select", repeat("<optgroup><option>", levels)});
        // In HTML a <title> holds plain text, but in MathML it is an ordinary element, so these
        // nest.
        cases.push_back({"MathML title", "<math>" + repeat("<title>", levels)});
        // Without an encoding that names HTML, <annotation-xml> does not switch back to HTML
        // parsing, and the titles in it stay nested MathML.
        cases.push_back({"MathML annotation of no HTML encoding",
                         "<math><annotation-xml>" + repeat("<title>x", levels)});
        // A <font> leaves SVG when it has a color, face or size attribute. Without them it stays
        // inside and nests.
        cases.push_back({"SVG font without attributes", repeat("<svg><font>", levels)});
        cases.push_back({"table parts in a template", "<template>" + repeat("<div><tr>", levels)});
    }
    for (auto& c : cases) {
        // Placed at the very bottom, the text shows that content past the limit is moved up rather
        // than dropped with its elements.
        c.html += "deep text";
        const std::string cleaned = clean_email_html(c.html);
        // (Text inside SVG, MathML, an <optgroup> or a <template> goes with it.)
        if (!c.html.starts_with("<svg>") && !c.html.starts_with("<math>") &&
            !c.html.starts_with("<optgroup>") && !c.html.starts_with("<template>")) {
            EXPECT_NE(cleaned.find("deep text"), std::string::npos) << c.name;
        }
        // The tag passed here has no influence, since just the depth is read.
        EXPECT_LE(shape_of(cleaned, GUMBO_TAG_DIV).depth, kPageDepth) << c.name;
        // What the parser itself is given nests no deeper either.
        EXPECT_LE(parsed_depth(c.html), kPageDepth) << c.name;
    }
}

// The counterpart of the test above: counting one tag in the re-parsed output shows that the limit
// takes nothing from markup that does not really nest.
TEST(HtmlClean, MarkupWithinTheNestingLimitStaysWhole) {
    struct Case {
        const char* name;
        std::string html;
        GumboTag tag;
        std::size_t count;
    };
    // The counts are those of a correct parse. 5'000 times "<tr><td>a<td>b" makes 10'000 cells,
    // and the SVG case has its wrapper besides 1'000 blocks, so 1'001. The tags inside <style> and
    // <script> are text and add nothing. A cleaner counting start tags without the implied closing
    // would pass 256 early in the unclosed cases and begin to flatten them.
    const Case cases[] = {
        {"250 nested divs", repeat("<div>", 250) + "t", GUMBO_TAG_DIV, 250},
        // Elements the parser closes on its own never add up.
        {"unclosed paragraphs", repeat("<p>para", 5'000), GUMBO_TAG_P, 5'000},
        {"unclosed list items", "<ul>" + repeat("<li>item", 5'000), GUMBO_TAG_LI, 5'000},
        {"unclosed cells and rows", "<table>" + repeat("<tr><td>a<td>b", 5'000), GUMBO_TAG_TD,
         10'000},
        {"unclosed fonts in cells", "<table>" + repeat("<tr><td><font face=\"Arial\">a", 5'000),
         GUMBO_TAG_TD, 5'000},
        {"unclosed fonts in divs", repeat("<div><font face=\"Arial\">a</div>", 5'000),
         GUMBO_TAG_DIV, 5'000},
        {"unclosed definitions", "<dl>" + repeat("<dt>t<dd>d", 5'000), GUMBO_TAG_DD, 5'000},
        {"headings", repeat("<h2>h<h3>s", 2'000), GUMBO_TAG_H3, 2'000},
        {"end tags that close what they hold", repeat("<div><span><b>t</div>", 5'000),
         GUMBO_TAG_DIV, 5'000},
        {"an inline SVG between blocks",
         "<div>" + repeat("<svg><path d=\"M0\"/><g/></svg><div>t</div>", 1'000) + "</div>",
         GUMBO_TAG_DIV, 1'001},
        {"styles and scripts holding tags",
         repeat("<style>div{}</style><script><div><div></script><div>t</div>", 1'000),
         GUMBO_TAG_DIV, 1'000},
    };
    for (const auto& c : cases) {
        const std::string cleaned = clean_email_html(c.html);
        EXPECT_EQ(shape_of(cleaned, c.tag).count, c.count) << c.name;
    }
    // Past the limit the structure goes but the text and line breaks stay.
    const std::string deep = repeat("<div>", 300) + "a<br>b" + repeat("</div>", 300) + "after";
    // Of the 300 divs opened 256 stay, so 44 are dropped and their 44 end tags have to go with
    // them.
    const std::string cleaned = clean_email_html(deep);
    EXPECT_EQ(shape_of(cleaned, GUMBO_TAG_DIV).count, 256u);
    EXPECT_NE(cleaned.find("a<br>b"), std::string::npos);
    // If those spare end tags were kept, they would close outer divs too soon. Text right behind
    // the last "</div>" shows that the end tags were paired correctly.
    EXPECT_TRUE(cleaned.ends_with("</div>after")) << cleaned.substr(cleaned.size() - 40);
}

// Formatting left open across blocks is reopened in each, a copy with all
// its attributes: long ones make it close instead, so the result stays in
// proportion to the message. A tag's attributes past a few dozen keep only
// those written out, each compared with all before it; its text is the same.
TEST(HtmlClean, AttributesCostNoMoreThanTheirLength) {
    const std::string style(20'000, 'a');
    // The paragraph's end does not close the <font>, so HTML would reopen it in each of the 2'000
    // paragraphs that follow.
    const std::string reopened =
        "<p><font style=\"" + style + "\">first</p>" + repeat("<p>x</p>", 2'000);
    const std::string cleaned = clean_email_html(reopened);
    // The input is about 36 KB. Copying the 20'000-byte style into 2'000 paragraphs would give
    // about 40 MB, while the bound here is about 72 KB.
    EXPECT_LT(cleaned.size(), 2 * reopened.size());
    // A quote and bracket right before the text mean that the first <font> still has its
    // attribute; it is the copies that are given up.
    EXPECT_NE(cleaned.find("\">first"), std::string::npos);

    // Each cleans as it does without the attributes put in at "%".
    const std::string junk = numbered(" data-", "=\"j\"", 100);
    // Nine different ids, so the parser does not fold them together as identical formatting.
    const std::string many_b = numbered("<b id=", ">", 9);
    // The junk begins with a space and can stand right after a tag name. The first case also
    // repeats its style, where HTML keeps the first value, so "color:red" has to win with and
    // without the junk. On end tags attributes mean nothing. The cases cut off inside a tag show
    // that the end of input is handled the same way.
    const std::string cases[] = {
        "<div% style=\"color:red\"% title=t style=\"x\">t</div>",
        "<a% href=\"https://e.example/\">l</a>",
        "<img% src=\"https://e.example/i.png\"/>t",
        "<b>b</b%>after",
        // An end tag that closes more formatting than may linger.
        "<div>" + many_b + "x</div%>after",
        "<p>" + many_b + "<div%>x",
        "<svg><font% color=red>left SVG",
        "<math><annotation-xml% encoding=\"text/html\"><p>HTML</p></annotation-xml></math>",
        "<style>p{}</style%><p>after</p>",
        "<style>p{}</style%",
        "<p>text</p><div%",
    };
    for (const std::string& c : cases) {
        std::string with, without;
        for (const char ch : c) {
            // "<a% href=...>" becomes "<a data-0="j" ... data-99="j" href=...>" in one string and
            // "<a href=...>" in the other, so the real attribute comes after a hundred others.
            with += ch == '%' ? junk : std::string(1, ch);
            if (ch != '%') without += ch;
        }
        EXPECT_EQ(clean_email_html(with), clean_email_html(without)) << c;
    }
    // Further <body> tags add their attributes to the one body, here 5'000 different names. The
    // output has no <body>, so none of them may show.
    EXPECT_EQ(clean_email_html("<body bgcolor=x><p>t</p>" + numbered("<body a", ">", 5'000)),
              "<p>t</p>");
}

// A large body is cleaned in pieces cut where nothing but simple containers
// is open; the pieces together give what one parse gives.
TEST(HtmlClean, ALargeBodyCleanedInPiecesReadsAsOne) {
    constexpr std::size_t n = 80'000;  // a few MB each
    // Written just as the cleaner puts it out, so the same string serves in both the input and the
    // expected text. At 41 bytes a row, rows is about 3.3 MB.
    const std::string row = "<tr><td class=\"c\">row <b>b</b></td></tr>\n";
    const std::string rows = repeat(row, n);
    // What each looks like straight from the parser, cleaned.
    struct Case {
        const char* name;
        std::string html;
        // Written out by hand rather than taken from a whole parse, so an error shared by both
        // ways of cleaning would show here.
        std::string cleaned;
        // False asks for nothing: such a body may be cut or not, as long as the text comes out
        // right.
        bool split;  // whether it must have been cut at all
    };
    const Case cases[] = {
        {"a document type: a table closes the paragraph",
         "<!DOCTYPE html><style>p{}</style>" + repeat("<p>a<table><tr><td>c</table>\n", n),
         "<style>p{}</style>" +
             repeat("<p>a</p><table><tbody><tr><td>c</td></tr></tbody></table>\n", n),
         true},
        {"no document type: the table stands in the paragraph",
         repeat("<p>a<table><tr><td>c</table></p> ", n),
         repeat("<p>a<table><tbody><tr><td>c</td></tr></tbody></table></p> ", n), true},
        {"a frameset after content changes nothing",
         repeat("<div>x</div>", n) + "<frameset><frame></frameset>" + repeat("<div>y</div>", n),
         repeat("<div>x</div>", n) + repeat("<div>y</div>", n), false},
        {"formatting left open across blocks is reopened",
         "<font color=\"red\">" + repeat("<div>x</div>", 2 * n),
         "<font color=\"red\">" + repeat("<div>x</div>", 2 * n) + "</font>", false},
        {"one table, its row group made by the parser",
         "<html><body><table width=\"600\" onclick=\"t()\" class=\"news\">" + rows +
             "</table><p>after</p></body></html>",
         "<table width=\"600\" class=\"news\"><tbody>" + rows + "</tbody></table><p>after</p>",
         true},
        {"one table, rows and cells left unclosed",
         "<table><tbody id=\"g\">" + repeat("<tr><td>a<td>b", 3 * n),
         "<table><tbody id=\"g\">" + repeat("<tr><td>a</td><td>b</td></tr>", 3 * n) +
             "</tbody></table>",
         true},
        {"nested wrapper divs with attributes",
         "<div class=\"wrap\" style=\"width:600px\"><div id=\"in\" onmouseover=\"x()\">" +
             repeat("<p>para <a href=\"https://e.example/\">l</a></p>", n) + "</div></div>tail",
         "<div class=\"wrap\" style=\"width:600px\"><div id=\"in\">" +
             repeat("<p>para <a href=\"https://e.example/\">l</a></p>", n) + "</div></div>tail",
         true},
        {"a list with items left open", "<ul type=\"disc\">" + repeat("<li>item <i>x</i>", 3 * n),
         "<ul type=\"disc\">" + repeat("<li>item <i>x</i></li>", 3 * n) + "</ul>", true},
        {"a table inside wrapper divs, then more",
         "<center><div align=\"left\"><table cellpadding=\"0\">" + rows +
             "</table><p>footer</p></div></center><p>end</p>",
         "<center><div align=\"left\"><table cellpadding=\"0\"><tbody>" + rows +
             "</tbody></table><p>footer</p></div></center><p>end</p>",
         true},
        {"a table in a cell of a table",
         "<table><tr><td style=\"p\"><table border=\"1\">" + rows + "</table></td></tr></table>",
         "<table><tbody><tr><td style=\"p\"><table border=\"1\"><tbody>" + rows +
             "</tbody></table></td></tr></tbody></table>",
         true},
        {"each cell of one row", "<table><tr>" + repeat("<td>c</td>", 4 * n) + "</tr></table>",
         "<table><tbody><tr>" + repeat("<td>c</td>", 4 * n) + "</tr></tbody></table>", true},
        // Where a cut would tear something the parser reads as one.
        {"rows inside one long comment",
         "<table>" + rows + "<!-- " + rows + " -->" + rows + "</table>",
         "<table><tbody>" + rows + rows + "</tbody></table>", false},
        {"rows inside one long script",
         "<div><table>" + rows + "<tr><td><script>" + rows + "</script></td></tr>" + rows +
             "</table></div>",
         "<div><table><tbody>" + rows + "<tr><td></td></tr>" + rows + "</tbody></table></div>",
         false},
        {"blocks inside one long style",
         "<div>" + repeat("<p>a</p>", n) + "<style>" + repeat("</div><div>", n) + "</style>" +
             repeat("<p>b</p>", n) + "</div>",
         "<div>" + repeat("<p>a</p>", n) + "<style>" + repeat("</div><div>", n) + "</style>" +
             repeat("<p>b</p>", n) + "</div>",
         false},
        {"rows inside one long attribute value",
         "<table>" + rows + "<tr><td title='" + rows + "'>t</td></tr>" + rows + "</table>",
         "<table><tbody>" + rows + "<tr><td title=\"" +
             repeat("&lt;tr&gt;&lt;td class=&quot;c&quot;&gt;row &lt;b&gt;b&lt;/b&gt;&lt;/td&gt;"
                    "&lt;/tr&gt;\n",
                    n) +
             "\">t</td></tr>" + rows + "</tbody></table>",
         false},
        // Where a piece would not start as a single parse stands there.
        {"text a table puts before itself", "<table>" + repeat("<tr><td>a</td></tr>x", n),
         repeat("x", n) + "<table><tbody>" + repeat("<tr><td>a</td></tr>", n) + "</tbody></table>",
         false},
        {"a table opened inside a table closes it",
         "<table>" + rows + "<table>" + rows + "</table>",
         "<table><tbody>" + rows + "</tbody></table><table><tbody>" + rows + "</tbody></table>",
         false},
        {"a form no longer open still keeps others out",
         repeat("<div>x</div>", n) + "<div><form></div>" + repeat("<p>a<form>b</p>", n),
         repeat("<div>x</div>", n) + "<div></div>" + repeat("<p>ab</p>", n), false},
    };
    for (const auto& c : cases) {
        std::size_t pieces = 0;
        // No sizes are passed, so this runs with the cleaner's own defaults, unlike the tests that
        // pass small ones.
        const std::string cleaned = clean_email_html(c.html, &pieces);
        // A difference in length fails with a short message. The strings themselves are megabytes
        // long and are not printed whole.
        EXPECT_EQ(cleaned.size(), c.cleaned.size()) << c.name;
        if (cleaned != c.cleaned) {
            // The form with four iterators stops at the end of the shorter string, so a result
            // that is merely cut short is handled. The position is then that string's length at
            // most, which substr accepts.
            const auto at =
                std::mismatch(cleaned.begin(), cleaned.end(), c.cleaned.begin(), c.cleaned.end());
            const auto from = static_cast<std::size_t>(at.first - cleaned.begin());
            ADD_FAILURE() << c.name << ": differs at " << from << ": "
                          << cleaned.substr(from > 40 ? from - 40 : 0, 120)
                          << "\n expected: " << c.cleaned.substr(from > 40 ? from - 40 : 0, 120);
        }
        // The number of pieces is checked just where more than one hardware thread is reported.
        // The library may also return 0 for an unknown number, which skips the check as well.
        if (c.split && std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(pieces, 1u) << c.name;
        }
    }
}

// Lists nested past the bound, between items and paragraphs where the
// cleaner cuts: the pieces still read as one parse.
TEST(HtmlClean, NestingPastTheBoundCleansInPiecesAsWhole) {
    // items is 5,400 bytes and paragraphs 6,300, so there is plenty of ordinary markup to cut on
    // both sides of the deep run.
    const std::string items = repeat("<li>item <b>b</b>\n", 300);
    const std::string paragraphs = repeat("<p>para <i>i</i></p>\n", 300);
    // Some items' tags have many attributes too: no cut goes before those.
    const std::string junk = numbered(" data-", "=\"j\"", 100);
    // In these pairs a tag does not close the other kind, so they add up where plain list items
    // would not.
    const std::string shapes[] = {"<dd><li>", "<li>a<dd>b", "<dt><li>", "<optgroup><option>"};
    for (const std::string& shape : shapes) {
        // 2'000 pairs nest far beyond 256. The </ul> after them has to close the list although
        // much of what is open inside was flattened, and the paragraphs and items behind it show
        // whether the cleaner's idea of what is open still agrees with the parser's.
        const std::string html = "<ul>" + items + repeat(shape, 2'000) + "deep text</ul>" +
                                 paragraphs + items + repeat("<li" + junk + ">item\n" + items, 4);
        // The small sizes given here make cuts happen in a short body, so the number of pieces is
        // checked without asking for the number of cores.
        std::size_t pieces = 0;
        const std::string cleaned = clean_email_html(html, &pieces, {2'000, 4});
        EXPECT_TRUE(cleaned == clean_email_html_whole(html)) << shape;
        EXPECT_GT(pieces, 1u) << shape;
    }
}

// Mail-shaped bodies with stray markup sprinkled in: wherever the cleaner
// cuts, or declines to, the result is what one parse gives.
TEST(HtmlClean, PiecesOfMixedBodiesReadAsOneParse) {
    // Hides the outer Shape, the result of shape_of, for the length of this test.
    struct Shape {
        const char* open;
        std::vector<std::string> units;
        // Straight inside a table, stray text and most tags would be moved in front of it. A cell
        // of its own keeps the noise where it was put.
        bool rows = false;  // noise goes into a row's cell
    };
    const std::vector<Shape> shapes = {
        {"<table width=\"600\">",
         {"<tr><td>cell <b>b</b></td></tr>\n", "<tr><td>a<td>b\n", "<tr><th>h</th></tr>"},
         true},
        {"<div class=\"wrap\"><center><table><tbody>",
         {"<tr><td><p>story</p><img src=\"https://e.example/i.png\"></td></tr>",
          "<tr><td><table><tr><td>inner</td></tr></table></td></tr>"},
         true},
        {"<div><div id=\"in\">", {"<p>para <i>i</i></p>\n", "<div>block</div>", "<p>open "}},
        {"<ul>", {"<li>item <a href=\"https://e.example/\">l</a>", "<li>x</li>\n"}},
        {"<table><tr><td><table>", {"<tr><td>n</td></tr>", "<tr><td><div>d</div>"}, true},
        {"", {"<p>flat</p>", "<div>x</div>\n", "<table><tr><td>t</table>"}},
    };
    // Stray markup that ends itself, and any at all (after which the
    // cleaner may well not cut again).
    const std::vector<std::string> closed_noise = {
        "<!-- </tr><tr> -->",
        "<script>a</tr><tr><b></script>",
        "<style>td{}</style>",
        "<b>bold</b>",
        "<p>unclosed",
        "</b>",
        "<br>",
        "<img src=x>",
        "&amp;",
        "<font color=r>f</font>",
        "<span title='</td>'>s</span>",
        "<textarea></tr></textarea>",
        "<h2>h</h2>",
        "<select><option>o</select>",
        "<form>f</form>",
        "<template><tr></template>",
        "<title>t</title>",
        "<xmp></tr></xmp>",
        "<nobr>n</nobr>",
        "<table><tr><td>t</td></tr></table>",
        "<pre>\np</pre>",
        "<math><mi>m</mi></math>",
    };
    // Several of these swallow what follows: "<!--" and "<a href='" run on until a matching end
    // turns up, and <plaintext> has no end at all.
    std::vector<std::string> any_noise = {
        "<b>",        "</div>",     "<script>a<b", "</script>",   "<font color=r>",   "<li>",
        "<td>",       "stray text", "<table>",     "</table>",    "<form>",           "</form>",
        "<svg><p>",   "<style>x{}", "</style>",    "<tr>",        "</tbody>",         "<h2>h",
        "<dd>",       "<caption>",  "<col>",       "</td></tr>",  "<a href='",        "'>",
        "<frameset>", "<template>", "</template>", "</ul></div>", "<body bgcolor=x>", "</body>",
        "<!--",       "-->",        "<plaintext>", "<xmp>",       "<nobr>",
    };
    // This mix draws from both lists, so noise that ends itself can also follow markup left open.
    any_noise.insert(any_noise.end(), closed_noise.begin(), closed_noise.end());
    struct Mix {
        // Zero stands for no noise and goes with a null list; the loop tests for it before taking
        // the remainder.
        unsigned rate;  // one in `rate` units is noise
        const std::vector<std::string>* noise;
    };
    const Mix mixes[] = {{0, nullptr}, {200, &closed_noise}, {1'000, &any_noise}};
    // The fixed seed and the plain remainder give the same bodies with any standard library, which
    // the standard distributions do not promise. One generator serves all runs, so changing a
    // shape or mix also changes the bodies after it.
    std::mt19937 random(22);
    std::size_t split = 0, runs = 0;
    for (const Shape& shape : shapes) {
        for (const Mix& mix : mixes) {
            std::string html = shape.open;
            // 5 << 19 is 2,621,440 bytes. The body stops after whichever unit passes that, and
            // what the opening left open is closed by the end of input.
            while (html.size() < (std::size_t{5} << 19)) {
                if (mix.rate != 0 && random() % mix.rate == 0) {
                    const std::string& stray = (*mix.noise)[random() % mix.noise->size()];
                    html += shape.rows ? "<tr><td>" + stray + "</td></tr>" : stray;
                } else {
                    html += shape.units[random() % shape.units.size()];
                }
            }
            std::size_t pieces = 0;
            const std::string cleaned = clean_email_html(html, &pieces);
            // The single parse is the reference. Nothing here says whether it is right in itself,
            // just that cutting does not change it.
            const std::string whole = clean_email_html_whole(html);
            ++runs;
            if (pieces > 1) ++split;
            // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of megabytes;
            // the opening, rate and number of pieces identify the run.
            EXPECT_TRUE(cleaned == whole)
                << shape.open << " one in " << mix.rate << ", " << pieces << " pieces";
        }
    }
    // Most are cut at all, or the above proves little.
    if (std::thread::hardware_concurrency() > 1) {
        // Six shapes with three mixes make 18 runs, so at least 9 of them have to be cut.
        EXPECT_GE(split, runs / 2);
    }
}

}  // namespace
}  // namespace tessarin::components
