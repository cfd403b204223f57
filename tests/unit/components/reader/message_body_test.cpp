// Cutting a message body into the pieces that the view adds a few at a time.

#include "components/reader/message_body.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/hosts/memory_dom.h"

namespace tessarin::components {
namespace {

constexpr std::size_t kPiece = 256;

// The pieces written back as markup, as the page ends up holding them.
std::string joined(const std::vector<BodyPiece>& pieces) {
    std::string out;
    for (const auto& p : pieces) {
        if (p.tag.empty()) {
            out += *p.content;
            continue;
        }
        out += "<" + p.tag;
        for (const auto& [name, value] : p.attributes) {
            out += " " + name + "=\"" + ui::escape_attr(value) + "\"";
        }
        out += ">";
        if (p.tag == "pre") out += "\n";
        out += joined(p.children);
        out += "</" + p.tag + ">";
    }
    return out;
}

struct Shape {
    std::size_t leaves = 0;
    std::size_t largest_leaf = 0;
    std::size_t depth = 0;
    std::vector<std::string> tags;  // rebuilt elements, outermost first
    bool starts_ordered = true;
};

void walk(const std::vector<BodyPiece>& pieces, std::size_t depth, Shape& shape,
          std::size_t& last_start) {
    for (const auto& p : pieces) {
        if (p.start < last_start) shape.starts_ordered = false;
        last_start = p.start;
        if (p.tag.empty()) {
            ++shape.leaves;
            shape.largest_leaf = std::max(shape.largest_leaf, p.content->size());
            continue;
        }
        shape.depth = std::max(shape.depth, depth + 1);
        if (shape.tags.size() <= depth) shape.tags.push_back(p.tag);
        walk(p.children, depth + 1, shape, last_start);
    }
}

Shape shape_of(const std::vector<BodyPiece>& pieces) {
    Shape shape;
    std::size_t last = 0;
    walk(pieces, 0, shape, last);
    return shape;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

TEST(MessageBody, PiecesPutTogetherAreTheCleanedBody) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> rebuilt;  // the chain of rebuilt elements
        bool bounded;                      // every leaf within one piece (or one item)
    };
    const std::string deep = repeat("<div>", 40) + repeat("text ", 200) + repeat("</div>", 40);
    const Case cases[] = {
        {"paragraphs", repeat("<p>para &amp; more</p>\n", 200), {}, true},
        {"one wrapper around a table",
         "<div style=\"font: &quot;A&quot;\"><table><tbody>" +
             repeat("<tr><td>cell</td><td>x</td></tr>", 100) + "</tbody></table></div>",
         {"div", "table", "tbody"},
         true},
        {"one long text node",
         "<p>" + repeat("w\xC3\xA9rd &amp; &lt;x&gt; ", 100) + "</p>",
         {"p"},
         true},
        {"text without blanks", "<p>" + repeat("\xC3\xA9&amp;", 300) + "</p>", {"p"}, true},
        {"a large link stays whole",
         "<a href=\"https://x.example/\">" + repeat("link ", 100) + "</a>",
         {},
         false},
        {"a large style stays whole",
         "<style>" + repeat("p > b { color: red }\n", 40) + "</style><p>x</p>",
         {},
         false},
        {"deep nesting is rebuilt to a bound", deep,
         std::vector<std::string>(kMaxRebuiltDepth, "div"), false},
        {"void elements and breaks", repeat("line<br>more<img src=\"cid:a\"><hr>", 60), {}, true},
        {"a pre keeps its first line",
         "<pre>\n\nfirst" + repeat("\nline", 100) + "</pre>",
         {"pre"},
         true},
    };
    for (const auto& c : cases) {
        const auto pieces = split_html(c.html, kPiece);
        EXPECT_EQ(joined(pieces), c.html) << c.name;
        const Shape shape = shape_of(pieces);
        EXPECT_TRUE(shape.starts_ordered) << c.name;
        EXPECT_EQ(shape.tags, c.rebuilt) << c.name;
        if (c.bounded) {
            EXPECT_GT(shape.leaves, 1u) << c.name;
            EXPECT_LE(shape.largest_leaf, kPiece) << c.name;
        }
    }
}

// A leaf is parsed on its own: it never ends inside an entity or a
// character, and attributes come back unescaped.
TEST(MessageBody, TextIsCutBetweenCharactersAndEntities) {
    const std::string html =
        "<p title=\"a &amp; &quot;b&quot;\">" + repeat("\xE2\x82\xAC&amp;", 400) + "</p>";
    const auto pieces = split_html(html, kPiece);
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].tag, "p");
    EXPECT_EQ(pieces[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"title", "a & \"b\""}}));
    for (const auto& leaf : pieces[0].children) {
        const std::string& t = *leaf.content;
        ASSERT_FALSE(t.empty());
        EXPECT_NE(static_cast<unsigned char>(t.front()) & 0xC0, 0x80u);
        const auto amp = t.rfind('&');
        if (amp != std::string::npos) {
            EXPECT_NE(t.find(';', amp), std::string::npos);
        }
    }
}

TEST(MessageBody, MarkupNotAsTheCleanerWritesItStaysOnePiece) {
    for (const std::string& html :
         {"<div><span>" + repeat("x", 600) + "</div></span>", "<div>" + repeat("x", 600),
          "<div class=x>" + repeat("y", 600) + "</div>"}) {
        const auto pieces = split_html(html, kPiece);
        EXPECT_EQ(joined(pieces), html);
        EXPECT_LE(pieces.size(), 3u) << html;
        for (const auto& p : pieces) EXPECT_TRUE(p.tag.empty()) << html;
    }
}

TEST(MessageBody, PlansTellHtmlTextNothingAndTooLarge) {
    EXPECT_EQ(plan_body("<p>a</p>", "t").kind, BodyPlan::Kind::html);
    const auto empty = plan_body(std::string(), "t");
    EXPECT_EQ(empty.kind, BodyPlan::Kind::html);
    ASSERT_EQ(empty.pieces.size(), 1u);
    EXPECT_EQ(*empty.pieces[0].content, "");
    EXPECT_EQ(plan_body(std::nullopt, "t").kind, BodyPlan::Kind::text);
    EXPECT_EQ(plan_body(std::nullopt, std::nullopt).kind, BodyPlan::Kind::none);
    const auto big = plan_body(std::nullopt, std::string(kMaxShownBodyBytes + 1, 'x'));
    EXPECT_EQ(big.kind, BodyPlan::Kind::too_large);
    EXPECT_EQ(big.size, kMaxShownBodyBytes + 1);
    EXPECT_TRUE(big.pieces.empty());

    const std::string text = repeat("a line of text\n", 5000);
    const auto plan = plan_body(std::nullopt, text);
    EXPECT_EQ(joined(plan.pieces), text);
    EXPECT_GT(plan.pieces.size(), 1u);
    for (const auto& p : plan.pieces) EXPECT_EQ(p.content->back(), '\n');
}

// Only a run of text cut into several leaves has its leaves shown as blocks:
// short text and markup keep their inline flow.
TEST(MessageBody, OnlyLeavesOfALongTextRunAreBlocks) {
    const auto pieces = split_html(
        "<p>" + repeat("word ", 200) + "</p>" + repeat("<p>short <b>x</b></p>", 40), kPiece);
    ASSERT_GE(pieces.size(), 2u);
    ASSERT_EQ(pieces[0].tag, "p");
    ASSERT_GT(pieces[0].children.size(), 1u);
    for (const auto& leaf : pieces[0].children) EXPECT_TRUE(leaf.text_block);
    for (std::size_t k = 1; k < pieces.size(); ++k) EXPECT_FALSE(pieces[k].text_block);
    for (const auto& leaf : split_text(repeat("line\n", 200), kPiece)) {
        EXPECT_TRUE(leaf.text_block);
    }
    const auto one = split_text("a short text", kPiece);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].text_block);
}

// The step follows what the page took for the last one, within bounds.
TEST(MessageBody, TheStepFollowsThePagesPace) {
    struct Case {
        std::size_t step;
        double frame_ms;
        std::size_t next;
    };
    const Case cases[] = {
        {64 * 1024, 30, 64 * 1024},             // on target
        {64 * 1024, 60, 32 * 1024},             // twice as slow: half
        {64 * 1024, 1000, 32 * 1024},           // one very slow frame: at most half
        {64 * 1024, 4, 128 * 1024},             // fast: at most twice
        {kMinRevealStep, 500, kMinRevealStep},  // never below one piece
        {kMaxRevealStep, 1, kMaxRevealStep},    // nor above the cap
        {64 * 1024, 0, 128 * 1024},             // a frame that took no time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_step(c.step, c.frame_ms), c.next) << c.step << " " << c.frame_ms;
    }
}

// The leaves of a plan in document order, each with the rebuilt elements
// around it.
void leaves_of(const std::vector<BodyPiece>& pieces, const std::string& path,
               std::vector<std::pair<std::string, std::string>>& out) {
    for (const auto& p : pieces) {
        if (p.tag.empty()) {
            out.emplace_back(path, *p.content);
        } else {
            leaves_of(p.children, path + "/" + p.tag, out);
        }
    }
}

std::vector<std::pair<std::string, std::string>> leaves_of(const BodyPlan& plan) {
    std::vector<std::pair<std::string, std::string>> out;
    leaves_of(plan.pieces, "", out);
    return out;
}

std::string paragraphs(std::size_t bytes) {
    std::string out;
    for (int n = 0; out.size() < bytes; ++n) {
        out += "<p>Paragraph " + std::to_string(n) + " with <b>some</b> words in it.</p>\n";
    }
    return out;
}

std::string table_rows(int rows) {
    std::string out;
    for (int n = 0; n < rows; ++n) {
        out += "<tr><td>row " + std::to_string(n) + "</td><td>text of the row</td></tr>";
    }
    return out;
}

struct BodyShape {
    const char* name;
    std::optional<std::string> html;
    std::optional<std::string> text;
};

std::vector<BodyShape> large_shapes() {
    return {
        {"paragraphs", paragraphs(600 * 1024), std::nullopt},
        {"wrapper div", "<div dir=\"ltr\">" + paragraphs(600 * 1024) + "</div>", std::nullopt},
        {"font wrapper", "<font face=\"Arial\">" + paragraphs(600 * 1024) + "</font>",
         std::nullopt},
        {"one table",
         "<div><table><tbody>" + table_rows(12000) + "</tbody></table></div><p>end</p>",
         std::nullopt},
        {"newsletter cell",
         "<table width=\"600\"><tr><td>" + paragraphs(600 * 1024) + "</td></tr></table>",
         std::nullopt},
        {"plain text", std::nullopt, repeat("A line of plain text in a long message.\n", 15000)},
    };
}

// The beginning of a large body is shown while the whole is cleaned; when
// the whole comes, what is shown must stay: each of the beginning's pieces
// is the whole's piece in its place. Its first piece is small, so that the
// first screen costs the page little.
TEST(MessageBody, TheBeginningsPiecesAreTheWholesFirstPieces) {
    for (const auto& shape : large_shapes()) {
        const auto beginning = leaves_of(plan_body_beginning(shape.html, shape.text));
        const auto whole = leaves_of(plan_body(shape.html, shape.text));
        ASSERT_FALSE(beginning.empty()) << shape.name;
        ASSERT_LT(beginning.size(), whole.size()) << shape.name;
        for (std::size_t k = 0; k < beginning.size(); ++k) {
            EXPECT_EQ(beginning[k].first, whole[k].first) << shape.name << " leaf " << k;
            EXPECT_TRUE(beginning[k].second == whole[k].second) << shape.name << " leaf " << k;
        }
        EXPECT_LE(whole.front().second.size(), kFirstPieceBytes) << shape.name;
    }
}

// A body shown in the window: the plan mounted, and every frame the page
// is asked to paint answered at once, until the whole is shown.
class ShownBody {
public:
    explicit ShownBody(BodyPlan plan) {
        host_.mount<MessageBody>({std::make_shared<const BodyPlan>(std::move(plan))});
        host_.settle();
    }
    // Answers one frame; false when none was asked for.
    bool next_frame() {
        const auto evals = host_.pending_evals();
        if (evals.empty()) return false;
        host_.resolve_eval(evals.front().eval_id, 10.0);
        host_.settle();
        return true;
    }
    void show_all() {
        while (next_frame()) {
        }
    }
    ui::TestHost& host() { return host_; }

private:
    ui::TestHost host_;
};

// What the raw pieces of the page hold, in document order.
void raw_text(const ui::MemNode& node, std::string& out) {
    if (node.kind() == ui::MemNode::Kind::Raw) out += node.raw_html();
    for (const ui::MemNode* child : node.children()) raw_text(*child, out);
}

std::size_t most_children(const ui::MemNode& node) {
    std::size_t most = node.children().size();
    for (const ui::MemNode* child : node.children()) most = std::max(most, most_children(*child));
    return most;
}

// However large the body, no block of the page gets more than a group of
// blocks side by side (the page walks them all each time it lays out the
// block), and the pieces put together are the whole cleaned body.
TEST(MessageBody, AShownBodyIsWholeAndNoBlockHoldsMoreThanAGroup) {
    for (const auto& shape : large_shapes()) {
        BodyPlan plan = plan_body(shape.html, shape.text);
        std::string expected;
        for (const auto& [path, content] : leaves_of(plan)) expected += content;
        ShownBody body(std::move(plan));
        body.show_all();
        std::string shown;
        raw_text(body.host().body(), shown);
        if (!shape.html) shown = body.host().body().text();
        EXPECT_TRUE(shown == expected) << shape.name;
        EXPECT_LE(most_children(body.host().body()), kBlocksPerGroup) << shape.name;
    }
}

// A large table is shown as tables of its rows, each with the table's and
// the row group's attributes, the head in the first only; the rows stay in
// their order, and the first table stays in place as more follow.
TEST(MessageBody, ALargeTableIsShownAsTablesOfItsRows) {
    const std::string html =
        "<table border=\"1\" class=\"t\"><thead><tr><th>head</th></tr></thead>"
        "<tbody class=\"b\">" +
        table_rows(8000) + "</tbody></table>";
    ShownBody body(plan_body(html, std::nullopt));
    const ui::MemNode* first = body.host().query("table");
    ASSERT_NE(first, nullptr);
    const std::uint32_t first_id = first->id();
    body.show_all();

    const auto tables = body.host().query_all("table");
    ASSERT_GT(tables.size(), 4u);
    EXPECT_EQ(tables.front()->id(), first_id);
    std::string rows;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const ui::MemNode& table = *tables[k];
        EXPECT_EQ(table.attr("border"), "1");
        EXPECT_EQ(table.attr("class"), "t");
        EXPECT_EQ(table.parent()->tag(), "tessarin-piece");
        EXPECT_EQ(table.parent()->parent()->tag(), "tessarin-group");
        std::string inside;
        raw_text(table, inside);
        EXPECT_EQ(inside.find("<th>") != std::string::npos, k == 0) << "table " << k;
        for (const ui::MemNode* section : table.children()) {
            if (section->tag() == "tbody") {
                EXPECT_EQ(section->attr("class"), "b");
            }
        }
        rows += inside;
    }
    const std::regex row_number("row (\\d+)<");
    int next = 0;
    for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row_number);
         it != std::sregex_iterator(); ++it) {
        ASSERT_EQ(std::stoi((*it)[1]), next) << "rows out of order";
        ++next;
    }
    EXPECT_EQ(next, 8000);

    // One of a usual size stays whole.
    ShownBody usual(plan_body("<table class=\"t\"><tbody>" + table_rows(1000) + "</tbody></table>",
                              std::nullopt));
    usual.show_all();
    EXPECT_EQ(usual.host().query_all("table").size(), 1u);
}

// While a large body is cleaned, its beginning is shown: cut after a tag,
// at a line end, never inside a character.
TEST(MessageBody, TheBeginningIsCutAfterATagOrALine) {
    const auto html = plan_body_beginning("<p>one</p><p>two <b>three</b></p>", std::nullopt, 20);
    EXPECT_EQ(joined(html.pieces), "<p>one</p><p>two <b></b></p>");
    const auto text = plan_body_beginning(std::nullopt, "one\ntwo\nthree\n", 9);
    EXPECT_EQ(joined(text.pieces), "one\ntwo\n");
    const auto long_line = plan_body_beginning(std::nullopt, "\u20ac\u20ac\u20ac", 4);
    EXPECT_EQ(joined(long_line.pieces), "\u20ac");
    EXPECT_EQ(plan_body_beginning(std::nullopt, std::nullopt).kind, BodyPlan::Kind::none);
}

}  // namespace
}  // namespace tessarin::components
