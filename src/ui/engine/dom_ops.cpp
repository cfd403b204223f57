#include "ui/engine/dom_ops.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tessarin::ui {

Subtrees& Subtrees::operator=(const Subtrees& other) {
    if (this != &other) *this = Subtrees(other);
    return *this;
}

Subtrees& Subtrees::operator=(Subtrees&& other) noexcept {
    if (this != &other) {
        b_ = std::move(other.b_);
        open_ = std::move(other.open_);
        roots_ = std::exchange(other.roots_, 0);
    }
    return *this;
}

Subtrees::Str Subtrees::keep(std::string_view s) {
    if (b_.chars.size() + s.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("subtrees larger than 4 GiB");
    }
    Str out{static_cast<std::uint32_t>(b_.chars.size()), static_cast<std::uint32_t>(s.size())};
    b_.chars.append(s);
    return out;
}

void Subtrees::reserve_more_like_these(std::size_t times, const Mark& since) {
    // A first row much larger than the rest must not reserve gigabytes: past
    // 32 MiB a buffer grows as it is filled.
    constexpr std::size_t kMostBytes = std::size_t{32} << 20;
    auto wanted = [&](const auto& v, std::size_t from) {
        const std::size_t most = kMostBytes / sizeof(v[0]);
        const std::size_t each = v.size() - std::min(from, v.size());
        if (each == 0) return v.size();
        // A quarter more: later rows tend to be a little longer than the
        // first (larger numbers, longer names), and running out near the end
        // would copy the whole buffer into one twice its size.
        const std::size_t more = times >= most / each ? most : each * times;
        const std::size_t want = v.size() + more + more / 4;
        return std::max(v.size(), std::min(want, most));
    };
    const std::size_t recs = wanted(b_.recs, since.recs);
    const std::size_t attrs = wanted(b_.attrs, since.attrs);
    const std::size_t props = wanted(b_.props, since.props);
    const std::size_t listeners = wanted(b_.listeners, since.listeners);
    const std::size_t chars = wanted(b_.chars, since.chars);
    b_.recs.reserve(recs);
    b_.attrs.reserve(attrs);
    b_.props.reserve(props);
    b_.listeners.reserve(listeners);
    b_.chars.reserve(chars);
}

void Subtrees::begin(Kind kind, std::uint32_t id, std::string_view s, bool svg) {
    if (open_.empty()) ++roots_;
    const auto self = static_cast<std::uint32_t>(b_.recs.size());
    b_.recs.push_back({kind, svg, id, self + 1, keep(s),
                       static_cast<std::uint32_t>(b_.attrs.size()),
                       static_cast<std::uint32_t>(b_.props.size()),
                       static_cast<std::uint32_t>(b_.listeners.size())});
}

void Subtrees::open(std::uint32_t id, std::string_view tag, bool svg) {
    begin(Kind::Element, id, tag, svg);
    open_.push_back(static_cast<std::uint32_t>(b_.recs.size() - 1));
}

// An element's attributes, properties and listeners come before its first
// child: each node's share of them ends where the next record's begins.
void Subtrees::attr(std::string_view name, std::string_view value) {
    assert(!open_.empty() && open_.back() + 1 == b_.recs.size());
    AttrRec a;
    a.name = keep(name);
    a.value = keep(value);
    b_.attrs.push_back(a);
}

void Subtrees::prop(const Prop& prop) {
    assert(!open_.empty() && open_.back() + 1 == b_.recs.size());
    b_.props.push_back(prop);
}

void Subtrees::listener(const ListenerDecl& decl) {
    assert(!open_.empty() && open_.back() + 1 == b_.recs.size());
    b_.listeners.push_back(decl);
}

void Subtrees::close() {
    assert(!open_.empty());
    b_.recs[open_.back()].end = static_cast<std::uint32_t>(b_.recs.size());
    open_.pop_back();
}

void Subtrees::text(std::uint32_t id, std::string_view text) { begin(Kind::Text, id, text, false); }

void Subtrees::raw(std::uint32_t id, std::string_view html) { begin(Kind::Raw, id, html, false); }

}  // namespace tessarin::ui
