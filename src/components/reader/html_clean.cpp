#include "components/reader/html_clean.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/reader/gumbo_library.h"
#include "text/html_escape.h"

namespace tessarin::components {

namespace {

using namespace std::string_view_literals;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Elements written out (with the attributes below). Anything else that is
// not dropped whole is unwrapped: its children stay, the element goes.
constexpr std::array kAllowedElements = {
    "a"sv,      "abbr"sv,   "address"sv,    "article"sv, "aside"sv,      "b"sv,       "bdi"sv,
    "bdo"sv,    "big"sv,    "blockquote"sv, "br"sv,      "caption"sv,    "center"sv,  "cite"sv,
    "code"sv,   "col"sv,    "colgroup"sv,   "dd"sv,      "del"sv,        "details"sv, "dfn"sv,
    "div"sv,    "dl"sv,     "dt"sv,         "em"sv,      "figcaption"sv, "figure"sv,  "font"sv,
    "footer"sv, "h1"sv,     "h2"sv,         "h3"sv,      "h4"sv,         "h5"sv,      "h6"sv,
    "header"sv, "hr"sv,     "i"sv,          "img"sv,     "ins"sv,        "kbd"sv,     "li"sv,
    "main"sv,   "mark"sv,   "nav"sv,        "ol"sv,      "p"sv,          "pre"sv,     "q"sv,
    "rp"sv,     "rt"sv,     "ruby"sv,       "s"sv,       "samp"sv,       "section"sv, "small"sv,
    "span"sv,   "strike"sv, "strong"sv,     "style"sv,   "sub"sv,        "summary"sv, "sup"sv,
    "table"sv,  "tbody"sv,  "td"sv,         "tfoot"sv,   "th"sv,         "thead"sv,   "time"sv,
    "tr"sv,     "tt"sv,     "u"sv,          "ul"sv,      "var"sv,        "wbr"sv,
};

// Elements that go with all they hold: active content, what leaves or
// changes the document, form controls (a button or field in a message would
// pass for one of the interface's own), and foreign content, where the
// parser's rules differ enough to smuggle markup.
constexpr std::array kDroppedElements = {
    "script"sv, "iframe"sv, "frame"sv,     "frameset"sv, "object"sv,   "embed"sv,
    "applet"sv, "param"sv,  "noscript"sv,  "noembed"sv,  "noframes"sv, "template"sv,
    "meta"sv,   "base"sv,   "link"sv,      "title"sv,    "input"sv,    "textarea"sv,
    "select"sv, "option"sv, "optgroup"sv,  "button"sv,   "datalist"sv, "output"sv,
    "keygen"sv, "audio"sv,  "video"sv,     "source"sv,   "track"sv,    "canvas"sv,
    "portal"sv, "xmp"sv,    "plaintext"sv, "dialog"sv,   "slot"sv,     "picture"sv,
};

constexpr std::array kAllowedAttributes = {
    "style"sv,   "class"sv,       "id"sv,          "title"sv,   "lang"sv,    "dir"sv,
    "align"sv,   "valign"sv,      "width"sv,       "height"sv,  "bgcolor"sv, "color"sv,
    "border"sv,  "cellpadding"sv, "cellspacing"sv, "colspan"sv, "rowspan"sv, "face"sv,
    "size"sv,    "alt"sv,         "hspace"sv,      "vspace"sv,  "nowrap"sv,  "start"sv,
    "type"sv,    "reversed"sv,    "span"sv,        "headers"sv, "scope"sv,   "abbr"sv,
    "summary"sv, "datetime"sv,    "open"sv,        "clear"sv,   "frame"sv,   "rules"sv,
    "char"sv,    "charoff"sv,     "noshade"sv,     "value"sv,
};

// Attributes that hold a URL, checked by url_allowed().
constexpr std::array kUrlAttributes = {"href"sv, "src"sv, "background"sv, "cite"sv};

// Raster images only: an SVG document may carry script wherever it ends up.
constexpr std::array kDataImageTypes = {
    "image/png"sv,  "image/jpeg"sv, "image/jpg"sv,    "image/gif"sv,
    "image/webp"sv, "image/bmp"sv,  "image/x-icon"sv, "image/avif"sv,
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// What a URL parser reads out of an attribute value: leading and trailing
// C0 controls and spaces dropped, tabs and line breaks anywhere removed.
std::string url_as_parsed(std::string_view value) {
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= 0x20) {
        value.remove_prefix(1);
    }
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) {
        value.remove_suffix(1);
    }
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

enum class UrlUse { link, image, other };

bool url_allowed(std::string_view url, UrlUse use) {
    if (url.empty()) return false;
    if (url.front() == '#') return use == UrlUse::link;
    // A scheme: a letter, then letters, digits, "+", "-", "." up to ":".
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;  // relative: no base to use
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(url.front())) return false;
    for (char c : url.substr(0, colon)) {
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    std::string scheme = lowered(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") return true;
    if (scheme == "mailto" || scheme == "tel") return use == UrlUse::link;
    if (scheme == "cid") return use == UrlUse::image;
    if (scheme == "data" && use == UrlUse::image) {
        std::string_view rest = url.substr(colon + 1);
        std::size_t end = rest.find_first_of(";,");
        if (end == std::string_view::npos) return false;
        return listed(kDataImageTypes, lowered(rest.substr(0, end)));
    }
    return false;
}

// --- nesting bound --------------------------------------------------------
//
// gumbo has no depth limit: every start tag scans the stack of open elements
// (scope checks), so N nested elements cost O(N^2), and gumbo_destroy_output
// recurses once per level. Before the parse, a light pass over the tags
// follows the open elements much as the parser will (implied end tags,
// scopes, formatting elements that the parser reopens, foreign content) and
// leaves out every start tag that would open an element deeper than
// kMaxNesting; the text inside stays. Where it cannot tell what the parser
// will do it counts an element as still open, so it may cut markup early but
// never lets the parser's stack grow past a small multiple of the limit (the
// parser adds implied elements, such as <tbody> and <tr>, on its own).

// Past this nesting a message keeps its text, not its markup: deeper start
// tags are left out before parsing, and deeper elements the parser makes up
// anyway are unwrapped when written. Browsers stop nesting at 512 elements.
constexpr std::size_t kMaxNesting = 256;

// Formatting elements left open across blocks, such as an unclosed <font>
// before the next paragraph, are reopened by the parser in each later block,
// so N of them cost N elements per block. Past this many they are closed.
constexpr int kMaxLingering = 8;

// Each reopened element is a copy with all its attributes: past this many
// bytes of them lingering, they are closed too.
constexpr std::size_t kMaxLingeringBytes = 256;

// Attributes of one tag past which only those written out stay.
constexpr std::size_t kMaxAttributes = 64;

enum TagFlag : std::uint32_t {
    kVoid = 1u << 0,
    kFormatting = 1u << 1,
    kMarker = 1u << 2,       // the parser's list of formatting elements restarts inside
    kSpecial = 1u << 3,      // ends the search of an unmatched end tag
    kScope = 1u << 4,        // bounds "in scope"
    kTableScope = 1u << 5,   // bounds "in table scope"
    kListScope = 1u << 6,    // also bounds "in list item scope"
    kButtonScope = 1u << 7,  // also bounds "in button scope"
    kClosesP = 1u << 8,      // its start tag closes an open <p>
    kRawText = 1u << 9,      // its content is text up to its end tag
    kBreakout = 1u << 10,    // its start tag ends foreign content
    kHeading = 1u << 11,
    kNoPush = 1u << 12,       // <html>, <body>, <head> open nothing inside the body
    kForeignRoot = 1u << 13,  // <svg>, <math>
    kIntegration = 1u << 14,  // HTML inside foreign content
    kSimple = 1u << 15,       // a container a piece of the body may start inside
};

struct TagInfo {
    std::uint32_t id;
    std::uint32_t flags;
};

// Element names the bound needs to know, with their id (index) and kind.
class TagTable {
public:
    TagTable() {
        constexpr std::uint32_t sp = kSpecial, cp = kClosesP;
        const std::pair<std::string_view, std::uint32_t> tags[] = {
            {"a", kFormatting},
            {"b", kFormatting | kBreakout},
            {"big", kFormatting | kBreakout},
            {"code", kFormatting | kBreakout},
            {"em", kFormatting | kBreakout},
            {"font", kFormatting | kBreakout},
            {"i", kFormatting | kBreakout},
            {"nobr", kFormatting | kBreakout},
            {"s", kFormatting | kBreakout},
            {"small", kFormatting | kBreakout},
            {"strike", kFormatting | kBreakout},
            {"strong", kFormatting | kBreakout},
            {"tt", kFormatting | kBreakout},
            {"u", kFormatting | kBreakout},
            {"area", kVoid | sp},
            {"base", kVoid | sp},
            {"basefont", kVoid | sp},
            {"bgsound", kVoid | sp},
            {"br", kVoid | sp | kBreakout},
            {"col", kVoid | sp},
            {"embed", kVoid | sp | kBreakout},
            {"hr", kVoid | sp | cp | kBreakout},
            {"img", kVoid | sp | kBreakout},
            {"image", kVoid},
            {"input", kVoid | sp},
            {"keygen", kVoid | sp},
            {"link", kVoid | sp},
            {"meta", kVoid | sp | kBreakout},
            {"param", kVoid | sp},
            {"source", kVoid | sp},
            {"track", kVoid | sp},
            {"wbr", kVoid | sp},
            {"html", sp | kScope | kTableScope | kNoPush},
            {"body", sp | kNoPush | kBreakout},
            {"head", sp | kNoPush | kBreakout},
            {"applet", sp | kScope | kMarker},
            {"marquee", sp | kScope | kMarker},
            {"object", sp | kScope | kMarker},
            {"template", sp | kScope | kTableScope | kMarker},
            {"caption", sp | kScope | kMarker},
            {"td", sp | kScope | kMarker | kSimple},
            {"th", sp | kScope | kMarker | kSimple},
            {"table", sp | kScope | kTableScope | kBreakout | kSimple},
            {"tbody", sp | kSimple},
            {"thead", sp | kSimple},
            {"tfoot", sp | kSimple},
            {"tr", sp | kSimple},
            {"colgroup", sp},
            {"button", sp | kButtonScope},
            {"ol", sp | cp | kListScope | kBreakout | kSimple},
            {"ul", sp | cp | kListScope | kBreakout | kSimple},
            {"li", sp | cp | kBreakout | kSimple},
            {"dd", sp | cp | kBreakout},
            {"dt", sp | cp | kBreakout},
            {"p", sp | cp | kBreakout},
            {"div", sp | cp | kBreakout | kSimple},
            {"address", sp | cp},
            {"article", sp | cp | kSimple},
            {"aside", sp | cp | kSimple},
            {"blockquote", sp | cp | kBreakout | kSimple},
            {"center", sp | cp | kBreakout | kSimple},
            {"details", sp | cp},
            {"dialog", sp | cp},
            {"dir", sp | cp},
            {"dl", sp | cp | kBreakout},
            {"fieldset", sp | cp},
            {"figcaption", sp | cp},
            {"figure", sp | cp},
            {"footer", sp | cp | kSimple},
            {"form", sp | cp},
            {"header", sp | cp | kSimple},
            {"hgroup", sp | cp},
            {"main", sp | cp | kSimple},
            {"menu", sp | cp | kBreakout},
            {"nav", sp | cp | kSimple},
            {"section", sp | cp | kSimple},
            {"summary", sp | cp},
            {"pre", sp | cp | kBreakout},
            {"listing", sp | cp | kBreakout},
            {"h1", sp | cp | kHeading | kBreakout},
            {"h2", sp | cp | kHeading | kBreakout},
            {"h3", sp | cp | kHeading | kBreakout},
            {"h4", sp | cp | kHeading | kBreakout},
            {"h5", sp | cp | kHeading | kBreakout},
            {"h6", sp | cp | kHeading | kBreakout},
            {"frame", sp},
            {"frameset", sp},
            {"select", sp},
            {"noscript", sp},
            {"iframe", sp | kRawText},
            {"noembed", sp | kRawText},
            {"noframes", sp | kRawText},
            {"script", sp | kRawText},
            {"style", sp | kRawText},
            {"title", sp | kRawText},
            {"textarea", sp | kRawText},
            {"xmp", sp | cp | kRawText},
            {"plaintext", sp | cp | kRawText},
            {"ruby", kBreakout},
            {"span", kBreakout},
            {"sub", kBreakout},
            {"sup", kBreakout},
            {"var", kBreakout},
            {"option", 0},
            {"optgroup", 0},
            {"svg", kForeignRoot},
            {"math", kForeignRoot},
            // Foreign elements that may hold HTML (see integration()).
            {"foreignobject", 0},
            {"desc", 0},
            {"mi", 0},
            {"mo", 0},
            {"mn", 0},
            {"ms", 0},
            {"mtext", 0},
            {"annotation-xml", 0},
        };
        for (const auto& [name, flags] : tags) {
            map_.emplace(name, TagInfo{static_cast<std::uint32_t>(map_.size()), flags});
            names_.push_back(name);
        }
    }
    std::string_view name(std::uint32_t id) const { return names_[id]; }
    const TagInfo* find(std::string_view name) const {
        auto it = map_.find(name);
        return it == map_.end() ? nullptr : &it->second;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(map_.size()); }
    std::uint32_t id(std::string_view name) const { return map_.at(name).id; }

private:
    std::unordered_map<std::string_view, TagInfo> map_;
    std::vector<std::string_view> names_;  // by id
};

const TagTable& tag_table() {
    static const TagTable table;
    return table;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A point where the body may be cut, and the elements the parser has open
// there, outermost first: only containers of kSimple, so that a later piece
// can start with their bare start tags and stand where a single parse would.
// A cut before a start tag that closes elements (a row the open row and
// cell) has as `open` what stays open once the tag has closed them.
struct Cut {
    std::size_t at;
    std::vector<std::string_view> open;
    std::size_t tag = 0;  // the length of that start tag at `at` (0: no such tag)
};

class NestingBound {
public:
    // `piece`: the least distance between two of the points where the
    // text may be cut (0: none wanted).
    NestingBound(std::string_view in, std::size_t piece)
        : in_(in), table_(tag_table()), piece_(piece) {
        top_.assign(table_.size(), -1);
        scopes_.emplace_back();
    }

    struct Result {
        std::optional<std::string> text;  // nullopt: the input as it is
        // Offsets into the text where only simple containers are open and
        // no formatting element is pending: there each piece can be parsed
        // on its own after the start tags of what is open.
        std::vector<Cut> cuts;
    };

    // The input with the over-deep start tags left out.
    Result run() {
        std::size_t i = 0;
        while (i < in_.size()) {
            const std::size_t lt = in_.find('<', i);
            if (lt == std::string_view::npos || lt + 1 >= in_.size()) break;
            i = markup(lt);
            if (raw_end_) {
                replace(raw_end_->from, raw_end_->to, raw_end_->text);
                raw_end_.reset();
            }
            // After markup, not after a "<" that was text: what follows it in
            // the piece must not make it a tag.
            if (in_[i - 1] == '>') maybe_cut(i);
        }
        // A <frameset> replaces the body while nothing has ruled it out, which
        // a piece starting with "<body>" always has. Looked for in the text
        // itself, wherever the pass above thought it stood.
        if (frameset_ || mentions_frameset()) cuts_.clear();
        if (!changed_) return {std::nullopt, std::move(cuts_)};
        out_.append(in_.substr(copied_));
        return {std::move(out_), std::move(cuts_)};
    }

private:
    // Notes a cut before input offset `at` when only simple containers are
    // open there. Text straight inside a table goes before the table, out of
    // a later piece's reach: in one a cut needs a tag to follow.
    // `tag`: the length of the start tag at `at` whose closing of elements
    // the stack already shows.
    void maybe_cut(std::size_t at, std::size_t tag = 0) {
        if (piece_ == 0 || lingering_ != 0 || unsure_ || form_open_ || at >= in_.size()) return;
        if (!stack_.empty()) {
            const Open& top = stack_.back();
            if (top.complex != 0) return;
            if ((top.id == table_id_ || top.id == tbody_ || top.id == thead_ || top.id == tfoot_ ||
                 top.id == tr_) &&
                in_[at] != '<') {
                return;
            }
        }
        const std::size_t out_at = changed_ ? out_.size() + (at - copied_) : at;
        if (out_at - (cuts_.empty() ? 0 : cuts_.back().at) < piece_) return;
        Cut cut{out_at, {}, tag};
        cut.open.reserve(stack_.size());
        for (const Open& o : stack_) cut.open.push_back(name_of(o.id));
        cuts_.push_back(std::move(cut));
    }

    bool mentions_frameset() const {
        for (std::size_t at = in_.find('<'); at != std::string_view::npos;
             at = in_.find('<', at + 1)) {
            if (lowered(in_.substr(at + 1, 8)) == "frameset") return true;
        }
        return false;
    }

    struct Open {
        std::uint32_t id;
        std::uint32_t flags;
        bool foreign;
        int prev_same;  // the next lower open element of the same name
        // Nearest index at or below this one of each kind of boundary.
        int scope, table_scope, list_scope, button_scope, special, li_stop, dd_stop, html;
        int non_formatting;     // count at or below
        int complex;            // elements at or below that are not simple containers
        std::string key;        // formatting elements: name and attributes
        std::string_view name;  // as written
        // The part of the parser's list of formatting elements it went into
        // (its index in scopes_ and that part's serial).
        std::size_t list_part = 0;
        std::uint64_t list_part_serial = 0;
        bool svg = false;  // foreign: in SVG, not MathML
    };
    // One part of the list of formatting elements: those after one marker
    // (or before the first), as far as they are no longer open.
    struct Lingering {
        std::vector<std::pair<std::string, int>> keys;  // few: their total is bounded
        int total = 0;
        std::size_t bytes = 0;  // of their keys, each as often as it counts
        std::uint64_t serial = 0;
    };

    enum Boundary { kB_Scope, kB_Table, kB_List, kB_Button, kB_Special, kB_LiStop, kB_DdStop };

    int boundary(Boundary b) const {
        if (stack_.empty()) return -1;
        const Open& t = stack_.back();
        switch (b) {
            case kB_Scope:
                return t.scope;
            case kB_Table:
                return t.table_scope;
            case kB_List:
                return t.list_scope;
            case kB_Button:
                return t.button_scope;
            case kB_Special:
                return t.special;
            case kB_LiStop:
                return t.li_stop;
            case kB_DdStop:
                return t.dd_stop;
        }
        return -1;
    }
    int top_of(std::uint32_t id) const { return top_[id]; }
    std::string_view name_of(std::uint32_t id) const {
        return id < table_.size() ? table_.name(id) : std::string_view{};  // unknown: no match
    }
    std::size_t depth() const { return stack_.size() + static_cast<std::size_t>(lingering_); }
    // Whether the table parts open here are those of a table. In a
    // <template> without one they may be ignored, each closing nothing (its
    // content goes whole: counted as open, they never nest unseen).
    bool in_table() const { return top_of(table_id_) > top_of(template_); }

    bool foreign_context() const {
        return !stack_.empty() && stack_.back().foreign &&
               (stack_.back().flags & kIntegration) == 0;
    }

    // Writes `text` in place of the input from `from` to `to`.
    void replace(std::size_t from, std::size_t to, std::string_view text) {
        out_.append(in_.substr(copied_, from - copied_));
        out_ += text;
        copied_ = to;
        changed_ = true;
    }

    void strip(std::size_t from, std::size_t to, bool space) {
        out_.append(in_.substr(copied_, from - copied_));
        // A block's start tag parts words; one space stands for a run of them.
        if (space && (out_.empty() || out_.back() != ' ')) out_ += ' ';
        copied_ = to;
        changed_ = true;
    }

    std::uint32_t id_of(const std::string& name, const TagInfo* info) {
        if (info != nullptr) return info->id;
        auto [it, fresh] = unknown_.try_emplace(name, static_cast<std::uint32_t>(top_.size()));
        if (fresh) top_.push_back(-1);
        return it->second;
    }

    void push(std::uint32_t id, std::uint32_t flags, bool foreign, std::string key,
              std::string_view implied = {}, bool svg = false) {
        const int idx = static_cast<int>(stack_.size());
        const Open* below = stack_.empty() ? nullptr : &stack_.back();
        auto near = [&](bool is, int Open::*field) {
            return is ? idx : (below != nullptr ? below->*field : -1);
        };
        // Foreign elements count as every kind of boundary: what the parser
        // does across them is least predictable, and a boundary only ever
        // keeps elements open here.
        const bool f = foreign;
        Open o{id,
               flags,
               foreign,
               top_[id],
               near(f || (flags & kScope), &Open::scope),
               near(f || (flags & kTableScope), &Open::table_scope),
               near(f || (flags & (kScope | kListScope)), &Open::list_scope),
               near(f || (flags & (kScope | kButtonScope)), &Open::button_scope),
               near(f || (flags & kSpecial), &Open::special),
               0,
               0,
               near(!f, &Open::html),
               (below != nullptr ? below->non_formatting : 0) + ((flags & kFormatting) ? 0 : 1),
               (below != nullptr ? below->complex : 0) + ((f || !(flags & kSimple)) ? 1 : 0),
               std::move(key),
               !implied.empty() ? implied
                                : in_.substr(tag_at_ + 1, name_end(tag_at_ + 1) - tag_at_ - 1)};
        if (id == form_ && !f && top_of(template_) < 0) form_open_ = true;
        // <li>, <dd> and <dt> close an open one of their kind up to the
        // nearest special element other than <address>, <div> and <p>: an
        // <li> stops at a <dd> and the other way round.
        const bool stop = f || ((flags & kSpecial) && id != p_ && id != div_ && id != address_);
        o.li_stop = near(stop && id != li_, &Open::li_stop);
        o.dd_stop = near(stop && id != dd_ && id != dt_, &Open::dd_stop);
        o.svg = svg;
        o.list_part = scopes_.size() - 1;
        o.list_part_serial = scopes_.back().serial;
        top_[id] = idx;
        if (flags & kMarker) new_scope();
        stack_.push_back(std::move(o));
    }

    void new_scope() {
        scopes_.emplace_back();
        scopes_.back().serial = ++serials_;
    }

    // The parser's "clear the list of active formatting elements up to the
    // last marker": the last part goes, whichever element put its marker
    // there. A marker element popped any other way (a <marquee> by
    // "</table>") leaves its marker, and what lingers after it is still
    // reopened at every later text.
    void clear_to_marker() {
        lingering_ -= scopes_.back().total;
        lingering_bytes_ -= scopes_.back().bytes;
        scopes_.pop_back();
        if (scopes_.empty()) new_scope();
    }

    // Pops every element above index `to` and the one at it; formatting
    // elements other than `keep_closed` stay for the parser to reopen.
    void pop_to(int to, int closed = -1) {
        // Formatting elements that will linger past this (not inside a
        // marker that goes too): the parser reopens each of them at every
        // later text, so beyond a few they are closed here instead, by end
        // tags written in before the current tag.
        const int top = static_cast<int>(stack_.size()) - 1;
        int lowest_marker = top + 1;
        for (int i = top; i >= to; --i) {
            if (stack_[static_cast<std::size_t>(i)].flags & kMarker) lowest_marker = i;
        }
        int lowest = -1;
        int staying = 0;
        std::size_t staying_bytes = 0;
        for (int i = std::min(top, lowest_marker - 1); i >= to; --i) {
            const Open& o = stack_[static_cast<std::size_t>(i)];
            if ((o.flags & kFormatting) && !o.foreign && i != closed) {
                lowest = i;
                ++staying;
                staying_bytes += o.key.size();
            }
        }
        if (staying > 0 && (lingering_ + staying > kMaxLingering ||
                            lingering_bytes_ + staying_bytes > kMaxLingeringBytes)) {
            out_.append(in_.substr(copied_, tag_at_ - copied_));
            for (int i = top; i >= lowest; --i) {
                out_ += "</";
                out_ += stack_.back().name;
                out_ += '>';
                const bool marker = (stack_.back().flags & kMarker) != 0;
                pop_one(false);
                if (marker) clear_to_marker();  // its own end tag, as written
            }
            copied_ = tag_at_;
            changed_ = true;
        }
        while (static_cast<int>(stack_.size()) > to) {
            const int idx = static_cast<int>(stack_.size()) - 1;
            pop_one(idx != closed);
        }
    }

    void pop_one(bool may_linger) {
        Open& o = stack_.back();
        top_[o.id] = o.prev_same;
        // It stays in the list only while the part it went into does.
        if ((o.flags & kFormatting) && !o.foreign && may_linger && o.list_part < scopes_.size() &&
            scopes_[o.list_part].serial == o.list_part_serial) {
            linger(scopes_[o.list_part], std::move(o.key));
        }
        stack_.pop_back();
    }

    // Like the parser, which keeps at most three equal entries.
    void linger(Lingering& s, std::string key) {
        for (auto& [k, n] : s.keys) {
            if (k == key) {
                if (n < 3) {
                    ++n;
                    ++s.total;
                    ++lingering_;
                    s.bytes += k.size();
                    lingering_bytes_ += k.size();
                }
                return;
            }
        }
        s.bytes += key.size();
        lingering_bytes_ += key.size();
        s.keys.emplace_back(std::move(key), 1);
        ++s.total;
        ++lingering_;
    }

    bool unlinger(std::string_view name) {
        Lingering& s = scopes_.back();
        for (auto it = s.keys.begin(); it != s.keys.end(); ++it) {
            std::string_view k = it->first;
            if (k.substr(0, k.find(' ')) != name) continue;
            --s.total;
            --lingering_;
            s.bytes -= k.size();
            lingering_bytes_ -= k.size();
            if (--it->second == 0) s.keys.erase(it);
            return true;
        }
        return false;
    }

    // An attribute as written in a tag: its name from `at` to `name_end`,
    // all of it (with its value) up to `end`.
    struct Attribute {
        std::size_t at, name_end, end;
    };

    // Skips a tag's attributes from `j`; returns the index after its ">"
    // (npos when the input ends first) and whether it ends with "/>". Its
    // attributes are in attributes_ after the call.
    std::size_t tag_end(std::size_t j, bool& self_closing) {
        self_closing = false;
        attributes_.clear();
        const std::size_t n = in_.size();
        while (j < n) {
            const char c = in_[j];
            if (is_space(c)) {
                ++j;
            } else if (c == '/') {
                if (j + 1 < n && in_[j + 1] == '>') {
                    self_closing = true;
                    return j + 2;
                }
                ++j;
            } else if (c == '>') {
                return j + 1;
            } else {
                // An attribute: a name, then perhaps "=" and a value.
                Attribute a{j, 0, 0};
                ++j;  // a first "=" belongs to the name
                while (j < n && !is_space(in_[j]) && in_[j] != '/' && in_[j] != '>' &&
                       in_[j] != '=') {
                    ++j;
                }
                a.name_end = a.end = j;
                std::size_t k = j;
                while (k < n && is_space(in_[k])) ++k;
                if (k < n && in_[k] == '=') {
                    ++k;
                    while (k < n && is_space(in_[k])) ++k;
                    if (k < n && (in_[k] == '"' || in_[k] == '\'')) {
                        const std::size_t close = in_.find(in_[k], k + 1);
                        if (close == std::string_view::npos) return std::string_view::npos;
                        j = close + 1;
                    } else {
                        while (k < n && !is_space(in_[k]) && in_[k] != '>') ++k;
                        j = k;
                    }
                    a.end = j;
                }
                attributes_.push_back(a);
            }
        }
        return std::string_view::npos;
    }

    std::string attribute_name(const Attribute& a) const {
        return lowered(in_.substr(a.at, a.name_end - a.at));
    }

    // The value of the tag's first attribute called `name` (lower case), as
    // the parser reads it but for character references; nullopt: none.
    std::optional<std::string> attribute_value(std::string_view name) const {
        for (const Attribute& a : attributes_) {
            if (attribute_name(a) != name) continue;
            std::size_t v = a.name_end;
            while (v < a.end && (is_space(in_[v]) || in_[v] == '=')) ++v;
            std::string_view value = in_.substr(v, a.end - v);
            if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
                value = value.substr(1, value.size() - 2);
            }
            return lowered(value);
        }
        return std::nullopt;
    }

    std::size_t name_end(std::size_t j) const {
        while (j < in_.size() && !is_space(in_[j]) && in_[j] != '/' && in_[j] != '>') ++j;
        return j;
    }

    // Handles the markup at `lt` (a "<"); returns where scanning goes on.
    std::size_t markup(std::size_t lt) {
        tag_at_ = lt;
        const std::size_t n = in_.size();
        const char c = in_[lt + 1];
        if (c == '!') {
            if (in_.substr(lt, 4) == "<!--") {
                if (lt + 4 < n && in_[lt + 4] == '>') return lt + 5;
                if (in_.substr(lt + 4, 2) == "->") return lt + 6;
                // Ends at "-->" or "--!>", whichever comes first.
                for (std::size_t at = lt + 4;; ++at) {
                    at = in_.find("--", at);
                    if (at == std::string_view::npos) return n;
                    if (in_.substr(at + 2, 1) == ">") return at + 3;
                    if (in_.substr(at + 2, 2) == "!>") return at + 4;
                }
            }
            const std::size_t gt = in_.find('>', lt + 2);
            return gt == std::string_view::npos ? n : gt + 1;
        }
        if (c == '?') {
            const std::size_t gt = in_.find('>', lt + 2);
            return gt == std::string_view::npos ? n : gt + 1;
        }
        if (c == '/') {
            if (lt + 2 >= n) return n;
            if (in_[lt + 2] == '>') return lt + 3;
            if (!is_letter(in_[lt + 2])) {
                const std::size_t gt = in_.find('>', lt + 2);
                return gt == std::string_view::npos ? n : gt + 1;
            }
            const std::size_t ne = name_end(lt + 2);
            bool self_closing = false;
            const std::size_t end = tag_end(ne, self_closing);
            if (end == std::string_view::npos) return unfinished(lt);
            const bool trim = attributes_.size() > kMaxAttributes;
            end_tag(lowered(in_.substr(lt + 2, ne - lt - 2)));
            // The parser ignores an end tag's attributes, but compares each
            // with all before it.
            if (trim) replace(lt, end, "</" + std::string(in_.substr(lt + 2, ne - lt - 2)) + ">");
            return end;
        }
        if (!is_letter(c)) return lt + 1;
        const std::size_t ne = name_end(lt + 1);
        bool self_closing = false;
        const std::size_t end = tag_end(ne, self_closing);
        if (end == std::string_view::npos) return unfinished(lt);
        // The parser compares each attribute of a tag with all before it.
        // Past a few dozen only the first of each that is written out stays
        // (and those that change how the tag is parsed); no cut goes before
        // such a tag, which is shorter in the text than in the input.
        std::optional<std::string> trimmed;
        if (attributes_.size() > kMaxAttributes) trimmed = trimmed_tag(lt, ne, self_closing);
        no_cut_ = trimmed.has_value();
        const std::size_t next = start_tag(lt, ne, end, self_closing);
        no_cut_ = false;
        // Unless the tag itself was left out.
        if (trimmed && copied_ <= lt) replace(lt, end, *trimmed);
        return next;
    }

    std::string trimmed_tag(std::size_t lt, std::size_t ne, bool self_closing) const {
        std::string tag(in_.substr(lt, ne - lt));
        std::vector<std::string> kept;
        for (const Attribute& a : attributes_) {
            std::string name = attribute_name(a);
            if (!listed(kAllowedAttributes, name) && !listed(kUrlAttributes, name) &&
                name != "name" && name != "encoding") {
                continue;
            }
            if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
            kept.push_back(std::move(name));
            tag += ' ';
            tag += in_.substr(a.at, a.end - a.at);
        }
        tag += self_closing ? "/>" : ">";
        return tag;
    }

    std::size_t start_tag(std::size_t lt, std::size_t ne, std::size_t end, bool self_closing) {
        const std::string name = lowered(in_.substr(lt + 1, ne - lt - 1));
        const TagInfo* info = table_.find(name);
        std::uint32_t flags = info != nullptr ? info->flags : 0;
        const std::uint32_t id = id_of(name, info);
        // A <font> leaves foreign content only with one of these.
        if (id == font_ && foreign_context() && !attribute_value("color") &&
            !attribute_value("face") && !attribute_value("size")) {
            flags &= ~std::uint32_t{kBreakout};
        }

        if (foreign_context()) {
            if (flags & kBreakout) {
                while (foreign_context()) pop_to(static_cast<int>(stack_.size()) - 1);
                unsure_ = true;  // the parser may keep some of them open
            } else {
                const Open& at = stack_.back();
                // Inside MathML's <annotation-xml> an <svg> is SVG again.
                const bool svg = at.svg || (id == svg_ && at.id == annotation_xml_);
                if (!self_closing) open(lt, end, id, integration(id, svg), true, {}, svg);
                return end;
            }
        }
        if (flags & kNoPush) {
            // Their attributes go onto the one <html> or <body>, each compared
            // with all it has; none of them is written out.
            if (!attributes_.empty()) replace(lt, end, "<" + name + ">");
            return end;
        }
        if (id == frameset_id_) frameset_ = true;
        if (flags & kForeignRoot) {
            if (!self_closing) open(lt, end, id, flags, true, {}, id == svg_);
            return end;
        }
        if (flags & kVoid) return end;
        // Outside a table the parser ignores the parts of one.
        if ((id == td_ || id == th_ || id == tr_ || id == tbody_ || id == thead_ || id == tfoot_ ||
             id == caption_ || id == colgroup_) &&
            top_of(table_id_) < 0 && top_of(template_) < 0) {
            return end;
        }
        // The parser ignores a <form> while it knows of another.
        if (id == form_ && form_open_ && top_of(template_) < 0) return end;
        // At the limit a start tag goes before it can close anything: a list
        // item, paragraph or cell there would otherwise close its sibling
        // and stand in its place, a million of them side by side.
        if (depth() >= kMaxNesting && (flags & kRawText) == 0) {
            strip(lt, end, (flags & kSpecial) != 0);
            return end;
        }
        if ((flags & kClosesP) && top_of(p_) > boundary(kB_Button)) pop_to(top_of(p_));
        if ((flags & kHeading) && !stack_.empty() && (stack_.back().flags & kHeading) &&
            !stack_.back().foreign) {
            pop_to(static_cast<int>(stack_.size()) - 1);
        }
        if (id == li_) {
            if (top_of(li_) > boundary(kB_LiStop)) pop_to(top_of(li_));
        } else if (id == dd_ || id == dt_) {
            const int t = std::max(top_of(dd_), top_of(dt_));
            if (t > boundary(kB_DdStop)) pop_to(t);
        } else if ((id == td_ || id == th_ || id == tr_ || id == tbody_ || id == thead_ ||
                    id == tfoot_) &&
                   in_table()) {
            // A cell closes the open cell, a row also the open row, a row
            // group all of these and the open row group, of the same table.
            const std::uint32_t cell[] = {td_, th_};
            const std::uint32_t row[] = {td_, th_, tr_};
            const std::uint32_t group[] = {td_, th_, tr_, tbody_, thead_, tfoot_};
            std::span<const std::uint32_t> parts = group;
            if (id == td_ || id == th_) parts = cell;
            if (id == tr_) parts = row;
            int target = -1;
            for (const std::uint32_t part : parts) {
                const int t = top_of(part);
                if (t > boundary(kB_Table) && (target < 0 || t < target)) target = t;
            }
            if (target >= 0) {
                const bool clears = top_of(td_) >= target || top_of(th_) >= target;
                pop_to(target);
                if (clears) clear_to_marker();  // the parser closes the cell first
            }
        } else if (id == option_ || id == optgroup_) {
            // An <optgroup> closes an open one only inside a <select>, which
            // goes whole: counted as open, it never nests unseen.
            if (!stack_.empty() && stack_.back().id == option_) pop_to(top_of(option_));
        }
        // What this tag closed may have been all that was open (an unclosed
        // paragraph before the next): the tag can start a piece.
        if ((flags & kRawText) == 0 && !no_cut_) maybe_cut(lt, end - lt);
        // Raw text only where the parser surely reads it so: under an HTML
        // element (at an integration point its content counts as markup).
        if ((flags & kRawText) && (stack_.empty() || !stack_.back().foreign)) {
            return raw_text(name, end);
        }
        std::string key;
        if (flags & kFormatting) key = name + " " + std::string(in_.substr(ne, end - ne));
        imply_table_parts(id);
        open(lt, end, id, flags, false, std::move(key));
        return end;
    }

    // The parser puts a row into a row group and a cell into a row of its
    // own making; a cut between rows has to know the row group is open.
    void imply_table_parts(std::uint32_t id) {
        if (stack_.empty() || stack_.back().foreign) return;
        const std::uint32_t top = stack_.back().id;
        const bool cell = id == td_ || id == th_;
        const bool in_table = top == table_id_;
        const bool in_group = top == tbody_ || top == thead_ || top == tfoot_;
        const std::size_t implied =
            (in_table && (cell || id == tr_) ? 1 : 0) + ((in_table || in_group) && cell ? 1 : 0);
        // Room for them and the tag itself, or the tag goes as it always did.
        if (implied == 0 || depth() + implied >= kMaxNesting) return;
        if (in_table) push(tbody_, table_.find("tbody")->flags, false, {}, "tbody");
        if (cell) push(tr_, table_.find("tr")->flags, false, {}, "tr");
    }

    void open(std::size_t lt, std::size_t end, std::uint32_t id, std::uint32_t flags, bool foreign,
              std::string key, bool svg = false) {
        if (depth() >= kMaxNesting) {
            strip(lt, end, (flags & kSpecial) != 0);
            return;
        }
        push(id, flags, foreign, std::move(key), {}, svg);
    }

    // Whether a foreign element holds HTML: <foreignObject>, <desc> and
    // <title> in SVG, MathML's token elements, and its <annotation-xml> of
    // an HTML encoding.
    std::uint32_t integration(std::uint32_t id, bool svg) const {
        bool holds_html = false;
        if (svg) {
            holds_html = id == foreign_object_ || id == desc_ || id == title_;
        } else if (id == annotation_xml_) {
            const auto encoding = attribute_value("encoding");
            holds_html =
                encoding && (*encoding == "text/html" || *encoding == "application/xhtml+xml");
        } else {
            holds_html = id == mi_ || id == mo_ || id == mn_ || id == ms_ || id == mtext_;
        }
        return holds_html ? std::uint32_t{kIntegration} : 0u;
    }

    // The content of <script>, <style>, <textarea> and the like is text up
    // to the matching end tag (for <plaintext>, to the end).
    // The end tag's attributes, as elsewhere, are left for run() to trim:
    // the start tag before them may be rewritten yet.
    std::size_t raw_text(const std::string& name, std::size_t from) {
        if (name == "plaintext") return in_.size();
        std::size_t at = from;
        while (true) {
            at = in_.find("</", at);
            if (at == std::string_view::npos) return in_.size();
            const std::size_t after = at + 2 + name.size();
            if (after <= in_.size() && lowered(in_.substr(at + 2, name.size())) == name &&
                (after == in_.size() || is_space(in_[after]) || in_[after] == '/' ||
                 in_[after] == '>')) {
                bool self_closing = false;
                const std::size_t end = tag_end(after, self_closing);
                if (end == std::string_view::npos) {
                    raw_end_ = {at, in_.size(), {}};
                    return in_.size();
                }
                if (attributes_.size() > kMaxAttributes) {
                    raw_end_ = {at, end, "</" + std::string(in_.substr(at + 2, name.size())) + ">"};
                }
                return end;
            }
            at += 2;
        }
    }

    // A tag the input ends in: the parser drops it, after reading all its
    // attributes.
    std::size_t unfinished(std::size_t lt) {
        replace(lt, in_.size(), {});
        return in_.size();
    }

    void end_tag(const std::string& name) {
        const TagInfo* info = table_.find(name);
        const std::uint32_t flags = info != nullptr ? info->flags : 0;
        const std::uint32_t id = id_of(name, info);
        const int t = top_[id];
        // Inside foreign content an end tag closes the element it names up
        // to the nearest HTML element.
        if (!stack_.empty() && stack_.back().foreign && t > stack_.back().html) {
            pop_to(t);
            return;
        }
        if (flags & kNoPush) return;
        // The parser takes only the <form> itself off its stack and leaves
        // what it holds open; unless it is the innermost, it stays counted.
        if (id == form_) {
            form_open_ = false;
            if (t >= 0 && t == static_cast<int>(stack_.size()) - 1) pop_to(t);
            return;
        }
        if (flags & kFormatting) {
            if (t >= 0) {
                // Only with nothing but formatting elements above it does
                // the end tag simply close it; otherwise the parser moves
                // elements around and keeps as many open.
                if (stack_.back().non_formatting ==
                    stack_[static_cast<std::size_t>(t)].non_formatting) {
                    pop_to(t, t);
                }
            } else {
                unlinger(name);
            }
            return;
        }
        if (name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" ||
            name == "tfoot" || name == "table" || name == "caption" || name == "colgroup") {
            if (t >= 0 && t >= boundary(kB_Table) && (id == table_id_ || in_table())) {
                // Closing the cell or caption on the way clears the list.
                const bool clears = top_of(td_) >= t || top_of(th_) >= t || top_of(caption_) >= t;
                pop_to(t);
                if (clears) clear_to_marker();
            }
            return;
        }
        if (flags & kHeading) {
            int h = -1;
            for (const std::uint32_t k : h_) h = std::max(h, top_of(k));
            if (h >= 0 && h > boundary(kB_Scope)) pop_to(h);
            return;
        }
        if (t < 0) return;
        if (name == "p") {
            if (t > boundary(kB_Button)) pop_to(t);
        } else if (name == "li") {
            if (t > boundary(kB_List)) pop_to(t);
        } else if (flags & kSpecial) {
            if (t >= boundary(kB_Scope)) {
                pop_to(t);
                if (flags & kMarker) clear_to_marker();  // </marquee>, </object>, </template>
            }
        } else if (t > boundary(kB_Special)) {
            pop_to(t);
        }
    }

    std::string_view in_;
    const TagTable& table_;
    const std::uint32_t p_ = table_.id("p"), li_ = table_.id("li"), dd_ = table_.id("dd"),
                        dt_ = table_.id("dt"), div_ = table_.id("div"),
                        address_ = table_.id("address"), td_ = table_.id("td"),
                        th_ = table_.id("th"), tr_ = table_.id("tr"), tbody_ = table_.id("tbody"),
                        thead_ = table_.id("thead"), tfoot_ = table_.id("tfoot"),
                        option_ = table_.id("option"), optgroup_ = table_.id("optgroup"),
                        title_ = table_.id("title"), form_ = table_.id("form"),
                        table_id_ = table_.id("table"), frameset_id_ = table_.id("frameset"),
                        template_ = table_.id("template"), caption_ = table_.id("caption"),
                        colgroup_ = table_.id("colgroup"), font_ = table_.id("font"),
                        svg_ = table_.id("svg"), foreign_object_ = table_.id("foreignobject"),
                        desc_ = table_.id("desc"), annotation_xml_ = table_.id("annotation-xml"),
                        mi_ = table_.id("mi"), mo_ = table_.id("mo"), mn_ = table_.id("mn"),
                        ms_ = table_.id("ms"), mtext_ = table_.id("mtext");
    const std::array<std::uint32_t, 6> h_ = {table_.id("h1"), table_.id("h2"), table_.id("h3"),
                                             table_.id("h4"), table_.id("h5"), table_.id("h6")};
    std::unordered_map<std::string, std::uint32_t> unknown_;
    std::vector<Attribute> attributes_;  // of the tag being handled
    bool no_cut_ = false;                // no cut before the tag being handled
    struct Replacement {
        std::size_t from, to;
        std::string text;
    };
    std::optional<Replacement> raw_end_;  // of the end tag of raw text
    std::vector<int> top_;                // by name id: index of the topmost open element, or -1
    std::vector<Open> stack_;
    std::vector<Lingering> scopes_;  // one more after each marker still in the list
    std::uint64_t serials_ = 0;
    int lingering_ = 0;
    std::size_t lingering_bytes_ = 0;
    std::size_t tag_at_ = 0;  // where the tag being handled starts
    std::size_t piece_;
    std::vector<Cut> cuts_;
    bool unsure_ = false;  // past foreign content left early: no more cuts
    // The parser ignores a <form> inside another until "</form>", even when
    // the first is no longer open: no cut while one may be.
    bool form_open_ = false;
    bool frameset_ = false;
    std::string out_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

// --- writing the cleaned tree -----------------------------------------------

bool is_void_tag(GumboTag tag) {
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG ||
           tag == GUMBO_TAG_COL || tag == GUMBO_TAG_WBR;
}

// Where a piece of a body cut in pieces meets its neighbours. The elements
// its text starts inside were written by an earlier piece: their start tags
// are left out. A piece that is not the last has a probe after its text
// (see probe_text()), which nothing is written of. The elements still open
// where its text ends (the probe or the end of the input closes them) are
// closed by a later piece: their end tags are left out; those that the start
// tag the probe begins with closes are closed here.
struct Seams {
    std::vector<const GumboNode*> opened_before;
    std::size_t end = std::string_view::npos;        // where the probe starts; npos: the last piece
    std::size_t after_tag = std::string_view::npos;  // where the probe's copied tag ends
};

std::size_t start_of(const GumboNode& n) {
    return n.type == GUMBO_NODE_ELEMENT || n.type == GUMBO_NODE_TEMPLATE
               ? n.v.element.start_pos.offset
               : n.v.text.start_pos.offset;
}

// Walks the tree with a stack of its own: a tree from the parser can still be
// far deeper than the thread's stack allows.
class Writer {
public:
    explicit Writer(std::size_t reserve, Seams seams = {}) : seams_(std::move(seams)) {
        out_.reserve(reserve);
    }

    void children(const GumboVector& nodes) {
        std::vector<Frame> stack;
        stack.push_back({&nodes, 0, {}, 0, false});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.nodes->length) {
                if (!f.close.empty()) {
                    out_ += "</";
                    out_ += f.close;
                    out_ += '>';
                }
                if (f.open_at_end) --open_at_end_framed_;
                stack.pop_back();
                continue;
            }
            const auto& n = *static_cast<const GumboNode*>(f.nodes->data[f.next++]);
            const std::size_t depth = f.depth;
            if (auto open = node(n, depth)) stack.push_back(std::move(*open));
        }
    }

    std::string take() { return std::move(out_); }

    // The elements open at the end of the piece, outermost first, when they
    // form one line of descent whose end tags were all left out.
    std::optional<std::vector<std::string_view>> open_at_end() const {
        if (!open_at_end_nested_) return std::nullopt;
        return open_at_end_;
    }

private:
    struct Frame {
        const GumboVector* nodes;
        unsigned next;
        std::string_view close;  // the end tag written after the children
        std::size_t depth;       // elements written around these children
        bool open_at_end;
    };

    static std::string_view tag_name(const GumboElement& e) {
        if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
        // An unknown tag keeps its original spelling; it is unwrapped anyway.
        return {};
    }

    // Writes a node's own markup; returns the frame of its children when they
    // are to be written too.
    std::optional<Frame> node(const GumboNode& n, std::size_t depth) {
        if (start_of(n) >= seams_.end) return std::nullopt;  // the probe's
        switch (n.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                out_ += text::escape_html(n.v.text.text, text::HtmlContext::content);
                return std::nullopt;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                return element(n, depth);
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT:
                return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<Frame> element(const GumboNode& n, std::size_t depth) {
        const GumboElement& e = n.v.element;
        const bool at_end = seams_.end != std::string_view::npos &&
                            e.start_pos.offset < seams_.end && e.end_pos.offset >= seams_.after_tag;
        if (!at_end) return element_markup(n, depth);
        // Each one open at the end lies inside the one before.
        if (open_at_end_framed_ != open_at_end_.size()) open_at_end_nested_ = false;
        open_at_end_.push_back(tag_name(e));
        auto frame = element_markup(n, depth);
        if (!frame) {
            open_at_end_nested_ = false;  // not a container the next piece can reopen
            return frame;
        }
        frame->close = {};
        frame->open_at_end = true;
        ++open_at_end_framed_;
        return frame;
    }

    std::optional<Frame> element_markup(const GumboNode& n, std::size_t depth) {
        const GumboElement& e = n.v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return std::nullopt;  // <svg>, <math>
        const std::string_view name = tag_name(e);
        if (n.type == GUMBO_NODE_TEMPLATE || listed(kDroppedElements, name)) return std::nullopt;
        if (name == "style") {
            style(e);
            return std::nullopt;
        }
        const bool is_void = is_void_tag(e.tag);
        // Past kMaxNesting an element is unwrapped like an unknown one; void
        // elements hold nothing, so a line break or an image stays.
        if (!listed(kAllowedElements, name) || (depth >= kMaxNesting && !is_void)) {
            return Frame{&e.children, 0, {}, depth, false};
        }
        if (std::find(seams_.opened_before.begin(), seams_.opened_before.end(), &n) !=
            seams_.opened_before.end()) {
            return Frame{&e.children, 0, name, depth + 1, false};
        }
        out_ += '<';
        out_ += name;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            attribute(name, *static_cast<GumboAttribute*>(e.attributes.data[i]));
        }
        out_ += '>';
        if (is_void) return std::nullopt;  // no children and no end tag
        // Inside <pre> a leading line break is eaten by the parser: write
        // one back so the text keeps its first empty line.
        if (e.tag == GUMBO_TAG_PRE) out_ += '\n';
        return Frame{&e.children, 0, name, depth + 1, false};
    }

    void style(const GumboElement& e) {
        std::string css;
        for (unsigned i = 0; i < e.children.length; ++i) {
            const auto* c = static_cast<GumboNode*>(e.children.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE)
                css += c->v.text.text;
        }
        // Raw text is written unescaped, so it must not be able to end its
        // element early and go on as markup.
        if (lowered(css).find("</style") != std::string::npos) return;
        out_ += "<style>";
        out_ += css;
        out_ += "</style>";
    }

    void attribute(std::string_view element, const GumboAttribute& a) {
        if (a.attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) return;
        std::string name = lowered(a.name);
        std::string value = a.value;
        if (listed(kUrlAttributes, name)) {
            UrlUse use = UrlUse::other;
            if (name == "href" && element == "a") use = UrlUse::link;
            if (name == "src" && element == "img") use = UrlUse::image;
            if (name == "background") use = UrlUse::image;
            if (name == "href" && element != "a") return;
            if (name == "src" && element != "img") return;
            value = url_as_parsed(value);
            if (!url_allowed(value, use)) return;
        } else if (name == "name") {
            if (element != "a") return;  // anchors' targets; elsewhere it names globals
        } else if (!listed(kAllowedAttributes, name)) {
            return;
        }
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        out_ += text::escape_html(value, text::HtmlContext::attribute);
        out_ += '"';
    }

    std::string out_;
    Seams seams_;
    std::vector<std::string_view> open_at_end_;
    std::size_t open_at_end_framed_ = 0;  // of those, how many the walk is inside
    bool open_at_end_nested_ = true;
};

const GumboNode* child_element(const GumboNode& parent, GumboTag tag) {
    const GumboVector& kids = parent.v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto* c = static_cast<GumboNode*>(kids.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == tag) return c;
    }
    return nullptr;
}

// gumbo's memory for one parse, freed at once when the tree has been
// written. Its frees are no-ops: gumbo allocates many small pieces and
// frees about half of them again, which keeps the heap's free lists long;
// handing out memory in order is faster, and gumbo_destroy_output, which
// would walk the tree recursively once per level, is never needed.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (void* block : blocks_) std::free(block);
    }

    void* allocate(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > left_) {
            const std::size_t block = std::max(size, kBlock);
            void* p = std::malloc(block);
            if (p == nullptr) throw std::bad_alloc();
            blocks_.push_back(p);
            next_ = static_cast<char*>(p);
            left_ = block;
        }
        void* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }

    static void* allocate(void* arena, std::size_t size) {
        return static_cast<Arena*>(arena)->allocate(size);
    }
    static void free(void* /*arena*/, void* /*ptr*/) {}

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<void*> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

struct Piece {
    std::string out;
    bool seams_found = true;  // the elements it starts inside stand first, as written
    std::optional<std::vector<std::string_view>> open_at_end;
    std::string probed;  // what its probe came out as (probe_signature()), if it has one
    GumboQuirksModeEnum quirks = GUMBO_DOCTYPE_NO_QUIRKS;
};

// The line of elements `body` starts with, if it is `names`: each the first
// child of the one before, leaving out what the probe (from `probe` on) put
// there. Anything else there (text a table put before itself, a container
// closed and another opened in its place) means the piece did not start
// where a single parse would be.
std::optional<std::vector<const GumboNode*>> leading_line(const GumboNode& body,
                                                          std::span<const std::string_view> names,
                                                          std::size_t probe) {
    std::vector<const GumboNode*> line;
    const GumboNode* at = &body;
    for (const std::string_view name : names) {
        const GumboVector& kids = at->v.element.children;
        const GumboNode* first = nullptr;
        for (unsigned i = 0; i < kids.length && first == nullptr; ++i) {
            const auto* kid = static_cast<const GumboNode*>(kids.data[i]);
            if (start_of(*kid) < probe) first = kid;
        }
        if (first == nullptr || first->type != GUMBO_NODE_ELEMENT ||
            first->v.element.tag_namespace != GUMBO_NAMESPACE_HTML ||
            first->v.element.tag == GUMBO_TAG_UNKNOWN ||
            gumbo_normalized_tagname(first->v.element.tag) != name) {
            return std::nullopt;
        }
        line.push_back(first);
        at = first;
    }
    return line;
}

// A probe: markup parsed after the text of a piece that is not the last,
// and once more on its own after just the bare start tags the next piece
// starts with. What the parser makes of it shows its state where the next
// piece starts: the elements open there, the formatting elements it would
// reopen (also those behind the marker of each cell it would close), whether
// text goes into the current element or before a table, and whether it
// knows of a form. When both parses make the same of it, the next piece
// reads on from its start tags as the whole does from its text. In order:
// a comment, which closes nothing anywhere and ends a run of text; the start
// tag the next piece begins with, where that tag has closed elements; a
// comment and a text; the end tag of each element open, innermost first,
// each with a text after it; and a <form> with a text.
struct ProbeText {
    std::string text;
    std::size_t after_tag;  // where the copied start tag ends in `text`
};

ProbeText probe_text(std::string_view tag, std::span<const std::string_view> open) {
    ProbeText p;
    p.text = "<!---->";
    p.text += tag;
    p.after_tag = p.text.size();
    p.text += "<!---->x";
    auto close = [&](std::string_view name) { p.text.append("</").append(name).append(">x"); };
    if (!tag.empty()) {
        std::size_t e = 1;
        while (e < tag.size() && !is_space(tag[e]) && tag[e] != '/' && tag[e] != '>') ++e;
        const std::string name = lowered(tag.substr(1, e - 1));
        const TagInfo* info = tag_table().find(name);
        if (info == nullptr || (info->flags & kVoid) == 0) close(name);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) close(*it);
    p.text += "<form>x";
    return p;
}

// How the probe's last text stands when the parser knows of no form: in a
// <form> of the probe's own, straight in the body.
constexpr std::string_view kProbeEnd = "html/body/form+/\"\n";

void append_name(std::string& to, const GumboNode& n) {
    const GumboElement& e = n.v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) to += "svg:";
    if (e.tag_namespace == GUMBO_NAMESPACE_MATHML) to += "math:";
    to += e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
}

// What the parser made of a probe starting at `probe`: one line for each of
// its texts and comments after its copied start tag (`after_tag`), in
// document order, with the elements it stands in from <html> down ("+" after
// those the probe made), its kind, and what follows it (a table it was put
// before). Only elements still open after that tag, and the probe's own, are
// looked into; <body> always, as its end is where a "</body>" stood, open or
// not.
std::string probe_signature(const GumboNode& html, std::size_t probe, std::size_t after_tag) {
    std::string sig;
    std::string line = "html/";
    struct At {
        const GumboNode* node;
        unsigned next;
        std::size_t line;
    };
    std::vector<At> stack{{&html, 0, line.size()}};
    while (!stack.empty()) {
        At& at = stack.back();
        const GumboVector& kids = at.node->v.element.children;
        if (at.next == kids.length) {
            stack.pop_back();
            if (!stack.empty()) line.resize(stack.back().line);
            continue;
        }
        const unsigned i = at.next++;
        const auto& c = *static_cast<const GumboNode*>(kids.data[i]);
        const bool made = start_of(c) >= probe;
        if (c.type == GUMBO_NODE_ELEMENT || c.type == GUMBO_NODE_TEMPLATE) {
            const bool body = at.node == &html && c.v.element.tag == GUMBO_TAG_BODY;
            if (!made && !body && c.v.element.end_pos.offset < after_tag) continue;
            line.resize(at.line);
            append_name(line, c);
            line += made ? "+/" : "/";
            stack.push_back({&c, 0, line.size()});
            continue;
        }
        // Where the probe's first comment went shows the state before the
        // copied tag, which may close elements: not part of what is compared.
        if (start_of(c) < after_tag) continue;
        line.resize(at.line);
        sig += line;
        sig += c.type == GUMBO_NODE_COMMENT ? '!' : '"';
        if (i + 1 < kids.length) {
            const auto& next = *static_cast<const GumboNode*>(kids.data[i + 1]);
            sig += '>';
            if (next.type == GUMBO_NODE_ELEMENT || next.type == GUMBO_NODE_TEMPLATE) {
                append_name(sig, next);
            }
            if (start_of(next) >= probe) sig += '+';
        }
        sig += '\n';
    }
    return sig;
}

struct ProbeAt {
    std::size_t start;      // where the probe starts in the piece's text
    std::size_t after_tag;  // where its copied start tag ends
};

// Parses and writes one piece of the body. A piece that starts inside
// elements (`opened_before`) has their bare start tags after its "<body>";
// one that is not last has a probe after its text and leaves the elements
// open there open at its end for the next.
Piece clean_piece(std::string_view input, std::span<const std::string_view> opened_before = {},
                  std::optional<ProbeAt> probe = std::nullopt) {
    Arena arena;
    GumboOptions options = gumbo_default_options();
    options.max_errors = 0;  // not reported: only the tree matters
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::free;
    options.userdata = &arena;
    GumboOutput* parsed = gumbo_parse_with_options(&options, input.data(), input.size());
    Piece piece;
    piece.quirks = parsed->document->v.document.doc_type_quirks_mode;
    const GumboNode* root = parsed->root;
    if (root == nullptr || root->type != GUMBO_NODE_ELEMENT) return piece;
    const GumboNode* body = child_element(*root, GUMBO_TAG_BODY);
    Seams seams;
    if (probe) {
        seams.end = probe->start;
        seams.after_tag = probe->after_tag;
        piece.probed = probe_signature(*root, probe->start, probe->after_tag);
    }
    if (!opened_before.empty()) {
        auto line = body != nullptr ? leading_line(*body, opened_before, seams.end) : std::nullopt;
        if (!line) {
            piece.seams_found = false;
            return piece;
        }
        seams.opened_before = std::move(*line);
    }
    Writer writer(input.size(), std::move(seams));
    // A message's <style> elements often stand in its head.
    if (const GumboNode* head = child_element(*root, GUMBO_TAG_HEAD)) {
        const GumboVector& kids = head->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const auto* c = static_cast<GumboNode*>(kids.data[i]);
            if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_STYLE) {
                writer.children(GumboVector{&kids.data[i], 1, 1});
            }
        }
    }
    if (body != nullptr) writer.children(body->v.element.children);
    piece.out = writer.take();  // the arena takes the tree with it
    piece.open_at_end = writer.open_at_end();
    return piece;
}

// The document type the message starts with, if any: it sets the parser's
// quirks mode, which changes how a table after a paragraph nests.
std::string_view leading_doctype(std::string_view html) {
    std::size_t i = 0;
    while (i < html.size() && is_space(html[i])) ++i;
    if (lowered(html.substr(i, 9)) != "<!doctype") return {};
    const std::size_t gt = html.find('>', i);
    return gt == std::string_view::npos ? std::string_view{} : html.substr(i, gt + 1 - i);
}

// A large body is parsed in pieces on several threads: gumbo alone needs
// about 0.15 s per MB. Pieces are cut only where the pass over the tags sees
// nothing open but simple containers (a wrapper <div>, a list, a table
// between rows), and each after the first is parsed as a body of its own
// ("<body>" also keeps a <frameset> there from replacing it) that starts with
// their bare start tags. Each cut is then checked against the parser itself:
// the piece before leaves just those elements open, its probe comes out as
// the same probe after those start tags alone, the start tags made the line
// of elements the next piece begins with, and the document type set the same
// mode. Where any of that fails, the body is parsed whole.
bool meets(const Piece& before, const Piece& reference, const Cut& cut,
           GumboQuirksModeEnum quirks) {
    return before.open_at_end && std::ranges::equal(*before.open_at_end, cut.open) &&
           before.probed == reference.probed && reference.probed.ends_with(kProbeEnd) &&
           reference.quirks == quirks;
}

}  // namespace

PieceSizes default_piece_sizes() {
    return {std::size_t{1} << 20,
            std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4)};
}

std::string clean_email_html(std::string_view html) { return clean_email_html(html, nullptr); }

std::string clean_email_html(std::string_view html, std::size_t* pieces) {
    return clean_email_html(html, pieces, default_piece_sizes());
}

std::string clean_email_html_whole(std::string_view html) {
    const NestingBound::Result bounded = NestingBound(html, 0).run();
    return clean_piece(bounded.text ? std::string_view(*bounded.text) : html).out;
}

std::size_t parsed_depth(std::string_view html) {
    const NestingBound::Result bounded = NestingBound(html, 0).run();
    const std::string_view input = bounded.text ? std::string_view(*bounded.text) : html;
    Arena arena;
    GumboOptions options = gumbo_default_options();
    options.max_errors = 0;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::free;
    options.userdata = &arena;
    const GumboOutput* parsed = gumbo_parse_with_options(&options, input.data(), input.size());
    std::size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, std::size_t>> stack{{parsed->document, 0}};
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE &&
            n->type != GUMBO_NODE_DOCUMENT) {
            continue;
        }
        deepest = std::max(deepest, depth);
        const GumboVector& kids =
            n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            stack.emplace_back(static_cast<const GumboNode*>(kids.data[i]), depth + 1);
        }
    }
    return deepest;
}

std::string clean_email_html(std::string_view html, std::size_t* pieces, const PieceSizes& sizes) {
    const std::size_t piece =
        sizes.max_pieces > 1 && sizes.min_piece > 0 && html.size() >= 2 * sizes.min_piece
            ? std::max(sizes.min_piece, html.size() / sizes.max_pieces)
            : 0;
    const NestingBound::Result bounded = NestingBound(html, piece).run();
    const std::string_view input = bounded.text ? std::string_view(*bounded.text) : html;
    if (pieces != nullptr) *pieces = 1;
    if (bounded.cuts.empty()) return clean_piece(input).out;

    const std::vector<Cut>& cuts = bounded.cuts;
    const std::string start = std::string(leading_doctype(input)) + "<body>";
    // A piece's text: `head`, the input from `from` up to the cut `to`
    // (none: to the end) and the probe of that cut.
    auto parse = [&input](std::string head, std::span<const std::string_view> open,
                          std::size_t from, const Cut* to) {
        const std::size_t end = to != nullptr ? to->at : input.size();
        if (to == nullptr) {
            head.append(input.substr(from, end - from));
            return clean_piece(head, open);
        }
        const ProbeText probe = probe_text(input.substr(to->at, to->tag), to->open);
        head.reserve(head.size() + (end - from) + probe.text.size());
        head.append(input.substr(from, end - from));
        const ProbeAt at{head.size(), head.size() + probe.after_tag};
        head.append(probe.text);
        return clean_piece(head, open, at);
    };
    struct Next {
        Piece piece;
        Piece reference;  // the probe of its cut after only the start tags
    };
    std::vector<std::future<Next>> rest;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        rest.push_back(std::async(std::launch::async, [&, k] {
            const Cut& cut = cuts[k];
            std::string head = start;
            for (const std::string_view name : cut.open) head.append("<").append(name).append(">");
            const ProbeText probe = probe_text(input.substr(cut.at, cut.tag), cut.open);
            const ProbeAt at{head.size(), head.size() + probe.after_tag};
            Next next;
            next.reference = clean_piece(head + probe.text, cut.open, at);
            next.piece = parse(std::move(head), cut.open, cut.at,
                               k + 1 < cuts.size() ? &cuts[k + 1] : nullptr);
            return next;
        }));
    }
    Piece before = parse({}, {}, 0, &cuts.front());
    const GumboQuirksModeEnum quirks = before.quirks;
    bool joins = true;
    std::string out = std::move(before.out);
    for (std::size_t k = 0; k < rest.size(); ++k) {
        Next next = rest[k].get();
        joins = joins && meets(before, next.reference, cuts[k], quirks) && next.piece.seams_found;
        out += next.piece.out;
        before = std::move(next.piece);
    }
    if (!joins) return clean_piece(input).out;
    if (pieces != nullptr) *pieces = cuts.size() + 1;
    return out;
}

}  // namespace tessarin::components
