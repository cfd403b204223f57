/*
 * Recognises a domain's mail provider by its MX records. lookup_mx_provider gets the exchange
 * names from query_mx, skips those that are not DNS host names and returns the built-in
 * configuration for the first one mx_provider_of knows. query_mx runs c-ares on the calling
 * thread: it starts one search, then alternates select and ares_process until on_answer marks the
 * shared QueryResult as done or the deadline passes.
 */
#include "services/autodiscover_mx.h"

#include <ares.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "log/log.h"
#include "services/autodiscover.h"
#include "services/autodiscover_providers.h"

namespace tessarin::services {

namespace {

constexpr const char* kTarget = "tessarin::services::autodiscover";
constexpr int kClassIn = 1;
constexpr int kTypeMx = 15;

struct QueryResult {
    bool done = false;
    std::optional<std::vector<std::string>> names;
};

void on_answer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
    auto* result = static_cast<QueryResult*>(arg);
    // Set before any check, so that a failed query or an unreadable reply also ends the loop in
    // query_mx, with names left unset.
    result->done = true;
    if (status != ARES_SUCCESS || abuf == nullptr) return;
    ares_mx_reply* replies = nullptr;
    if (ares_parse_mx_reply(abuf, alen, &replies) != ARES_SUCCESS) return;
    std::vector<std::string> names;
    for (ares_mx_reply* r = replies; r != nullptr; r = r->next) {
        std::string name = r->host != nullptr ? r->host : "";
        // mx_provider_of compares in lower case, so "MX.Example.com" is kept as "mx.example.com.".
        // Taking unsigned char keeps the argument within the range std::tolower accepts.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Names in an answer are fully qualified; c-ares leaves out the root.
        if (name.empty() || name.back() != '.') name += '.';
        names.push_back(std::move(name));
    }
    ares_free_data(replies);
    result->names = std::move(names);
}

// Owns one c-ares channel, which c-ares stores through out(). Copying is deleted because two
// owners would destroy the same channel twice.
class Channel {
public:
    Channel() = default;
    ~Channel() {
        if (channel_ != nullptr) ares_destroy(channel_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ares_channel* out() { return &channel_; }
    ares_channel get() const { return channel_; }

private:
    ares_channel channel_ = nullptr;
};

// Matches with or without the root dot: "mx.google.com" and "mx.google.com." both end with
// ".google.com". The suffix's leading dot keeps "notgoogle.com" from matching.
bool ends_with_either(std::string_view name, std::string_view suffix) {
    return name.ends_with(suffix) || name.ends_with(std::string(suffix) + ".");
}

}  // namespace

std::optional<std::vector<std::string>> query_mx(std::string_view domain,
                                                 const DiscoveryOptions& options) {
    // The status is kept with the flag, so after a failed initialisation later calls return none
    // at once and do not try again.
    static std::once_flag init;
    static int init_status = ARES_SUCCESS;
    std::call_once(init, [] { init_status = ares_library_init(ARES_LIB_INIT_ALL); });
    if (init_status != ARES_SUCCESS) return std::nullopt;

    Channel channel;
    ares_options opts{};
    // A mask of 0 makes c-ares ignore opts and use its defaults, including the system's name
    // servers.
    if (ares_init_options(channel.out(), &opts, 0) != ARES_SUCCESS) return std::nullopt;
    if (options.dns_servers &&
        ares_set_servers_ports_csv(channel.get(), options.dns_servers->c_str()) != ARES_SUCCESS) {
        return std::nullopt;
    }

    // Destroyed before the channel, and ares_destroy calls back for queries still pending. The
    // search must therefore be finished or cancelled before this function returns.
    QueryResult result;
    const std::string name(domain);
    ares_search(channel.get(), name.c_str(), kClassIn, kTypeMx, &on_answer, &result);

    using Clock = std::chrono::steady_clock;
    // Fixed once, so retries and early wake-ups cannot stretch the total wait.
    const auto deadline = Clock::now() + options.mx_time_limit;
    while (!result.done) {
        const auto now = Clock::now();
        if (now >= deadline) {
            // Ends the query; its callback runs once more, with ARES_ECANCELLED.
            ares_cancel(channel.get());
            return std::nullopt;
        }
        // Rebuilt each round because select overwrites the sets and c-ares may change its sockets.
        fd_set readers, writers;
        FD_ZERO(&readers);
        FD_ZERO(&writers);
        const int nfds = ares_fds(channel.get(), &readers, &writers);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        timeval max_wait{static_cast<time_t>(left.count() / 1000000),
                         static_cast<suseconds_t>(left.count() % 1000000)};
        timeval wait_buf{};
        // Picks the shorter of the time left and c-ares's own retry timer, so a lost packet is
        // sent again before the deadline.
        timeval* wait = ares_timeout(channel.get(), &max_wait, &wait_buf);
        if (nfds == 0 && wait == nullptr) break;
        ::select(nfds, &readers, &writers, nullptr, wait);
        // Also needed after a select that timed out, since this call handles c-ares's retries and
        // timeouts.
        ares_process(channel.get(), &readers, &writers);
    }
    return result.names;
}

std::optional<std::string> mx_provider_of(std::string_view exchange) {
    if (ends_with_either(exchange, ".google.com") ||
        ends_with_either(exchange, ".googlemail.com")) {
        return "google";
    }
    if (ends_with_either(exchange, ".outlook.com") ||
        exchange.find(".mail.protection.outlook.com") != std::string_view::npos) {
        return "microsoft";
    }
    return std::nullopt;
}

std::optional<models::DiscoveredConfig> lookup_mx_provider(std::string_view domain,
                                                           const DiscoveryOptions& options) {
    auto names = query_mx(domain, options);
    if (!names) return std::nullopt;
    for (const std::string& mx : *names) {
        // on_answer ends each name with a dot, so the size is at least 1 and the subtraction
        // cannot wrap. The check gets the name without that dot.
        if (!is_dns_host_name(std::string_view(mx).substr(0, mx.size() - 1))) continue;
        TLOG_DEBUG(kTarget, "MX record", {{"domain", domain}, {"mx", mx}});
        if (auto provider = mx_provider_of(mx)) {
            return *provider == "google" ? google_config() : microsoft_config();
        }
    }
    return std::nullopt;
}

}  // namespace tessarin::services
