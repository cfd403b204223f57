/*
 * Keeps sign-in state in three process-wide maps: flows awaiting their redirect, outcomes awaiting
 * their reader, and access tokens by account id. A flow passes from insert_pending_flow to
 * take_pending_flow and an outcome from store_completed_flow to take_completed_flow, both keyed by
 * the state string. Storing in either of these two maps first drops entries older than max_age,
 * then evicts one if a new key would exceed the bound. All of it lives in memory and is lost on
 * restart.
 */
#include "services/oauth_state.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tessarin::services {

namespace {

using Clock = std::chrono::steady_clock;

// With std::equal_to<> in TextMap, is_transparent lets find take a string_view without building a
// std::string for the lookup.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct Pending {
    PendingFlow flow;
    Clock::time_point since;
};

struct Completed {
    FlowOutcome outcome;
    Clock::time_point since;
    bool stray = false;
};

// The entry that gives way at a map's bound: the oldest of those `first`
// prefers, else the oldest of all.
template <class Map, class Prefer>
typename Map::iterator oldest(Map& map, Prefer first) {
    auto pick = map.end();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Preference outranks age: a preferred entry from second 10 is picked over an ordinary one
        // from second 5. Age decides only between equals. An empty map yields end(), which must
        // not be passed to erase.
        if (pick == map.end() || first(it->second) > first(pick->second) ||
            (first(it->second) == first(pick->second) && it->second.since < pick->second.since)) {
            pick = it;
        }
    }
    return pick;
}

// Each map has its own lock, held for one operation and never together with
// another one. Created on first use, kept until the process ends.
template <class V>
struct Guarded {
    std::shared_mutex mutex;
    TextMap<V> map;
};

// Removes and yields the entry of `key`, or none.
template <class V>
std::optional<V> take(Guarded<V>& g, std::string_view key) {
    // Finding and erasing under one exclusive lock means that of two threads taking the same key
    // only one gets the value.
    std::unique_lock lock(g.mutex);
    auto it = g.map.find(key);
    if (it == g.map.end()) return std::nullopt;
    V value = std::move(it->second);
    g.map.erase(it);
    return value;
}

// Never deleted on purpose: a thread still running at process exit cannot meet a destroyed map or
// mutex.
Guarded<Pending>& pending_flows() {
    static auto* g = new Guarded<Pending>;
    return *g;
}

Guarded<Completed>& completed_flows() {
    static auto* g = new Guarded<Completed>;
    return *g;
}

using CachedToken = std::pair<std::string, std::chrono::system_clock::time_point>;

Guarded<CachedToken>& token_cache() {
    static auto* g = new Guarded<CachedToken>;
    return *g;
}

}  // namespace

void insert_pending_flow(std::string state, PendingFlow flow, std::chrono::seconds max_age) {
    auto& g = pending_flows();
    const auto now = Clock::now();
    std::unique_lock lock(g.mutex);
    std::erase_if(g.map, [&](const auto& entry) { return now - entry.second.since > max_age; });
    // Replacing an existing state adds no entry, so it must not push out another flow.
    if (!g.map.contains(state) && g.map.size() >= kMaxPendingFlows) {
        // The constant preference makes all entries equal, leaving age alone to decide.
        g.map.erase(oldest(g.map, [](const Pending&) { return false; }));
    }
    g.map.insert_or_assign(std::move(state), Pending{std::move(flow), now});
}

std::optional<PendingFlow> take_pending_flow(std::string_view state) {
    auto taken = take(pending_flows(), state);
    if (!taken) return std::nullopt;
    return std::move(taken->flow);
}

bool has_pending_flow(std::string_view state) {
    auto& g = pending_flows();
    std::shared_lock lock(g.mutex);
    return g.map.find(state) != g.map.end();
}

std::size_t pending_flow_count() {
    auto& g = pending_flows();
    std::shared_lock lock(g.mutex);
    return g.map.size();
}

void store_completed_flow(std::string_view state, FlowOutcome outcome, bool stray,
                          std::chrono::seconds max_age) {
    auto& g = completed_flows();
    const auto now = Clock::now();
    std::unique_lock lock(g.mutex);
    std::erase_if(g.map, [&](const auto& entry) { return now - entry.second.since > max_age; });
    auto it = g.map.find(state);
    if (it == g.map.end()) {
        if (g.map.size() >= kMaxCompletedFlows) {
            // Stray outcomes give way first, so they cannot crowd out the others while one of them
            // remains.
            g.map.erase(oldest(g.map, [](const Completed& c) { return c.stray; }));
        }
        g.map.emplace(std::string(state), Completed{std::move(outcome), now, stray});
        return;
    }
    // A success is final: a later error for the same state leaves the account and its time
    // untouched. The other way round, an account replaces an error.
    if (std::holds_alternative<models::Account>(it->second.outcome) &&
        std::holds_alternative<std::string>(outcome)) {
        return;
    }
    // The entry stays stray only if both old and new are; once an ordinary outcome was stored, a
    // stray one cannot make it first in line for eviction.
    it->second = Completed{std::move(outcome), now, stray && it->second.stray};
}

// Copies the outcome and leaves it in place, unlike take_completed_flow; a shared lock is enough
// for that.
std::optional<FlowOutcome> completed_flow(std::string_view state) {
    auto& g = completed_flows();
    std::shared_lock lock(g.mutex);
    auto it = g.map.find(state);
    if (it == g.map.end()) return std::nullopt;
    return it->second.outcome;
}

std::optional<FlowOutcome> take_completed_flow(std::string_view state) {
    auto taken = take(completed_flows(), state);
    if (!taken) return std::nullopt;
    return std::move(taken->outcome);
}

std::size_t completed_flow_count() {
    auto& g = completed_flows();
    std::shared_lock lock(g.mutex);
    return g.map.size();
}

void cache_access_token(std::string_view account_id, std::string access_token) {
    // Wall-clock time, unlike the steady clock behind the ages of flows, and a fixed span, since
    // no lifetime is passed in.
    auto expiry = std::chrono::system_clock::now() + std::chrono::seconds(3500);
    auto& g = token_cache();
    std::unique_lock lock(g.mutex);
    g.map.insert_or_assign(std::string(account_id), CachedToken{std::move(access_token), expiry});
}

// Yields the token together with its expiry and does not compare that with the current time, so an
// entry past its expiry is still returned.
std::optional<CachedToken> cached_access_token(std::string_view account_id) {
    auto& g = token_cache();
    std::shared_lock lock(g.mutex);
    auto it = g.map.find(account_id);
    if (it == g.map.end()) return std::nullopt;
    return it->second;
}

}  // namespace tessarin::services
