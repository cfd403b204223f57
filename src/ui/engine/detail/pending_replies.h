#pragma once

// Questions sent to the page (a script to evaluate, an element's rectangle
// or scroll position) wait here for the page's reply, by the id they
// crossed with.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tessarin::ui::detail {

// R is a std::expected<value, std::string>: the reply, or why there is none.
template <class R>
class PendingReplies {
public:
    using Done = std::function<void(R)>;

    void add(std::uint64_t id, Done done) { waiting_.emplace(id, std::move(done)); }

    // A reply nobody waits for (answered already, or failed) is dropped.
    void resolve(std::uint64_t id, R result) {
        auto it = waiting_.find(id);
        if (it == waiting_.end()) return;
        auto done = std::move(it->second);
        waiting_.erase(it);
        done(std::move(result));
    }

    // Takes every waiting question out, to be failed by fail(): a root
    // takes all its kinds first, so that a question a failure handler asks
    // anew waits for its own reply.
    using Waiting = std::unordered_map<std::uint64_t, Done>;
    Waiting take_all() { return std::exchange(waiting_, {}); }
    static void fail(Waiting& waiting, const std::string& reason) {
        for (auto& [id, done] : waiting) done(std::unexpected(reason));
    }

private:
    Waiting waiting_;
};

}  // namespace tessarin::ui::detail
