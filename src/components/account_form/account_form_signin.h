#pragma once

// The pieces of a sign-in started from the account form that work on the
// authorization address the back end hands out.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/engine/node.h"

namespace tessarin::components {

struct BrowserFailureWatchers {
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void(const std::string& error)>> on_failure;
};

// The decoded value of the first "state" query parameter, looked for only
// between the first "?" and the next one. "+" is a space and each "%XX" one
// character of that code point; an unreadable escape is dropped.
std::optional<std::string> extract_state_from_url(std::string_view url);

// Only these are handed to the browser; anything else could run a local
// program or script through the shell's URL handlers.
bool is_web_address(std::string_view url);

// "window.open('<url>', '_blank')" with the address as a script string that
// nothing in it can end.
std::string window_open_script(std::string_view url);

// The window's failures to hand an address to the browser, as a context
// value that the window's root provides: a form waiting on a sign-in
// watches it. Pages the listener renders have none. Copies share the
// watchers. Interface thread only.
class BrowserFailures {
public:
    using OnFailure = std::function<void(const std::string& error)>;

    // Hears every report while it lives.
    class Watch {
    public:
        Watch(const BrowserFailures& failures, OnFailure on_failure);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        std::weak_ptr<struct BrowserFailureWatchers> watchers_;
        std::uint64_t id_;
    };

    void report(const std::string& error) const;

    bool operator==(const BrowserFailures&) const = default;

private:
    std::shared_ptr<BrowserFailureWatchers> watchers_ = std::make_shared<BrowserFailureWatchers>();
};

// Shown beside the waiting text when the browser did not open: why, and
// the authorization address as text to open by hand.
ui::Node browser_failure_notice(const std::string& error, const std::string& address);

}  // namespace tessarin::components
