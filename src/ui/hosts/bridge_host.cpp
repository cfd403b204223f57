#include "ui/hosts/bridge_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "log/log.h"
#include "ui/engine/errors.h"
#include "ui/hosts/memory_dom.h"
#include "ui/hosts/wire.h"

namespace tessarin::ui {

namespace {

using nlohmann::json;

// The length of the well-formed UTF-8 sequence at p, or 0.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// The wire form is written straight into one string, without a JSON tree
// in between: a first batch of ten thousand rows is megabytes. Object keys
// go in sorted order, as a JSON library would write them.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void raw(std::string_view s) { out_ += s; }
    void ch(char c) { out_ += c; }
    void number(std::uint64_t n) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr);
    }
    void integer(int n) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr);
    }
    void boolean(bool b) { out_ += b ? "true" : "false"; }

    // A JSON string. Mail can carry bytes that are not UTF-8: each byte of a
    // broken sequence becomes U+FFFD, so that the page can read the rest.
    void string(std::string_view s) {
        out_ += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                switch (c) {
                    case '"':
                        out_ += "\\\"";
                        break;
                    case '\\':
                        out_ += "\\\\";
                        break;
                    case '\b':
                        out_ += "\\b";
                        break;
                    case '\f':
                        out_ += "\\f";
                        break;
                    case '\n':
                        out_ += "\\n";
                        break;
                    case '\r':
                        out_ += "\\r";
                        break;
                    case '\t':
                        out_ += "\\t";
                        break;
                    default:
                        if (c < 0x20) {
                            static constexpr char kHex[] = "0123456789abcdef";
                            out_ += "\\u00";
                            out_ += kHex[c >> 4];
                            out_ += kHex[c & 0xF];
                        } else {
                            out_ += static_cast<char>(c);
                        }
                }
                ++i;
                continue;
            }
            const std::size_t len = utf8_length(p + i, n - i);
            if (len == 0) {
                out_ += "\xEF\xBF\xBD";
                ++i;
            } else {
                out_.append(reinterpret_cast<const char*>(p + i), len);
                i += len;
            }
        }
        out_ += '"';
    }

private:
    std::string& out_;
};

void write_prop_value(Writer& w, const Prop& p) {
    if (const bool* b = std::get_if<bool>(&p.value)) {
        w.boolean(*b);
    } else {
        w.string(std::get<std::string>(p.value));
    }
}

void write_listeners(Writer& w, std::span<const ListenerDecl> decls) {
    // One entry per type (repeated types merge), in name order.
    struct Entry {
        std::string_view name;
        bool pd = false;
        bool sp = false;
        bool co = false;
        std::vector<const KeyMatch*> keys;
    };
    std::vector<Entry> entries;
    for (const auto& d : decls) {
        const std::string_view name = event_name(d.type);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.name == name; });
        if (it == entries.end()) {
            entries.push_back({name});
            it = entries.end() - 1;
        }
        it->pd = it->pd || d.options.prevent_default;
        it->sp = it->sp || d.options.stop_propagation;
        it->co = it->co || d.options.coalesce;
        for (const auto& k : d.options.prevent_keys) it->keys.push_back(&k);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    w.ch('{');
    bool first = true;
    for (const auto& e : entries) {
        if (!first) w.ch(',');
        first = false;
        w.string(e.name);
        w.ch(':');
        w.ch('{');
        if (e.co) w.raw("\"co\":true,");
        if (!e.keys.empty()) {
            w.raw("\"k\":[");
            for (std::size_t i = 0; i < e.keys.size(); ++i) {
                const KeyMatch& k = *e.keys[i];
                if (i != 0) w.ch(',');
                w.ch('{');
                auto flag = [&](const char* key, const std::optional<bool>& v) {
                    if (!v) return;
                    w.ch('"');
                    w.raw(key);
                    w.raw("\":");
                    w.boolean(*v);
                    w.ch(',');
                };
                flag("alt", k.alt);
                flag("ctrl", k.ctrl);
                w.raw("\"key\":");
                w.string(k.key);
                if (k.meta || k.shift) w.ch(',');
                if (k.meta) {
                    w.raw("\"meta\":");
                    w.boolean(*k.meta);
                    if (k.shift) w.ch(',');
                }
                if (k.shift) {
                    w.raw("\"shift\":");
                    w.boolean(*k.shift);
                }
                w.ch('}');
            }
            w.raw("],");
        }
        w.raw("\"pd\":");
        w.boolean(e.pd);
        w.raw(",\"sp\":");
        w.boolean(e.sp);
        w.ch('}');
    }
    w.ch('}');
}

// Created subtrees cross flat (see bridge_host.h): one array of numbers
// for their structure, read in order, and the strings apart, each distinct
// one once, so that the tags, names and classes of ten thousand alike rows
// cross once and the page parses no object per node.
class FlatTrees {
public:
    explicit FlatTrees(const Subtrees& trees) {
        index_.reserve(trees.node_count() * 2);
        code_.reserve(trees.node_count() * 8);
        for (const auto t : trees.roots()) node(t);
    }

    // Writes ",[strings],[code]" and, when there are any, ",[listeners]".
    void finish(Writer& w) const {
        w.raw(",[");
        w.raw(strings_);
        w.raw("],[");
        w.raw(code_);
        w.ch(']');
        if (listener_count_ != 0) {
            w.raw(",[");
            w.raw(listeners_);
            w.ch(']');
        }
    }

private:
    void num(std::uint64_t n) {
        if (!code_.empty()) code_ += ',';
        cw_.number(n);
    }

    // 0 for a string that crosses now, as the next of the list; k for the
    // kth of the list, counted from 1.
    std::uint64_t ref(std::string_view s) {
        const auto [it, added] = index_.try_emplace(s, static_cast<std::uint32_t>(index_.size()));
        if (!added) return std::uint64_t{it->second} + 1;
        if (it->second != 0) strings_ += ',';
        sw_.string(s);
        return 0;
    }

    void header(const Subtrees::Node& t, std::uint64_t flags) {
        const std::uint64_t r = ref(t.kind() == Subtrees::Kind::Element ? t.tag() : t.text());
        const std::uint32_t id = t.id();
        const bool next = id == last_id_ + 1;
        last_id_ = id;
        num(r << wire::kNodeFlagBits | flags | (next ? 0 : wire::kNodeId));
        if (!next) num(id);
    }

    void node(const Subtrees::Node& t) {
        switch (t.kind()) {
            case Subtrees::Kind::Text:
                header(t, wire::kNodeText);
                return;
            case Subtrees::Kind::Raw:
                header(t, wire::kNodeRaw);
                return;
            case Subtrees::Kind::Element:
                break;
        }
        const auto props = t.props();
        const auto listeners = t.listeners();
        const bool extras = !props.empty() || !listeners.empty();
        header(t, (t.svg() ? wire::kNodeSvg : 0) | (extras ? wire::kNodeExtras : 0));
        const std::size_t attrs = t.attr_count();
        num(attrs);
        for (std::size_t i = 0; i < attrs; ++i) {
            num(ref(t.attr_name(i)));
            num(ref(t.attr_value(i)));
        }
        std::size_t count = 0;
        for ([[maybe_unused]] const auto c : t.children()) ++count;
        num(count);
        for (const auto c : t.children()) node(c);
        if (!extras) return;
        num(props.size());
        for (const auto& p : props) {
            num(ref(p.name));
            if (const bool* b = std::get_if<bool>(&p.value)) {
                code_ += ',';
                cw_.integer(*b ? wire::kPropTrue : wire::kPropFalse);
            } else {
                num(ref(std::get<std::string>(p.value)));
            }
        }
        num(listeners.empty() ? 0 : listener_ref(listeners));
    }

    // Alike declarations cross once: k for the kth of the list, from 1.
    std::uint64_t listener_ref(std::span<const ListenerDecl> decls) {
        scratch_.clear();
        Writer sw(scratch_);
        write_listeners(sw, decls);
        const auto [it, added] = listener_index_.try_emplace(scratch_, listener_count_ + 1);
        if (added) {
            if (listener_count_ != 0) listeners_ += ',';
            listeners_ += scratch_;
            ++listener_count_;
        }
        return it->second;
    }

    std::string strings_;
    Writer sw_{strings_};
    std::string code_;
    Writer cw_{code_};
    std::string listeners_;
    std::string scratch_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::unordered_map<std::string, std::uint32_t> listener_index_;
    std::uint32_t listener_count_ = 0;
    std::uint32_t last_id_ = 0;
};

void write_op(Writer& w, const Op& o) {
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            auto head = [&](const char* code) {
                w.raw("[\"");
                w.raw(code);
                w.ch('"');
            };
            auto num = [&](std::uint64_t n) {
                w.ch(',');
                w.number(n);
            };
            auto str = [&](std::string_view s) {
                w.ch(',');
                w.string(s);
            };
            if constexpr (std::is_same_v<V, op::Create>) {
                head(wire::kOpCreate);
                num(v.parent);
                num(v.before);
                FlatTrees(v.nodes).finish(w);
            } else if constexpr (std::is_same_v<V, op::Move>) {
                head(wire::kOpMove);
                num(v.parent);
                num(v.before);
                num(v.id);
            } else if constexpr (std::is_same_v<V, op::Remove>) {
                head(wire::kOpRemove);
                num(v.id);
            } else if constexpr (std::is_same_v<V, op::SetAttr>) {
                head(wire::kOpSetAttr);
                num(v.id);
                str(v.name);
                str(v.value);
            } else if constexpr (std::is_same_v<V, op::RemoveAttr>) {
                head(wire::kOpRemoveAttr);
                num(v.id);
                str(v.name);
            } else if constexpr (std::is_same_v<V, op::SetText>) {
                head(wire::kOpSetText);
                num(v.id);
                str(v.text);
            } else if constexpr (std::is_same_v<V, op::SetProp>) {
                head(wire::kOpSetProp);
                num(v.id);
                str(v.prop.name);
                w.ch(',');
                write_prop_value(w, v.prop);
                num(v.seen);
            } else if constexpr (std::is_same_v<V, op::Listen>) {
                head(wire::kOpListen);
                num(v.id);
                w.ch(',');
                write_listeners(w, v.listeners);
            } else if constexpr (std::is_same_v<V, op::Script>) {
                if (v.eval_id == 0) {
                    head(wire::kOpScript);
                } else {
                    head(wire::kOpEval);
                    num(v.eval_id);
                }
                str(v.js);
            } else if constexpr (std::is_same_v<V, op::RectQuery>) {
                head(wire::kOpRectQuery);
                num(v.query_id);
                num(v.id);
            } else if constexpr (std::is_same_v<V, op::ScrollQuery>) {
                head(wire::kOpScrollQuery);
                num(v.query_id);
                num(v.id);
            } else {
                static_assert(std::is_same_v<V, op::ElementAction>);
                switch (v.kind) {
                    case op::ElementAction::Kind::Focus:
                        head(wire::kOpFocus);
                        break;
                    case op::ElementAction::Kind::Blur:
                        head(wire::kOpBlur);
                        break;
                    case op::ElementAction::Kind::ScrollIntoView:
                        head(wire::kOpScrollIntoView);
                        break;
                    case op::ElementAction::Kind::SetScrollTop:
                        head(wire::kOpSetScrollTop);
                        break;
                }
                num(v.id);
                if (v.kind == op::ElementAction::Kind::SetScrollTop) {
                    // JSON has no NaN or infinity; such a target means the top.
                    const double top = std::isfinite(v.value) ? v.value : 0.0;
                    char buf[32];
                    const auto res = std::to_chars(buf, buf + sizeof buf, top);
                    w.ch(',');
                    w.raw(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
                }
            }
            w.ch(']');
        },
        o);
}

// Readers that tolerate a missing or mistyped field: the page is ours, but a
// bad message must not take the interface down.
double number(const json& m, const char* key, double fallback) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number()) return fallback;
    return it->get<double>();
}
bool boolean(const json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_boolean() && it->get<bool>();
}
std::string text(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return {};
    return it->get<std::string>();
}
std::int64_t micros(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

std::uint64_t id_of(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

// The fields of an event message, each once: its key on the wire and where
// it goes. A missing or mistyped field leaves the default (NaN for a
// position the page could not tell).
struct NumberField {
    const char* key;
    double Event::*member;
    double fallback;
};
struct TextField {
    const char* key;
    std::string Event::*member;
};
struct FlagField {
    const char* key;
    bool Event::*member;
};
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
constexpr NumberField kNumberFields[] = {
    {"x", &Event::client_x, kUnknown}, {"y", &Event::client_y, kUnknown},
    {"st", &Event::scroll_top, 0},     {"sl", &Event::scroll_left, 0},
    {"sh", &Event::scroll_height, 0},  {"ch", &Event::client_height, 0},
    {"dx", &Event::delta_x, 0},        {"dy", &Event::delta_y, 0},
};
constexpr TextField kTextFields[] = {{"key", &Event::key},
                                     {"value", &Event::value},
                                     {"text", &Event::text},
                                     {"tag", &Event::target_tag}};
constexpr FlagField kFlagFields[] = {{"ctrl", &Event::ctrl},
                                     {"shift", &Event::shift},
                                     {"alt", &Event::alt},
                                     {"meta", &Event::meta},
                                     {"checked", &Event::checked}};

void read_event_fields(const json& m, Event& e) {
    for (const auto& f : kNumberFields) e.*f.member = number(m, f.key, f.fallback);
    for (const auto& f : kTextFields) e.*f.member = text(m, f.key);
    for (const auto& f : kFlagFields) e.*f.member = boolean(m, f.key);
    e.button = static_cast<int>(number(m, "button", 0));
}

// A reply to a question the page was asked ("eval", "rect", "scroll"): its
// id, and either "ok" with the answer or the page's "error".
template <class R, class Resolve, class Answer>
void take_reply(const json& m, Resolve&& resolve, Answer&& answer) {
    const std::uint64_t id = id_of(m, "id");
    if (boolean(m, "ok")) {
        resolve(id, R(answer()));
    } else {
        resolve(id, R(std::unexpected(text(m, "error"))));
    }
}

}  // namespace

std::string BridgeHost::encode(const Batch& batch) {
    std::string out;
    out.reserve(256);
    Writer w(out);
    w.raw("{\"ops\":[");
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i != 0) w.ch(',');
        write_op(w, batch[i]);
    }
    w.raw("]}");
    return out;
}

BridgeHost::BridgeHost(async::Executor& executor, Transport transport, std::string start_path)
    : transport_(std::move(transport)),
      root_(std::make_unique<Root>(
          executor, [this](Batch b) { deliver(std::move(b)); },
          RootOptions{std::move(start_path)})) {}

BridgeHost::~BridgeHost() { root_.reset(); }

void BridgeHost::mount_node(Node root) { root_->mount_node(std::move(root)); }

void BridgeHost::deliver(Batch batch) {
    if (ready_) {
        transport_(encode(batch));
    } else if (held_.empty()) {
        held_ = std::move(batch);
    } else {
        held_.insert(held_.end(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
    }
}

namespace {

// Whether the HTML parser reads `s` back unchanged: it turns carriage
// returns into line feeds, drops NUL and replaces broken UTF-8 otherwise
// than the wire form does.
bool parses_back(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        if (p[i] == '\r' || p[i] == '\0') return false;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_length(p + i, s.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Copies `n` into `out`; false where the page's HTML parser would not give
// back exactly this node from its markup, or where the markup would differ
// from what the bridge builds (properties the serializer writes as
// attributes, raw HTML, shadow roots, scripts). The bridge checks the tags
// and texts again as it adopts them; the attributes it takes as parsed.
bool copy_for_markup(const MemNode& n, Subtrees& out) {
    switch (n.kind()) {
        case Subtrees::Kind::Raw:
            return false;
        case Subtrees::Kind::Text:
            if (!parses_back(n.raw_html())) return false;
            out.text(n.id(), n.raw_html());
            return true;
        case Subtrees::Kind::Element:
            break;
    }
    const std::string& tag = n.tag();
    if (!n.props().empty() || tag == "script" || tag == "select" || tag == "textarea" ||
        tag == "option" || tag == "optgroup" || n.has_attr("data-tessarin-shadow")) {
        return false;
    }
    out.open(n.id(), tag, n.svg());
    const auto& attrs = n.attrs();
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        // The parser keeps the first of two alike names, the bridge the last.
        for (std::size_t k = 0; k < i; ++k) {
            if (attrs[k].name == attrs[i].name) return false;
        }
        if (!parses_back(attrs[i].value)) return false;
        out.attr(attrs[i].name, attrs[i].value);
    }
    for (const auto& l : n.listeners()) out.listener(l);
    for (const MemNode* c : n.children()) {
        if (!copy_for_markup(*c, out)) return false;
    }
    out.close();
    return true;
}

// The held batches as the tree they draw, for the page to carry as markup:
// one creation of the mount point's children, which the bridge adopts from
// the parsed page, then the held questions. None when the batches hold
// anything that must run in their order between the changes (scripts,
// focus, scrolling) or the tree cannot cross as markup.
std::optional<std::pair<std::string, Batch>> as_markup(const Batch& held) {
    Batch questions;
    for (const Op& o : held) {
        if (std::holds_alternative<op::RectQuery>(o) ||
            std::holds_alternative<op::ScrollQuery>(o)) {
            questions.push_back(o);
        } else if (!std::holds_alternative<op::Create>(o) && !std::holds_alternative<op::Move>(o) &&
                   !std::holds_alternative<op::Remove>(o) &&
                   !std::holds_alternative<op::SetAttr>(o) &&
                   !std::holds_alternative<op::RemoveAttr>(o) &&
                   !std::holds_alternative<op::SetText>(o) &&
                   !std::holds_alternative<op::Listen>(o)) {
            return std::nullopt;
        }
    }
    MemoryDom dom;
    try {
        dom.apply(held);
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
    const MemNode& mount = dom.mount();
    if (mount.children().empty() || !dom.head().children().empty() || !mount.listeners().empty() ||
        mount.attrs().size() != 1) {
        return std::nullopt;
    }
    op::Create create{.parent = kMountId, .before = 0, .nodes = {}};
    for (const MemNode* c : mount.children()) {
        if (!copy_for_markup(*c, create.nodes)) return std::nullopt;
    }
    Batch batch;
    batch.reserve(questions.size() + 1);
    batch.emplace_back(std::move(create));
    for (auto& q : questions) batch.push_back(std::move(q));
    return std::pair{mount.inner_html(), std::move(batch)};
}

}  // namespace

BridgeHost::InitialPage BridgeHost::take_initial() {
    if (sent_first_) return {};
    if (initial_ != Initial::none) {
        // Served again before the first page spoke: what that page was given
        // is not in this one.
        initial_ = Initial::lost;
        return {};
    }
    initial_ = Initial::taken;
    Batch held = std::exchange(held_, {});
    if (held.empty()) return {};
    if (auto markup = as_markup(held)) {
        // The flag tells the bridge that the first creation is the markup's.
        std::string message = encode(markup->second);
        message.insert(1, "\"adopt\":true,");
        return {std::move(markup->first), std::move(message)};
    }
    return {{}, encode(held)};
}

void BridgeHost::receive(std::string_view message) {
    json m = json::parse(message, nullptr, false);
    if (m.is_discarded() || !m.is_object()) {
        report_error("bridge: unreadable message from the page");
        return;
    }
    const std::string kind = text(m, "t");
    if (kind == "ready") {
        if (!sent_first_ && initial_ != Initial::lost) {
            ready_ = true;
            sent_first_ = true;
            Batch held = std::exchange(held_, {});
            if (!held.empty()) transport_(encode(held));
        } else {
            sent_first_ = true;
            // The page was loaded again: it is empty, and what it was asked
            // before is lost.
            ready_ = true;
            held_.clear();
            root_->fail_pending("the page was reloaded");
            root_->page_replaced();
            transport_(encode(root_->snapshot()));
        }
        return;
    }
    if (kind == "ev") {
        auto type = event_type_from_name(text(m, "type"));
        if (!type) {
            report_error(fmt::format("bridge: event of unknown type {}", text(m, "type")));
            return;
        }
        EventMessage ev;
        ev.event.type = *type;
        read_event_fields(m, ev.event);
        ev.target = static_cast<std::uint32_t>(id_of(m, "target"));
        if (auto it = m.find("path"); it != m.end() && it->is_array()) {
            for (const auto& id : *it) {
                if (id.is_number_unsigned()) ev.path.push_back(id.get<std::uint32_t>());
            }
        }
        ev.field_seq = id_of(m, "sq");
        if (auto it = m.find("rg"); it != m.end() && it->is_array()) {
            for (const auto& id : *it) {
                if (id.is_number_unsigned()) ev.unchecked.push_back(id.get<std::uint32_t>());
            }
        }
        const auto started = std::chrono::steady_clock::now();
        root_->dispatch(ev);
        // For the typing benchmark: when an event arrived and what its
        // handlers cost (the flush it causes is logged on its own).
        TLOG_TRACE("tessarin::ui::timing", "event",
                   {{"type", event_name(*type)},
                    {"at", micros(started)},
                    {"us", micros(std::chrono::steady_clock::now()) - micros(started)}});
        return;
    }
    if (kind == "eval") {
        take_reply<ScriptResult>(
            m,
            [this](std::uint64_t id, ScriptResult r) { root_->resolve_script(id, std::move(r)); },
            [&] {
                auto it = m.find("value");
                return it == m.end() ? json(nullptr) : *it;
            });
        return;
    }
    if (kind == "rect") {
        take_reply<RectResult>(
            m, [this](std::uint64_t id, RectResult r) { root_->resolve_rect(id, std::move(r)); },
            [&] {
                return Rect{number(m, "x", 0), number(m, "y", 0), number(m, "w", 0),
                            number(m, "h", 0)};
            });
        return;
    }
    if (kind == "scroll") {
        take_reply<ScrollResult>(
            m,
            [this](std::uint64_t id, ScrollResult r) { root_->resolve_scroll(id, std::move(r)); },
            [&] {
                return ScrollMetrics{number(m, "st", 0), number(m, "sh", 0), number(m, "ch", 0)};
            });
        return;
    }
    report_error(fmt::format("bridge: message of unknown kind {}", kind));
}

}  // namespace tessarin::ui
