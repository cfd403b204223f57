#include "components/html_clean.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "ui/memory_dom.h"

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

class Writer {
public:
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    void children(const GumboVector& nodes) {
        for (unsigned i = 0; i < nodes.length; ++i) node(*static_cast<GumboNode*>(nodes.data[i]));
    }

    void node(const GumboNode& n) {
        switch (n.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                out_ += ui::escape_text(n.v.text.text);
                return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(n);
                return;
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT:
                return;
        }
    }

    std::string take() { return std::move(out_); }

private:
    static std::string_view tag_name(const GumboElement& e) {
        if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
        // An unknown tag keeps its original spelling; it is unwrapped anyway.
        return {};
    }

    void element(const GumboNode& n) {
        const GumboElement& e = n.v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return;  // <svg>, <math> and below
        std::string name(tag_name(e));
        if (n.type == GUMBO_NODE_TEMPLATE || listed(kDroppedElements, name)) return;
        if (!listed(kAllowedElements, name)) {
            children(e.children);
            return;
        }
        if (name == "style") {
            style(e);
            return;
        }
        out_ += '<';
        out_ += name;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            attribute(name, *static_cast<GumboAttribute*>(e.attributes.data[i]));
        }
        out_ += '>';
        if (e.tag == GUMBO_TAG_BR || e.tag == GUMBO_TAG_HR || e.tag == GUMBO_TAG_IMG ||
            e.tag == GUMBO_TAG_COL || e.tag == GUMBO_TAG_WBR) {
            return;  // void elements have no children and no end tag
        }
        // Inside <pre> a leading line break is eaten by the parser: write
        // one back so the text keeps its first empty line.
        if (e.tag == GUMBO_TAG_PRE) out_ += '\n';
        children(e.children);
        out_ += "</";
        out_ += name;
        out_ += '>';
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
        out_ += ui::escape_attr(value);
        out_ += '"';
    }

    std::string out_;
};

const GumboNode* child_element(const GumboNode& parent, GumboTag tag) {
    const GumboVector& kids = parent.v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto* c = static_cast<GumboNode*>(kids.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == tag) return c;
    }
    return nullptr;
}

}  // namespace

std::string clean_email_html(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // not reported: only the tree matters
    GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
    Writer writer(html.size());
    if (const GumboNode* root = parsed->root; root != nullptr && root->type == GUMBO_NODE_ELEMENT) {
        // A message's <style> elements often stand in its head.
        if (const GumboNode* head = child_element(*root, GUMBO_TAG_HEAD)) {
            const GumboVector& kids = head->v.element.children;
            for (unsigned i = 0; i < kids.length; ++i) {
                const auto* c = static_cast<GumboNode*>(kids.data[i]);
                if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_STYLE) {
                    writer.node(*c);
                }
            }
        }
        if (const GumboNode* body = child_element(*root, GUMBO_TAG_BODY)) {
            writer.children(body->v.element.children);
        }
    }
    gumbo_destroy_output(&options, parsed);
    return writer.take();
}

}  // namespace tessarin::components
