#include "ui/dom_ops.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>

namespace tessarin::ui {

Subtrees::Str Subtrees::keep(std::string_view s) {
    if (chars_.size() + s.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("subtrees larger than 4 GiB");
    }
    Str out{static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(s.size())};
    chars_.append(s);
    return out;
}

void Subtrees::reserve_more_like_these(std::size_t times, const Mark& since) {
    // A first row much larger than the rest must not reserve gigabytes: past
    // 32 MiB a buffer grows as it is filled.
    constexpr std::size_t kMostBytes = std::size_t{32} << 20;
    auto room = [&](auto& v, std::size_t from) {
        const std::size_t most = kMostBytes / sizeof(v[0]);
        const std::size_t each = v.size() - std::min(from, v.size());
        if (each == 0) return;
        // A quarter more: later rows tend to be a little longer than the
        // first (larger numbers, longer names), and running out near the end
        // would copy the whole buffer into one twice its size.
        const std::size_t more = times >= most / each ? most : each * times;
        const std::size_t want = v.size() + more + more / 4;
        v.reserve(std::max(v.size(), std::min(want, most)));
    };
    room(recs_, since.recs);
    room(attrs_, since.attrs);
    room(props_, since.props);
    room(listeners_, since.listeners);
    room(chars_, since.chars);
}

void Subtrees::begin(Kind kind, std::uint32_t id, std::string_view s, bool svg) {
    if (open_.empty()) ++roots_;
    const auto self = static_cast<std::uint32_t>(recs_.size());
    recs_.push_back({kind, svg, id, self + 1, keep(s), static_cast<std::uint32_t>(attrs_.size()),
                     static_cast<std::uint32_t>(props_.size()),
                     static_cast<std::uint32_t>(listeners_.size())});
}

void Subtrees::open(std::uint32_t id, std::string_view tag, bool svg) {
    begin(Kind::Element, id, tag, svg);
    open_.push_back(static_cast<std::uint32_t>(recs_.size() - 1));
}

// An element's attributes, properties and listeners come before its first
// child: each node's share of them ends where the next record's begins.
void Subtrees::attr(std::string_view name, std::string_view value) {
    assert(!open_.empty() && open_.back() + 1 == recs_.size());
    AttrRec a;
    a.name = keep(name);
    a.value = keep(value);
    attrs_.push_back(a);
}

void Subtrees::prop(const Prop& prop) {
    assert(!open_.empty() && open_.back() + 1 == recs_.size());
    props_.push_back(prop);
}

void Subtrees::listener(const ListenerDecl& decl) {
    assert(!open_.empty() && open_.back() + 1 == recs_.size());
    listeners_.push_back(decl);
}

void Subtrees::close() {
    assert(!open_.empty());
    recs_[open_.back()].end = static_cast<std::uint32_t>(recs_.size());
    open_.pop_back();
}

void Subtrees::text(std::uint32_t id, std::string_view text) { begin(Kind::Text, id, text, false); }

void Subtrees::raw(std::uint32_t id, std::string_view html) { begin(Kind::Raw, id, html, false); }

}  // namespace tessarin::ui
