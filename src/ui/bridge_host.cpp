/*
 * Carries the interface between a Root and the page that shows it, as JSON text. Outward, the root
 * hands its batches to deliver(), which encodes them and either sends them through the transport
 * or holds them until the page has said "ready". Inward, receive() reads one message, picks the
 * case by its "t" field and passes events, script results and rectangles to the root. A page that
 * reports "ready" again gets a full snapshot in place of the earlier batches.
 */
#include "ui/bridge_host.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ui/errors.h"

namespace tessarin::ui {

namespace {

using nlohmann::json;

// A prop that is not a bool must hold a std::string; std::get throws otherwise.
json prop_value(const Prop& p) {
    if (const bool* b = std::get_if<bool>(&p.value)) return *b;
    return std::get<std::string>(p.value);
}

// Gives one entry for each event name. Several declarations for the same event are merged: a flag
// set by one of them stays set, and their keys are collected in one list.
json encode_listeners(const std::vector<ListenerDecl>& decls) {
    json out = json::object();
    for (const auto& d : decls) {
        json& entry = out[std::string(event_name(d.type))];
        // operator[] has just created a null entry if the name is new; a later declaration must
        // not reset the flags.
        if (entry.is_null()) entry = json{{"pd", false}, {"sp", false}};
        if (d.options.prevent_default) entry["pd"] = true;
        if (d.options.stop_propagation) entry["sp"] = true;
        if (d.options.coalesce) entry["co"] = true;
        for (const auto& k : d.options.prevent_keys) {
            json key{{"key", k.key}};
            // A modifier without a value is left out, which keeps it distinct from one that must
            // be false.
            if (k.ctrl) key["ctrl"] = *k.ctrl;
            if (k.shift) key["shift"] = *k.shift;
            if (k.alt) key["alt"] = *k.alt;
            if (k.meta) key["meta"] = *k.meta;
            // "k" is null at the first key, and push_back() turns null into an array.
            entry["k"].push_back(std::move(key));
        }
    }
    return out;
}

// Encodes a node and, by recursion, all below it. The page can tell the kinds apart by their keys:
// "x" for text, "h" for raw content, "t" for an element. Empty lists are left out to keep the
// message short.
json encode_tree(const TreeNode& t) {
    switch (t.kind) {
        case TreeNode::Kind::Text:
            return json{{"i", t.id}, {"x", t.text}};
        case TreeNode::Kind::Raw:
            return json{{"i", t.id}, {"h", t.text}};
        case TreeNode::Kind::Element:
            break;
    }
    json n{{"i", t.id}, {"t", t.tag}};
    if (t.svg) n["n"] = 1;
    if (!t.attrs.empty()) {
        json attrs = json::array();
        for (const auto& a : t.attrs) attrs.push_back(json::array({a.name, a.value}));
        n["a"] = std::move(attrs);
    }
    if (!t.props.empty()) {
        json props = json::array();
        for (const auto& p : t.props) props.push_back(json::array({p.name, prop_value(p)}));
        n["p"] = std::move(props);
    }
    if (!t.listeners.empty()) n["l"] = encode_listeners(t.listeners);
    if (!t.children.empty()) {
        json children = json::array();
        for (const auto& c : t.children) children.push_back(encode_tree(c));
        n["c"] = std::move(children);
    }
    return n;
}

// Each operation becomes an array that starts with a one-letter code, followed by its fields in a
// fixed order. The page must read the same codes and the same order, so change both sides
// together.
json encode_op(const Op& o) {
    return std::visit(
        [](const auto& v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, op::Create>) {
                return json::array({"c", v.parent, v.before, encode_tree(v.node)});
            } else if constexpr (std::is_same_v<V, op::Move>) {
                return json::array({"m", v.parent, v.before, v.id});
            } else if constexpr (std::is_same_v<V, op::Remove>) {
                return json::array({"r", v.id});
            } else if constexpr (std::is_same_v<V, op::SetAttr>) {
                return json::array({"a", v.id, v.name, v.value});
            } else if constexpr (std::is_same_v<V, op::RemoveAttr>) {
                return json::array({"d", v.id, v.name});
            } else if constexpr (std::is_same_v<V, op::SetText>) {
                return json::array({"t", v.id, v.text});
            } else if constexpr (std::is_same_v<V, op::SetProp>) {
                return json::array({"p", v.id, v.prop.name, prop_value(v.prop)});
            } else if constexpr (std::is_same_v<V, op::Listen>) {
                return json::array({"l", v.id, encode_listeners(v.listeners)});
            } else if constexpr (std::is_same_v<V, op::Script>) {
                // An id of 0 means that no result is awaited; otherwise the id goes along, and the
                // "eval" reply names it.
                if (v.eval_id == 0) return json::array({"s", v.js});
                return json::array({"e", v.eval_id, v.js});
            } else {
                // This branch takes whatever type is not listed above, so a new operation needs a
                // branch of its own before it.
                return json::array({"q", v.query_id, v.id});
            }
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
// Negative, fractional and missing ids all read as 0.
std::uint64_t id_of(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

}  // namespace

std::string BridgeHost::encode(const Batch& batch) {
    json ops = json::array();
    for (const Op& o : batch) ops.push_back(encode_op(o));
    // Mail can carry bytes that are not UTF-8; they must not stop the page.
    return json{{"ops", std::move(ops)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The root's callback holds `this`, so the host must stay at the same address for as long as the
// root lives.
BridgeHost::BridgeHost(Executor& executor, Transport transport, std::string start_path)
    : transport_(std::move(transport)),
      root_(std::make_unique<Root>(
          executor, [this](Batch b) { deliver(std::move(b)); },
          RootOptions{std::move(start_path)})) {}

// The root goes first, while the members that deliver() uses still exist.
BridgeHost::~BridgeHost() { root_.reset(); }

void BridgeHost::mount_node(Node root) { root_->mount_node(std::move(root)); }

// Held messages are already encoded and keep their order, since later batches build on earlier
// ones.
void BridgeHost::deliver(Batch batch) {
    std::string message = encode(batch);
    if (ready_) {
        transport_(std::move(message));
    } else {
        held_.push_back(std::move(message));
    }
}

void BridgeHost::receive(std::string_view message) {
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    json m = json::parse(message, nullptr, false);
    if (m.is_discarded() || !m.is_object()) {
        report_error("bridge: unreadable message from the page");
        return;
    }
    const std::string kind = text(m, "t");
    if (kind == "ready") {
        if (!sent_first_) {
            ready_ = true;
            sent_first_ = true;
            auto held = std::move(held_);
            held_.clear();
            // ready_ is already true, so a batch delivered during this loop goes straight to the
            // transport and does not touch the list.
            for (auto& h : held) transport_(std::move(h));
        } else {
            // The page was loaded again: it is empty, and what it was asked
            // before is lost.
            ready_ = true;
            // The snapshot below covers what the held batches would have built, so sending them
            // too would apply them twice.
            held_.clear();
            root_->fail_pending("the page was reloaded");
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
        // NaN marks a missing position, because 0 is a real coordinate.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        ev.event.client_x = number(m, "x", nan);
        ev.event.client_y = number(m, "y", nan);
        ev.event.button = static_cast<int>(number(m, "button", 0));
        ev.event.key = text(m, "key");
        ev.event.ctrl = boolean(m, "ctrl");
        ev.event.shift = boolean(m, "shift");
        ev.event.alt = boolean(m, "alt");
        ev.event.meta = boolean(m, "meta");
        ev.event.value = text(m, "value");
        ev.event.checked = boolean(m, "checked");
        ev.event.scroll_top = number(m, "st", 0);
        ev.event.scroll_left = number(m, "sl", 0);
        ev.event.scroll_height = number(m, "sh", 0);
        ev.event.client_height = number(m, "ch", 0);
        ev.event.delta_x = number(m, "dx", 0);
        ev.event.delta_y = number(m, "dy", 0);
        ev.event.text = text(m, "text");
        ev.event.target_tag = text(m, "tag");
        ev.target = static_cast<std::uint32_t>(id_of(m, "target"));
        if (auto it = m.find("path"); it != m.end() && it->is_array()) {
            for (const auto& id : *it) {
                // Entries that are not unsigned numbers are skipped and the rest keep their order:
                // [5, "a", 3] gives 5, 3.
                if (id.is_number_unsigned()) ev.path.push_back(id.get<std::uint32_t>());
            }
        }
        ev.from_field = *type == EventType::Input || *type == EventType::Change;
        root_->dispatch(ev);
        return;
    }
    if (kind == "eval") {
        const std::uint64_t id = id_of(m, "id");
        if (boolean(m, "ok")) {
            auto it = m.find("value");
            // A script that succeeded without a value resolves to null, which is not a failure.
            root_->resolve_script(id, it == m.end() ? json(nullptr) : *it);
        } else {
            root_->resolve_script(id, std::unexpected(text(m, "error")));
        }
        return;
    }
    if (kind == "rect") {
        const std::uint64_t id = id_of(m, "id");
        if (boolean(m, "ok")) {
            root_->resolve_rect(id, Rect{number(m, "x", 0), number(m, "y", 0), number(m, "w", 0),
                                         number(m, "h", 0)});
        } else {
            root_->resolve_rect(id, std::unexpected(text(m, "error")));
        }
        return;
    }
    // A message without "t" ends here too, with an empty kind; it is reported and otherwise
    // ignored.
    report_error(fmt::format("bridge: message of unknown kind {}", kind));
}

}  // namespace tessarin::ui
