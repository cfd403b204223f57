#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tessarin::components {

// Where a page's read of what it shows stands: running, done, or done with
// the reason it failed. A page keeps one of these in a signal and draws
// "Loading...", its error or its content from it.
struct PageLoad {
    bool done = false;
    std::optional<std::string> error;  // set only once done

    static PageLoad running() { return {}; }
    static PageLoad succeeded() { return {true, std::nullopt}; }
    static PageLoad failed(std::string why) { return {true, std::move(why)}; }

    bool loading() const { return !done; }
    bool ok() const { return done && !error; }

    bool operator==(const PageLoad&) const = default;
};

}  // namespace tessarin::components
