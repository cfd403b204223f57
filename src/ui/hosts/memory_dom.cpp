/*
 * Keeps an in-memory element tree in step with batches of DOM operations, answers lookups on it
 * and writes it out as HTML. One map keyed by id owns the nodes, while parent and child links are
 * plain pointers, so a node has to leave its parent's child list before it leaves the map.
 * Operations find their targets through that map and run in batch order. A selector is parsed into
 * one test per element and checked during a document-order walk below the mount point. The HTML
 * writer adds live properties where no attribute of that name stands.
 */
#include "ui/hosts/memory_dom.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "text/html_escape.h"

namespace tessarin::ui {

namespace {

// HTML gives these elements neither children nor an end tag, so serialize() stops after their
// start tag.
constexpr std::array<std::string_view, 13> kVoidElements{
    "area",  "base", "br",   "col",    "embed", "hr", "img",
    "input", "link", "meta", "source", "track", "wbr"};

// The list holds for HTML only: an SVG element that shares one of these names still gets its
// children and end tag written.
bool is_void(const MemNode& n) {
    return !n.svg() &&
           std::find(kVoidElements.begin(), kVoidElements.end(), n.tag()) != kVoidElements.end();
}

// --- selectors ------------------------------------------------------------

struct AttrTest {
    std::string name;
    // Without a value the test asks only for presence, so [disabled] also accepts an attribute
    // whose value is empty.
    std::optional<std::string> value;
};

// The tests for one element; all of them must hold. An empty tag accepts every tag.
struct Compound {
    std::string tag;
    std::vector<std::string> classes;
    std::vector<AttrTest> attrs;  // #id becomes [id="..."]
};

// Returns the compounds from left to right, the last one describing the element sought: "div.py-2
// span" gives {tag div, class py-2} and {tag span}. Syntax outside this subset, such as ">" or
// ",", throws instead of quietly matching nothing.
std::vector<Compound> parse_selector(std::string_view sel) {
    std::vector<Compound> out;
    std::size_t i = 0;
    auto fail = [&] { throw std::invalid_argument(fmt::format("unsupported selector: {}", sel)); };
    // Names allow "-", "_", ":" and "/" (utility classes such as "hover:bg-gray-100");
    // other characters, "." among them ("w-1.5"), need a backslash as in CSS.
    auto ident = [&] {
        std::string name;
        while (i < sel.size()) {
            const char ch = sel[i];
            // The escaped character is taken literally, so w-1\.5 reads as the name "w-1.5" and
            // the dot does not start another class. A backslash at the very end escapes nothing
            // and ends the name.
            if (ch == '\\' && i + 1 < sel.size()) {
                name += sel[i + 1];
                i += 2;
            } else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ||
                       ch == ':' || ch == '/') {
                name += ch;
                ++i;
            } else {
                break;
            }
        }
        if (name.empty()) fail();
        return name;
    };
    while (i < sel.size()) {
        while (i < sel.size() && sel[i] == ' ') ++i;
        if (i >= sel.size()) break;
        Compound c;
        while (i < sel.size() && sel[i] != ' ') {
            char ch = sel[i];
            if (ch == '.') {
                ++i;
                c.classes.push_back(ident());
            } else if (ch == '#') {
                ++i;
                c.attrs.push_back({"id", ident()});
            } else if (ch == '[') {
                ++i;
                std::size_t start = i;
                while (i < sel.size() && sel[i] != '=' && sel[i] != ']') ++i;
                AttrTest t{std::string(sel.substr(start, i - start)), std::nullopt};
                if (i < sel.size() && sel[i] == '=') {
                    ++i;
                    std::string v;
                    // Inside quotes a space or "]" belongs to the value, and there are no escapes:
                    // the next quote of the same kind ends it.
                    if (i < sel.size() && (sel[i] == '"' || sel[i] == '\'')) {
                        char q = sel[i++];
                        while (i < sel.size() && sel[i] != q) v += sel[i++];
                        if (i >= sel.size()) fail();
                        ++i;
                    } else {
                        while (i < sel.size() && sel[i] != ']') v += sel[i++];
                    }
                    t.value = std::move(v);
                }
                if (i >= sel.size() || sel[i] != ']') fail();
                ++i;
                // A tag name may only open a compound, so once a class, id or attribute test has
                // been read, a bare name no longer reaches the branch below and fails.
                c.attrs.push_back(std::move(t));
            } else if (c.tag.empty() && c.classes.empty() && c.attrs.empty()) {
                c.tag = ident();
            } else {
                fail();
            }
        }
        out.push_back(std::move(c));
    }
    // A selector that is empty or only spaces is refused, which also lets matches() call back() on
    // the list.
    if (out.empty()) fail();
    return out;
}

bool matches(const MemNode& n, const Compound& c) {
    if (n.kind() != MemNode::Kind::Element) return false;
    if (!c.tag.empty() && n.tag() != c.tag) return false;
    for (const auto& cl : c.classes) {
        if (!n.has_class(cl)) return false;
    }
    for (const auto& t : c.attrs) {
        auto v = n.attr(t.name);
        if (!v || (t.value && *v != *t.value)) return false;
    }
    return true;
}

// Tests the element itself against the last compound, then climbs and ticks off the others from
// right to left. Taking the nearest fitting ancestor each time is enough, because with plain
// descendant steps it leaves the most ancestors for the rest. For "div p span" a span inside p
// inside div takes k from 2 to 0. The scope element itself is not tested.
bool matches(const MemNode& n, const std::vector<Compound>& sel, const MemNode& scope) {
    if (!matches(n, sel.back())) return false;
    std::size_t k = sel.size() - 1;
    for (const MemNode* a = n.parent(); k > 0 && a != nullptr && a != &scope; a = a->parent()) {
        if (matches(*a, sel[k - 1])) --k;
    }
    return k == 0;
}

// Visits parents before their children and siblings in order, and leaves out n itself. The
// callback must not change the child lists being walked.
template <class F>
void walk(const MemNode& n, F&& f) {
    for (MemNode* c : n.children()) {
        f(*c);
        walk(*c, f);
    }
}

// Strict: a node does not count as its own ancestor, so callers that care about that case compare
// separately.
bool is_ancestor(const MemNode* a, const MemNode* n) {
    for (const MemNode* p = n->parent(); p != nullptr; p = p->parent()) {
        if (p == a) return true;
    }
    return false;
}

// Null both when the property is missing and when it holds something other than a string.
const std::string* string_prop(const MemNode& n, std::string_view name) {
    const Prop* p = n.property(name);
    if (p == nullptr) return nullptr;
    return std::get_if<std::string>(&p->value);
}

void write_attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escape_attr(value);
    out += '"';
}

// Writes an element's start tag, with live properties written as what a
// freshly parsed page shows.
void write_start_tag(const MemNode& n, std::string& out, const std::string* value,
                     const std::string* select_value) {
    out += '<';
    out += n.tag();
    for (const auto& a : n.attrs()) write_attr(out, a.name, a.value);
    // A textarea shows its value as text and a select through the chosen option, so neither gets a
    // value attribute here; serialize() handles both. An attribute already written wins, since the
    // same name twice in one tag would be a parse error.
    if (value != nullptr && n.tag() != "textarea" && n.tag() != "select" && !n.has_attr("value")) {
        write_attr(out, "value", *value);
    }
    if (const Prop* c = n.property("checked"); c != nullptr && std::get_if<bool>(&c->value) &&
                                               std::get<bool>(c->value) && !n.has_attr("checked")) {
        out += " checked=\"\"";
    }
    // An option without a value attribute is compared by its text, as HTML defines an option's
    // value. With a select value of "b", <option>b</option> and <option value="b">B</option> are
    // both marked.
    if (n.tag() == "option" && select_value != nullptr && !n.has_attr("selected") &&
        n.attr("value").value_or(n.text()) == *select_value) {
        out += " selected=\"\"";
    }
    out += '>';
}

// Writes `start` (or only its children) as HTML. The walk keeps its own
// stack, so no tree is too deep for it. With `shadow_roots`, an element
// marked data-tessarin-shadow holds its children in a declarative shadow
// root, as the window's bridge puts them in one: styles inside stay inside.
void serialize(const MemNode& start, std::string& out, bool children_only, bool shadow_roots) {
    // One open element: its start tag is out, and next is the index of the child to write when the
    // walk comes back to it.
    struct Frame {
        const MemNode* node;
        std::size_t next;
        const std::string* select_value;  // what the children's <option>s compare with
        bool close;                       // write the end tag
        bool shadow;                      // close a shadow root first
    };
    std::vector<Frame> stack;
    // Writes a node's opening part. Text, raw HTML, void elements and a textarea with a value are
    // finished here; other elements push a frame, and the loop below writes their children and end
    // tag.
    auto enter = [&](const MemNode& n, const std::string* select_value) {
        switch (n.kind()) {
            case MemNode::Kind::Text:
                out += escape_text(n.text());
                return;
            case MemNode::Kind::Raw:
                // Raw HTML goes out unescaped, exactly as the component gave it.
                out += n.raw_html();
                return;
            case MemNode::Kind::Element:
                break;
        }
        const std::string* value = string_prop(n, "value");
        write_start_tag(n, out, value, select_value);
        if (is_void(n)) return;
        // The live value stands in for the textarea's children, which are not written as well;
        // otherwise the field would show both.
        if (n.tag() == "textarea" && value != nullptr) {
            out += escape_text(*value);
            out += "</textarea>";
            return;
        }
        // A select hands its value to its children and an optgroup passes it on, so options in a
        // group are still compared. Under other elements it drops to null and no option gets
        // marked.
        const std::string* inner = n.tag() == "select"     ? value
                                   : n.tag() == "optgroup" ? select_value
                                                           : nullptr;
        const bool shadow = shadow_roots && n.has_attr("data-tessarin-shadow");
        if (shadow) out += "<template shadowrootmode=\"open\">";
        stack.push_back({&n, 0, inner, true, shadow});
    };
    // The start node gets a frame with close off, so its children are written without its own tags
    // around them.
    if (children_only) {
        stack.push_back({&start, 0, nullptr, false, false});
    } else {
        enter(start, nullptr);
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->children().size()) {
            const MemNode* child = f.node->children()[f.next++];
            enter(*child, f.select_value);  // may grow the stack: `f` is not used after
            continue;
        }
        // The children are done. The template was opened inside the element, so it has to close
        // before the element's end tag.
        if (f.shadow) out += "</template>";
        if (f.close) {
            out += "</";
            out += f.node->tag();
            out += '>';
        }
        stack.pop_back();
    }
}

}  // namespace

// --- escaping -------------------------------------------------------------

std::string escape_text(std::string_view text) {
    return text::escape_html(text, text::HtmlContext::content);
}

std::string escape_attr(std::string_view value) {
    return text::escape_html(value, text::HtmlContext::attribute);
}

// --- MemNode --------------------------------------------------------------

std::optional<std::string> MemNode::attr(std::string_view name) const {
    for (const auto& a : attrs_) {
        if (a.name == name) return a.value;
    }
    return std::nullopt;
}

// Compares whole tokens split at HTML whitespace: "btn" is found in "btn primary" but not in
// "btn-lg".
bool MemNode::has_class(std::string_view cls) const {
    auto v = attr("class");
    if (!v) return false;
    std::string_view s = *v;
    while (!s.empty()) {
        auto start = s.find_first_not_of(" \t\n\f\r");
        if (start == std::string_view::npos) break;
        s.remove_prefix(start);
        auto end = s.find_first_of(" \t\n\f\r");
        if (s.substr(0, end) == cls) return true;
        if (end == std::string_view::npos) break;
        s.remove_prefix(end);
    }
    return false;
}

const Prop* MemNode::property(std::string_view name) const {
    for (const auto& p : props_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::string MemNode::value() const {
    if (const std::string* v = string_prop(*this, "value")) return *v;
    return attr("value").value_or("");
}

// A boolean property decides even when it is false, so a box the user has unticked reads as
// unchecked although its attribute remains. Without one, the mere presence of the attribute
// counts.
bool MemNode::checked() const {
    if (const Prop* p = property("checked")) {
        if (const bool* b = std::get_if<bool>(&p->value)) return *b;
    }
    return has_attr("checked");
}

const ListenerDecl* MemNode::listener(EventType type) const {
    for (const auto& l : listeners_) {
        if (l.type == type) return &l;
    }
    return nullptr;
}

std::string MemNode::text() const {
    if (kind_ != Kind::Element) return text_;
    std::string out;
    for (const MemNode* c : children_) out += c->text();
    return out;
}

std::string MemNode::outer_html() const {
    std::string out;
    serialize(*this, out, false, false);
    return out;
}

std::string MemNode::inner_html() const {
    std::string out;
    serialize(*this, out, true, false);
    return out;
}

std::string MemNode::page_html() const {
    std::string out;
    serialize(*this, out, false, true);
    return out;
}

// --- MemoryDom ------------------------------------------------------------

MemoryDom::MemoryDom() {
    // The mount point and the head exist from the start under fixed ids, so that operations can
    // name them as parents before any Create has run. The plain pointers stay good when the map
    // grows, since only the owning pointers move.
    auto mount = std::make_unique<MemNode>();
    mount->tag_ = "div";
    mount->id_ = kMountId;
    mount->attrs_.push_back({"id", "main"});
    mount_ = mount.get();
    nodes_.emplace(kMountId, std::move(mount));
    auto head = std::make_unique<MemNode>();
    head->tag_ = "head";
    head->id_ = kHeadId;
    head_ = head.get();
    nodes_.emplace(kHeadId, std::move(head));
}

MemNode* MemoryDom::find(std::uint32_t id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

// Builds a node and its whole subtree and enters each in the map. The top node gets its parent
// pointer here, but the caller still has to insert() it into the parent's child list.
MemNode* MemoryDom::create(const Subtrees::Node& t, MemNode* parent) {
    if (nodes_.count(t.id()) != 0) {
        throw std::logic_error(fmt::format("node {} created twice", t.id()));
    }
    auto n = std::make_unique<MemNode>();
    MemNode* raw = n.get();
    raw->kind_ = t.kind();
    raw->id_ = t.id();
    raw->svg_ = t.svg();
    if (t.kind() == Subtrees::Kind::Element) {
        raw->tag_ = t.tag();
    } else {
        raw->text_ = t.text();
    }
    for (std::size_t k = 0; k < t.attr_count(); ++k) {
        raw->attrs_.push_back({std::string(t.attr_name(k)), std::string(t.attr_value(k))});
    }
    raw->props_.assign(t.props().begin(), t.props().end());
    raw->listeners_.assign(t.listeners().begin(), t.listeners().end());
    raw->parent_ = parent;
    // Registered before the children are built, so an id repeated further down the same subtree is
    // caught too.
    nodes_.emplace(t.id(), std::move(n));
    for (const auto c : t.children()) raw->children_.push_back(create(c, raw));
    return raw;
}

// Places a node that is in no child list yet. A before of 0 appends; otherwise it goes in front of
// that sibling: 5 before 3 in [2, 3] gives [2, 5, 3].
void MemoryDom::insert(MemNode* parent, MemNode* node, std::uint32_t before) {
    node->parent_ = parent;
    if (before == 0) {
        parent->children_.push_back(node);
        return;
    }
    auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                           [&](MemNode* c) { return c->id_ == before; });
    if (it == parent->children_.end()) {
        throw std::logic_error(fmt::format("node {} is not a child of {}", before, parent->id_));
    }
    parent->children_.insert(it, node);
}

void MemoryDom::detach(MemNode* node) {
    if (node->parent_ != nullptr) std::erase(node->parent_->children_, node);
    node->parent_ = nullptr;
}

// Destroys a subtree, children first, because erasing the node also destroys the child list being
// read. The node must be detached beforehand, or its parent would keep a pointer to freed memory.
void MemoryDom::forget(MemNode* node) {
    for (MemNode* c : node->children_) forget(c);
    nodes_.erase(node->id_);
}

// Runs the operations in order. If one throws, those before it stay applied. Operation types
// without a branch below change nothing here.
void MemoryDom::apply(const Batch& batch) {
    auto need = [this](std::uint32_t id) {
        MemNode* n = find(id);
        if (n == nullptr) throw std::logic_error(fmt::format("unknown node {}", id));
        return n;
    };
    for (const Op& o : batch) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, op::Create>) {
                    MemNode* parent = need(v.parent);
                    // Each root goes in front of the same sibling, which keeps their order: roots
                    // 5 and 6 before 3 in [2, 3] give [2, 5, 6, 3].
                    for (const auto t : v.nodes.roots()) {
                        insert(parent, create(t, parent), v.before);
                    }
                } else if constexpr (std::is_same_v<V, op::Move>) {
                    MemNode* n = need(v.id);
                    MemNode* parent = need(v.parent);
                    // Checked before detaching, so a refused move leaves the tree as it was.
                    // Without it the subtree would become a cycle cut off from the mount point.
                    if (parent == n || is_ancestor(n, parent))
                        throw std::logic_error("node moved into itself");
                    detach(n);
                    insert(parent, n, v.before);
                } else if constexpr (std::is_same_v<V, op::Remove>) {
                    MemNode* n = need(v.id);
                    detach(n);
                    forget(n);
                } else if constexpr (std::is_same_v<V, op::SetAttr>) {
                    MemNode* n = need(v.id);
                    // An existing attribute is overwritten in place, which keeps the written
                    // attribute order stable. The return leaves only this visitor; the batch goes
                    // on.
                    for (auto& a : n->attrs_) {
                        if (a.name == v.name) {
                            a.value = v.value;
                            return;
                        }
                    }
                    n->attrs_.push_back({v.name, v.value});
                } else if constexpr (std::is_same_v<V, op::RemoveAttr>) {
                    std::erase_if(need(v.id)->attrs_,
                                  [&](const Attr& a) { return a.name == v.name; });
                } else if constexpr (std::is_same_v<V, op::SetText>) {
                    need(v.id)->text_ = v.text;
                } else if constexpr (std::is_same_v<V, op::SetProp>) {
                    MemNode& n = *need(v.id);
                    // Skips a write made before the layer had heard the field's latest report, so
                    // it cannot undo newer input. With reported_ at 5, a write with seen 4 is
                    // dropped and one with seen 5 is applied.
                    if (n.reported_ <= v.seen) set_live_property(n, v.prop);
                } else if constexpr (std::is_same_v<V, op::Listen>) {
                    // Replaces the whole list, so listeners missing from the new one are gone.
                    need(v.id)->listeners_ = v.listeners;
                }
            },
            o);
    }
}

// Replaces the property of that name or adds it, so a name is not entered twice. Attributes and
// the report number stay untouched.
void MemoryDom::set_live_property(MemNode& node, Prop prop) {
    for (auto& p : node.props_) {
        if (p.name == prop.name) {
            p.value = std::move(prop.value);
            return;
        }
    }
    node.props_.push_back(std::move(prop));
}

// The mount point is the scope, so it is neither returned nor usable as an ancestor in the
// selector; nodes under the head are not searched.
std::vector<MemNode*> MemoryDom::query_all(std::string_view selector) const {
    const auto sel = parse_selector(selector);
    std::vector<MemNode*> out;
    walk(*mount_, [&](MemNode& n) {
        if (matches(n, sel, *mount_)) out.push_back(&n);
    });
    return out;
}

MemNode* MemoryDom::query(std::string_view selector) const {
    auto all = query_all(selector);
    return all.empty() ? nullptr : all.front();
}

// The walk meets outer elements first, and a found match gives way only to a match inside it. The
// result is therefore the innermost element along the first matching branch: with two separate
// <p>Hi</p>, the first one wins. An exact match is preferred even if a partial one came earlier.
MemNode* MemoryDom::find_text(std::string_view text) const {
    MemNode* exact = nullptr;
    MemNode* partial = nullptr;
    walk(*mount_, [&](MemNode& n) {
        if (n.kind() != MemNode::Kind::Element) return;
        const std::string t = n.text();
        if (t == text && (exact == nullptr || is_ancestor(exact, &n))) exact = &n;
        if (t.find(text) != std::string::npos && (partial == nullptr || is_ancestor(partial, &n))) {
            partial = &n;
        }
    });
    return exact != nullptr ? exact : partial;
}

}  // namespace tessarin::ui
