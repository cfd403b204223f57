/*
 * Checks `clean_email_html` from two sides: hostile snippets must lose what is active in them, and
 * ordinary markup must come out exactly as listed. Each line of the hostile fixture is cleaned,
 * cleaned again to show that the result is stable, then parsed with Gumbo. `find_active` walks
 * that tree and reports suspect elements, attributes and URL schemes, so the verdict rests on the
 * parsed structure and not on a text search. The ordinary cases compare whole strings, which also
 * pins down how the parser's repairs are written out.
 */
#include "components/html_clean.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace tessarin::components {
namespace {

// One vector per line, with blank lines and those starting with # skipped. A file that can't be
// opened gives an empty list, which the size assertion in the test turns into a failure.
std::vector<std::string> corpus() {
    std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/hostile_html.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
}

std::string lower(std::string s) {
    // `tolower` is undefined for negative values, which bytes above 0x7F would be where char is
    // signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What a browser's URL parser would take as the scheme.
std::string scheme_of(std::string url) {
    // Tabs and line breaks are dropped anywhere in the URL, then leading spaces and control
    // characters, so "java\tscript:x" yields "javascript". Without a colon the result is empty, as
    // for a relative URL.
    std::string kept;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    }
    std::size_t start = 0;
    while (start < kept.size() && static_cast<unsigned char>(kept[start]) <= 0x20) ++start;
    kept = kept.substr(start);
    auto colon = kept.find(':');
    return colon == std::string::npos ? "" : lower(kept.substr(0, colon));
}

// Walks a re-parse of the cleaned output, as the page will parse it, and
// collects everything that could run script or leave the document.
void find_active(const GumboNode& n, std::vector<std::string>& found) {
    if (n.type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& e = n.v.element;
    // Tags Gumbo doesn't know have no normalized name; "?" stands in for them in the reports, and
    // their attributes are still checked.
    std::string tag = e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) found.push_back("foreign " + tag);
    for (const char* bad : {"script", "iframe", "object", "embed", "form", "meta", "base", "link",
                            "button", "input", "frame", "applet", "template", "noscript"}) {
        if (tag == bad) found.push_back("element " + tag);
    }
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<GumboAttribute*>(e.attributes.data[i]);
        std::string name = lower(a->name);
        if (name.starts_with("on") || name == "srcdoc" || name == "formaction" ||
            name == "srcset" || name == "action" || name == "data" || name == "xlink:href") {
            found.push_back("attribute " + name);
        }
        if (name == "href" || name == "src" || name == "background") {
            // Gumbo has already decoded character references in the value, so a scheme spelled
            // with them is seen in plain letters.
            std::string scheme = scheme_of(a->value);
            // A data URL passes only as a PNG in the src of an img; the same URL in an href, or
            // another image type, is reported.
            bool image = tag == "img" && name == "src";
            if (scheme == "javascript" || scheme == "vbscript" ||
                (scheme == "data" && !(image && lower(a->value).starts_with("data:image/png")))) {
                found.push_back(name + "=" + a->value);
            }
        }
    }
    for (unsigned i = 0; i < e.children.length; ++i) {
        find_active(*static_cast<GumboNode*>(e.children.data[i]), found);
    }
}

TEST(HtmlClean, NoVectorOfTheHostileCorpusSurvivesCleaningAndReparsing) {
    auto vectors = corpus();
    ASSERT_GE(vectors.size(), 40u);
    std::string all;
    for (const auto& v : vectors) {
        std::string cleaned = clean_email_html(v);
        all += cleaned;
        // Cleaning what is clean changes nothing: the output parses back to itself.
        EXPECT_EQ(clean_email_html(cleaned), cleaned) << v;
        // The tree belongs to `out` and points into `cleaned`, which must outlive it. `found`
        // holds copies, so it can be read after the tree is destroyed.
        GumboOutput* out = gumbo_parse(cleaned.c_str());
        std::vector<std::string> found;
        find_active(*out->root, found);
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        EXPECT_TRUE(found.empty())
            << v << "\n -> " << cleaned << "\n first: " << (found.empty() ? "" : found.front());
    }
    // The harmless parts of the vectors stay.
    for (const char* kept : {">plain</a>", ">mixed case</a>", ">hover</div>", "<table>"}) {
        // Searched in the joined output of all vectors; starting at the ">" leaves open which
        // attributes the tag kept.
        EXPECT_NE(all.find(kept), std::string::npos) << kept;
    }
}

TEST(HtmlClean, OrdinaryMarkupStylesLinksAndImagesRemain) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The parser's repairs show in the output: a tbody is added and list items are closed. It also
    // drops the first line break after a pre tag, so that one has to be written back to keep both.
    // Relative URLs lose their attribute while the element stays, but "#sec" is kept.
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

}  // namespace
}  // namespace tessarin::components
