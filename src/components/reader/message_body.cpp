#include "components/reader/message_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "components/reader/html_clean.h"
#include "components/reader/size_text.h"
#include "ui/engine/html.h"
#include "ui/engine/script.h"
#include "ui/engine/server_data.h"

namespace tessarin::components {

using namespace tessarin::ui;
using namespace std::string_view_literals;

namespace {

constexpr std::array kVoidElements = {"area"sv,   "base"sv,  "br"sv,    "col"sv,  "embed"sv,
                                      "hr"sv,     "img"sv,   "input"sv, "link"sv, "meta"sv,
                                      "source"sv, "track"sv, "wbr"sv,   "param"sv};

bool is_void(std::string_view tag) {
    return std::find(kVoidElements.begin(), kVoidElements.end(), tag) != kVoidElements.end();
}

// Elements the page may get as elements of the interface's own instead of
// as the message's raw markup. A link stays raw (the page tells the
// message's links from its own by that); a style is raw text; an open
// details would lose its state.
bool may_rebuild(std::string_view tag) {
    return tag != "a" && tag != "style" && tag != "details" && tag != "summary" && !is_void(tag);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// One top-level item of a range: a run of text, or an element from its
// start tag to the end of its end tag.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool element = false;
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    std::string_view tag;
};

// The top-level items of [begin, end). False where the markup is not as the
// cleaner writes it: balanced, attribute values in double quotes, text with
// "<" escaped, and raw text only inside <style>.
bool items_of(std::string_view s, std::size_t begin, std::size_t end, std::vector<Span>& out) {
    std::vector<std::string_view> open;
    Span current;
    std::size_t i = begin;
    auto closed_top = [&](std::size_t content_end, std::size_t item_end) {
        current.content_end = content_end;
        current.end = item_end;
        out.push_back(current);
    };
    while (i < end) {
        if (s[i] != '<') {
            std::size_t next = s.find('<', i);
            if (next == std::string_view::npos || next > end) next = end;
            if (open.empty()) out.push_back({i, next, false, i, next, {}});
            i = next;
            continue;
        }
        if (i + 1 < end && s[i + 1] == '/') {
            const std::size_t close = s.find('>', i);
            if (close == std::string_view::npos || close >= end) return false;
            const std::string_view name = s.substr(i + 2, close - i - 2);
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
            const std::size_t tag_start = i;
            i = close + 1;
            if (open.empty()) closed_top(tag_start, i);
            continue;
        }
        std::size_t j = i + 1;
        while (j < end && is_name_char(s[j])) ++j;
        if (j == i + 1) return false;
        const std::string_view name = s.substr(i + 1, j - i - 1);
        while (j < end && s[j] != '>') {
            if (s[j] == '"') {
                j = s.find('"', j + 1);
                if (j == std::string_view::npos || j >= end) return false;
            } else if (s[j] == '<') {
                return false;
            }
            ++j;
        }
        if (j >= end) return false;
        const std::size_t tag_end = j + 1;
        if (open.empty()) current = {i, 0, true, tag_end, 0, name};
        if (is_void(name)) {
            i = tag_end;
            if (open.empty()) closed_top(tag_end, tag_end);
            continue;
        }
        if (name == "style") {
            const std::size_t close = s.find("</style>", tag_end);
            if (close == std::string_view::npos || close + 8 > end) return false;
            i = close + 8;
            if (open.empty()) closed_top(close, i);
            continue;
        }
        open.push_back(name);
        i = tag_end;
    }
    return open.empty();
}

std::string unescaped(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '&') {
            constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
                {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}};
            bool matched = false;
            for (const auto& [entity, c] : kEntities) {
                if (v.substr(i).starts_with(entity)) {
                    out += c;
                    i += entity.size() - 1;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += v[i];
    }
    return out;
}

// The attributes of a start tag as the cleaner writes it (` name="value"`),
// or none when it is written otherwise.
std::optional<std::vector<std::pair<std::string, std::string>>> attributes_of(
    std::string_view tag) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 1;
    while (i < tag.size() && is_name_char(tag[i])) ++i;
    for (;;) {
        while (i < tag.size() && tag[i] == ' ') ++i;
        if (i >= tag.size()) return std::nullopt;
        if (tag[i] == '>') return out;
        const std::size_t name_start = i;
        while (i < tag.size() && is_name_char(tag[i])) ++i;
        if (i == name_start || i + 1 >= tag.size() || tag[i] != '=' || tag[i + 1] != '"') {
            return std::nullopt;
        }
        const std::size_t value_start = i + 2;
        const std::size_t value_end = tag.find('"', value_start);
        if (value_end == std::string_view::npos) return std::nullopt;
        out.emplace_back(std::string(tag.substr(name_start, i - name_start)),
                         unescaped(tag.substr(value_start, value_end - value_start)));
        i = value_end + 1;
    }
}

BodyPiece leaf(std::string_view s, std::size_t begin, std::size_t end) {
    BodyPiece piece;
    piece.content = std::make_shared<const std::string>(s.substr(begin, end - begin));
    piece.start = begin;
    return piece;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a run of text may be cut at or before `limit` (and after `begin`):
// after a line end or a blank where there is one in the last quarter, never
// inside an entity or a UTF-8 sequence.
std::size_t text_cut(std::string_view s, std::size_t begin, std::size_t limit, bool escaped) {
    const std::size_t floor = begin + (limit - begin) * 3 / 4;
    for (char sep : {'\n', ' '}) {
        const std::size_t at = s.rfind(sep, limit - 1);
        if (at != std::string_view::npos && at >= floor) return at + 1;
    }
    std::size_t cut = limit;
    if (escaped) {
        const std::size_t amp = s.rfind('&', cut - 1);
        if (amp != std::string_view::npos && amp >= begin) {
            const std::size_t semi = s.find(';', amp);
            if (semi == std::string_view::npos || semi >= cut) cut = amp;
        }
    }
    while (cut > begin && is_continuation(s[cut])) --cut;
    return cut > begin ? cut : limit;
}

// How much one piece holds: the body's first piece can be smaller.
struct PieceSizes {
    std::size_t first;
    std::size_t rest;
    std::size_t at(std::size_t offset) const { return offset < first ? first : rest; }
};

PieceSizes piece_sizes(std::size_t piece_bytes, std::size_t first_piece_bytes) {
    return {std::min(piece_bytes, first_piece_bytes), piece_bytes};
}

void split_text_run(std::string_view s, std::size_t begin, std::size_t end, PieceSizes sizes,
                    bool escaped, std::vector<BodyPiece>& out) {
    const bool blocks = end - begin > sizes.at(begin);
    while (end - begin > sizes.at(begin)) {
        const std::size_t cut = text_cut(s, begin, begin + sizes.at(begin), escaped);
        out.push_back(leaf(s, begin, cut));
        out.back().text_block = true;
        begin = cut;
    }
    if (end > begin) {
        out.push_back(leaf(s, begin, end));
        out.back().text_block = blocks;
    }
}

void split_range(std::string_view s, std::size_t begin, std::size_t end, std::size_t depth,
                 PieceSizes sizes, std::vector<BodyPiece>& out) {
    std::vector<Span> items;
    if (!items_of(s, begin, end, items)) {
        if (end > begin) out.push_back(leaf(s, begin, end));
        return;
    }
    // Small items gather into one piece until it is full.
    std::size_t run = begin;
    auto flush = [&](std::size_t upto) {
        if (upto > run) out.push_back(leaf(s, run, upto));
        run = upto;
    };
    for (const Span& item : items) {
        if (item.end - item.begin <= sizes.rest) {
            if (item.end - run > sizes.at(run)) flush(item.begin);
            continue;
        }
        flush(item.begin);
        std::optional<std::vector<std::pair<std::string, std::string>>> attributes;
        if (item.element && depth < kMaxRebuiltDepth && may_rebuild(item.tag)) {
            attributes = attributes_of(s.substr(item.begin, item.content_begin - item.begin));
        }
        if (attributes) {
            BodyPiece element;
            element.tag = std::string(item.tag);
            element.attributes = std::move(*attributes);
            element.start = item.begin;
            std::size_t content = item.content_begin;
            // The parser drops a line break right after <pre>; the cleaner
            // writes one back for it, which a piece on its own would keep.
            if (item.tag == "pre" && content < item.content_end && s[content] == '\n') ++content;
            split_range(s, content, item.content_end, depth + 1, sizes, element.children);
            out.push_back(std::move(element));
        } else if (!item.element) {
            split_text_run(s, item.begin, item.end, sizes, true, out);
        } else {
            out.push_back(leaf(s, item.begin, item.end));
        }
        run = item.end;
    }
    flush(end);
}

struct BodyLeafProps {
    std::shared_ptr<const std::string> content;
    bool html = true;
    bool operator==(const BodyLeafProps& other) const {
        // The whole body, once cleaned, repeats the pieces of its beginning
        // already shown: equal text keeps them as they are in the page.
        return html == other.html && (content == other.content || *content == *other.content);
    }
};

// One leaf, a component of its own so that adding pieces never rebuilds or
// compares the ones already shown.
class BodyLeaf : public Component<BodyLeafProps> {
public:
    Node render() const override {
        if (props().html) return raw_html(*props().content);
        return text(*props().content);
    }
};

// The style of a block holding one piece or a group of them. The page skips
// style, layout and paint of such a block while it is off screen, so a
// piece added below the visible part costs little; until it has been laid
// out once it stands in at about the height its content will take. Its
// width is the surroundings' own: one still unseen counts as empty where a
// table cell around it sizes itself to its content.
std::string block_style(std::size_t estimated_height) {
    return fmt::format(
        "display: block; content-visibility: auto; contain-intrinsic-size: auto none auto {}px",
        estimated_height);
}

std::size_t content_bytes(const BodyPiece& piece) {
    if (piece.tag.empty()) return piece.content->size();
    std::size_t bytes = 0;
    for (const BodyPiece& child : piece.children) bytes += content_bytes(child);
    return bytes;
}

std::size_t estimated_height(const BodyPiece& piece, bool html) {
    if (!piece.tag.empty() || html) return content_bytes(piece) / 3;
    const std::string& content = *piece.content;
    return 20 * (1 + static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')));
}

// Blocks gathered into groups, each group a block of its own. The page
// still does some work for each skipped block at every layout and frame, so
// a thousand of them side by side would cost it tens of milliseconds each
// time; in groups, only the groups and the blocks of the last one count.
// Group k always holds the blocks k * kBlocksPerGroup onwards, so what is
// shown stays in place as more follows.
class BlockGroups {
public:
    void add(Node block, std::size_t height) {
        if (blocks_.size() == kBlocksPerGroup) close();
        blocks_.push_back(std::move(block));
        height_ += height;
    }

    std::vector<Node> take() {
        close();
        return std::move(groups_);
    }

private:
    void close() {
        if (blocks_.empty()) return;
        groups_.push_back(Node::make_element("tessarin-group", {style(block_style(height_))},
                                             std::move(blocks_)));
        blocks_.clear();
        height_ = 0;
    }

    std::vector<Node> groups_;
    std::vector<Node> blocks_;
    std::size_t height_ = 0;
};

std::vector<ui::Item> attribute_items(const BodyPiece& piece) {
    std::vector<ui::Item> attributes;
    attributes.reserve(piece.attributes.size());
    for (const auto& [name, value] : piece.attributes) attributes.emplace_back(attr(name, value));
    return attributes;
}

bool is_row_group(const BodyPiece& piece) {
    return !piece.children.empty() &&
           (piece.tag == "tbody" || piece.tag == "thead" || piece.tag == "tfoot");
}

Node piece_node(const BodyPiece& piece, std::size_t revealed, bool html);

// A large table is shown as a column of tables, each holding about
// kTableSectionBytes of its rows with the table's and the row group's
// attributes, each in a block that the page skips while it is off screen.
// The page lays out a table as a whole: in one large table every piece of
// rows added would cost a walk over all its rows, and a column that grows a
// little (row 9999, then row 10000) a new layout of every cell. So the
// columns line up within each of these tables, not across them.
Node table_node(const BodyPiece& table, std::size_t revealed, bool html) {
    // A table of a usual size is laid out in no time: it stays whole.
    const std::size_t section_limit = content_bytes(table) > kWholeTableBytes
                                          ? kTableSectionBytes
                                          : std::numeric_limits<std::size_t>::max();
    BlockGroups tables;
    std::vector<Node> sections;  // of the table being filled
    std::vector<Node> rows;      // of the row group being filled
    const BodyPiece* group = nullptr;
    std::size_t section_start = table.start;
    std::size_t section_bytes = 0;
    bool any = false;
    auto close_group = [&] {
        if (group == nullptr) return;
        sections.push_back(
            Node::make_element(group->tag, attribute_items(*group), std::move(rows)));
        rows.clear();
        group = nullptr;
    };
    auto close_table = [&] {
        close_group();
        Node shown = Node::make_element("table", attribute_items(table), std::move(sections));
        sections.clear();
        tables.add(Node::make_element("tessarin-piece", {style(block_style(section_bytes / 3))},
                                      {std::move(shown)}),
                   section_bytes / 3);
        section_bytes = 0;
        any = true;
    };
    for (const BodyPiece& child : table.children) {
        if (child.start >= revealed) break;
        if (!is_row_group(child)) {
            close_group();
            section_bytes += content_bytes(child);
            sections.push_back(piece_node(child, revealed, html));
            continue;
        }
        for (const BodyPiece& row : child.children) {
            if (row.start >= revealed) break;
            if (row.start - section_start >= section_limit &&
                (group != nullptr || !sections.empty())) {
                close_table();
                section_start = row.start;
            }
            group = &child;
            section_bytes += content_bytes(row);
            rows.push_back(piece_node(row, revealed, html));
        }
        close_group();
    }
    if (!any || !sections.empty()) close_table();
    return Node::make_fragment(tables.take());
}

// Elements whose children the page lays out by their kind: the parts of
// tables and lists, where a block of ours would stand in a row's or an
// item's place, a list item, whose marker stands beside its first line, and
// a pre or ruby, where a block would break a line. Inside any other element
// a run of content in a block of its own reads the same (inside an inline
// element the page already lays out its blocks so), but for a line break
// where a piece ends inside a line.
bool keeps_its_children(std::string_view tag) {
    constexpr std::array kTags = {"tbody"sv, "thead"sv, "tfoot"sv,   "tr"sv, "colgroup"sv,
                                  "ul"sv,    "ol"sv,    "li"sv,      "dl"sv, "menu"sv,
                                  "pre"sv,   "ruby"sv,  "listing"sv, "xmp"sv};
    return std::find(kTags.begin(), kTags.end(), tag) != kTags.end();
}

// Pieces side by side in a block: each run of markup goes into a block of
// its own, and the blocks into groups. The page walks every child of a block
// it lays out again, so with the runs' nodes side by side each piece added
// would cost a walk over all that came before. The block keeps its
// content's margins inside it (the page lays it out on its own), so two
// pieces are a margin further apart than two paragraphs within one.
std::vector<Node> blocks_of(const std::vector<BodyPiece>& pieces, std::size_t revealed, bool html,
                            bool at_least_one) {
    BlockGroups groups;
    bool any = false;
    for (const BodyPiece& piece : pieces) {
        if (piece.start >= revealed && (any || !at_least_one)) break;
        Node node = piece_node(piece, revealed, html);
        const std::size_t height = estimated_height(piece, html);
        if (html && piece.tag.empty() && !piece.text_block) {
            node = Node::make_element("tessarin-piece", {style(block_style(height))},
                                      {std::move(node)});
        }
        groups.add(std::move(node), height);
        any = true;
    }
    return groups.take();
}

Node piece_node(const BodyPiece& piece, std::size_t revealed, bool html) {
    if (piece.tag.empty()) {
        Node node = component<BodyLeaf>({piece.content, html});
        if (!piece.text_block) return node;
        return Node::make_element("span", {style(block_style(estimated_height(piece, html)))},
                                  {std::move(node)});
    }
    if (piece.tag == "table") return table_node(piece, revealed, html);
    if (!keeps_its_children(piece.tag)) {
        return Node::make_element(piece.tag, attribute_items(piece),
                                  blocks_of(piece.children, revealed, html, false));
    }
    std::vector<Node> children;
    for (const BodyPiece& child : piece.children) {
        if (child.start >= revealed) break;
        children.push_back(piece_node(child, revealed, html));
    }
    return Node::make_element(piece.tag, attribute_items(piece), std::move(children));
}

std::vector<Node> revealed_nodes(const BodyPlan& plan, std::size_t revealed) {
    const bool html = plan.kind == BodyPlan::Kind::html;
    if (plan.in_blocks()) return blocks_of(plan.pieces, revealed, html, true);
    std::vector<Node> nodes;
    if (!plan.pieces.empty()) nodes.push_back(piece_node(plan.pieces.front(), revealed, html));
    return nodes;
}

std::size_t leaf_count(const std::vector<BodyPiece>& pieces) {
    std::size_t count = 0;
    for (const BodyPiece& piece : pieces) {
        count += piece.tag.empty() ? 1 : leaf_count(piece.children);
    }
    return count;
}

// Drops the last leaf and the elements that it leaves empty.
bool drop_last_leaf(std::vector<BodyPiece>& pieces) {
    while (!pieces.empty()) {
        BodyPiece& last = pieces.back();
        const bool dropped = last.tag.empty() || drop_last_leaf(last.children);
        if (last.tag.empty() || last.children.empty()) pieces.pop_back();
        if (dropped) return true;
    }
    return false;
}

}  // namespace

std::vector<BodyPiece> split_html(std::string_view cleaned, std::size_t piece_bytes,
                                  std::size_t first_piece_bytes) {
    std::vector<BodyPiece> out;
    split_range(cleaned, 0, cleaned.size(), 0, piece_sizes(piece_bytes, first_piece_bytes), out);
    return out;
}

std::vector<BodyPiece> split_text(std::string_view text, std::size_t piece_bytes,
                                  std::size_t first_piece_bytes) {
    std::vector<BodyPiece> out;
    split_text_run(text, 0, text.size(), piece_sizes(piece_bytes, first_piece_bytes), false, out);
    return out;
}

namespace {

BodyPlan plan_body(const std::optional<std::string>& html, const std::optional<std::string>& text,
                   std::size_t first_piece_bytes) {
    BodyPlan plan;
    const std::string* body = html ? &*html : text ? &*text : nullptr;
    if (body == nullptr) return plan;
    if (body->size() > kMaxShownBodyBytes) {
        plan.kind = BodyPlan::Kind::too_large;
        plan.size = body->size();
        return plan;
    }
    if (html) {
        const std::string cleaned = clean_email_html(*html);
        if (cleaned.size() > kMaxShownBodyBytes) {
            plan.kind = BodyPlan::Kind::too_large;
            plan.size = cleaned.size();
            return plan;
        }
        plan.kind = BodyPlan::Kind::html;
        plan.size = cleaned.size();
        plan.pieces = split_html(cleaned, kBodyPieceBytes, first_piece_bytes);
    } else {
        plan.kind = BodyPlan::Kind::text;
        plan.size = text->size();
        plan.pieces = split_text(*text, kBodyPieceBytes, first_piece_bytes);
    }
    // Even an empty body is one (empty) piece where the page shows it.
    if (plan.pieces.empty()) plan.pieces.push_back(leaf("", 0, 0));
    return plan;
}

}  // namespace

BodyPlan plan_body(const std::optional<std::string>& html, const std::optional<std::string>& text) {
    // A body shown at once needs no small first piece; a larger one is
    // shown from its beginning, whose pieces these must be.
    const std::size_t size = html ? html->size() : text ? text->size() : 0;
    return plan_body(html, text, size > kInlineBodyBytes ? kFirstPieceBytes : kBodyPieceBytes);
}

BodyPlan plan_body_beginning(const std::optional<std::string>& html,
                             const std::optional<std::string>& text, std::size_t raw_bytes) {
    BodyPlan plan;
    bool cut = false;
    if (html) {
        std::string_view raw = *html;
        if (raw.size() > raw_bytes) {
            const std::size_t tag_end = raw.rfind('>', raw_bytes);
            raw = raw.substr(0, tag_end == std::string_view::npos ? raw_bytes : tag_end + 1);
            cut = true;
        }
        plan = plan_body(std::string(raw), std::nullopt, kFirstPieceBytes);
    } else if (text) {
        std::string_view raw = *text;
        if (raw.size() > raw_bytes) {
            const std::size_t line_end = raw.rfind('\n', raw_bytes);
            raw = raw.substr(0, line_end == std::string_view::npos ? raw_bytes : line_end + 1);
            // Never half a character: the byte after the cut starts one.
            while (!raw.empty() && is_continuation((*text)[raw.size()])) raw.remove_suffix(1);
            cut = true;
        }
        plan = plan_body(std::nullopt, std::string(raw), kFirstPieceBytes);
    }
    // The last piece before the cut holds less than the whole body's piece
    // in its place, which would replace it on screen when the whole comes.
    if (cut && leaf_count(plan.pieces) > 1) drop_last_leaf(plan.pieces);
    plan.beginning = cut;
    return plan;
}

std::size_t first_reveal() { return kFirstPieceBytes; }

std::size_t next_step(std::size_t step, double frame_ms) {
    // The page's cost per byte depends on the markup and on the machine:
    // scale the step to what the last frame took, by at most a factor two
    // each way so that one odd frame does not swing it.
    constexpr double kTargetMs = 30;
    const double scaled = static_cast<double>(step) * kTargetMs / std::max(frame_ms, 1.0);
    const double bounded =
        std::clamp(scaled, static_cast<double>(step) / 2, static_cast<double>(step) * 2);
    return std::clamp(static_cast<std::size_t>(bounded), kMinRevealStep, kMaxRevealStep);
}

// --- MessageBody -----------------------------------------------------------

MessageBody::MessageBody() { start(0); }

void MessageBody::props_changed(const MessageBodyProps& previous) {
    // The whole body following its beginning starts with what is shown
    // already: taking that away to add it again would only cost the page.
    const auto& plan = props().plan;
    const bool follows = previous.plan && plan && previous.plan->kind == plan->kind &&
                         plan->size > previous.plan->size;
    start(follows ? std::min(revealed_.peek(), previous.plan->size) : 0);
}

void MessageBody::start(std::size_t shown) {
    reveal_slot_.cancel();
    revealed_.set(std::max(shown, first_reveal()));
    const auto& plan = props().plan;
    if (plan && plan->size > revealed_.peek()) spawn(reveal_slot_, [this] { return reveal(); });
}

Task<void> MessageBody::reveal() {
    // The listener's page waits for the whole body.
    RenderHold loading(this);
    const std::size_t size = props().plan->size;
    std::size_t step = kFirstRevealStep;
    bool first = true;
    while (revealed_.peek() < size) {
        // Answers once the page has painted what it was given so far, with
        // how long the page took since its last answer: applying the step,
        // the layout that the page runs as a task of its own right after,
        // and the frame (style, layout and paint come after the frame's
        // callbacks, before the task queued from them).
        auto painted = co_await eval(
            std::string(first ? "const t = performance.now();"
                              : "const t = window.__tessarinRevealed ?? performance.now();") +
            "await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));"
            "window.__tessarinRevealed = performance.now();"
            "return window.__tessarinRevealed - t");
        first = false;
        if (!painted) {
            revealed_.set(size);
            break;
        }
        step = next_step(step, painted->is_number() ? painted->get<double>() : kSlowFrameMs);
        revealed_.set(revealed_.peek() + step);
    }
}

Node MessageBody::render() const {
    const auto& plan = props().plan;
    if (!plan || plan->kind == BodyPlan::Kind::none) {
        return p({cls("text-gray-400 italic")}, "No content");
    }
    if (plan->kind == BodyPlan::Kind::too_large) {
        return p({cls("text-gray-400 italic")},
                 fmt::format("This message is too large to show ({}).",
                             attachment_size_text(static_cast<std::int64_t>(plan->size))));
    }
    const std::size_t revealed = revealed_.get();
    if (plan->kind == BodyPlan::Kind::text) {
        return pre({cls("whitespace-pre-wrap text-sm text-gray-800 font-sans")},
                   revealed_nodes(*plan, revealed));
    }
    // The message lives in a shadow root of its own (the page makes one for
    // data-tessarin-shadow), so its <style> rules cannot reach the
    // interface; contain: paint keeps even a fixed-position block of it
    // inside this box, where it cannot cover the window's controls.
    std::vector<Node> shown = revealed_nodes(*plan, revealed);
    // Pieces added straight to the shadow root cost the page a new style and
    // layout of everything already in it; added inside one element, only
    // their own. A body of one piece keeps its markup as it is.
    if (plan->in_blocks()) {
        Node block =
            Node::make_element("tessarin-body", {style("display: block")}, std::move(shown));
        shown.clear();
        shown.push_back(std::move(block));
    }
    return div({cls("email-body-html prose max-w-none"), style("contain: paint")},
               div({data("tessarin-shadow", "")}, std::move(shown)));
}

}  // namespace tessarin::components
