#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "models/account.h"

namespace tessarin::services {

// A sign-in that waits for its browser redirect.
struct PendingFlow {
    std::string pkce_verifier;
    std::string provider;  // "google" or "microsoft"
    std::string email;
    std::string display_name;

    bool operator==(const PendingFlow&) const = default;
};

// What one redirect led to: the created account or an error text.
using FlowOutcome = std::variant<models::Account, std::string>;

// Bounds of the two flow maps: sign-ins are started one at a time by the
// person at the window, so a few hundred is far above any real use, and
// whatever sends more cannot fill memory.
inline constexpr std::size_t kMaxPendingFlows = 256;
inline constexpr std::size_t kMaxCompletedFlows = 256;
inline constexpr std::chrono::minutes kFlowLifetime{30};

// Puts a pending flow under `state`, replacing one already there. Flows that
// have waited longer than `max_age` are dropped first: their sign-in window
// was closed or abandoned, and nothing else would ever remove them. At the
// bound the oldest flow gives way.
void insert_pending_flow(std::string state, PendingFlow flow,
                         std::chrono::seconds max_age = kFlowLifetime);

// Removes and yields the pending flow of `state` (exact match), or none.
std::optional<PendingFlow> take_pending_flow(std::string_view state);

// Whether a sign-in waits for the redirect of `state`.
bool has_pending_flow(std::string_view state);

// Records the outcome of one redirect under its state, replacing an earlier
// one, except that an error never replaces a recorded account: a reload of
// the result page or a replayed redirect must not turn a sign-in whose
// account exists into a failure. Outcomes older than `max_age` are dropped.
// A `stray` outcome belongs to a state that no sign-in was waiting for; at
// the bound the oldest stray one gives way first, so that redirects nobody
// started cannot push out the outcome a sign-in waits to read.
void store_completed_flow(std::string_view state, FlowOutcome outcome, bool stray = false,
                          std::chrono::seconds max_age = kFlowLifetime);

// The recorded outcome of `state`, or none while no redirect arrived.
std::optional<FlowOutcome> completed_flow(std::string_view state);

// As completed_flow, and the outcome is dropped: it has been handed on.
std::optional<FlowOutcome> take_completed_flow(std::string_view state);

// Caches the access token of an account created by a sign-in, expiring 3500
// seconds after now.
void cache_access_token(std::string_view account_id, std::string access_token);

// The cached token and its expiry, or none.
std::optional<std::pair<std::string, std::chrono::system_clock::time_point>> cached_access_token(
    std::string_view account_id);

// Number of pending flows and of recorded outcomes.
std::size_t pending_flow_count();
std::size_t completed_flow_count();

}  // namespace tessarin::services
