#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "models/server_call_error.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// What a failed call says to the user: the back end's own message when it
// answered with one, else the full text of what kept the answer away.
std::string failure_words(const models::ServerCallError& error);

// The failure of an action the user started (flag, delete, move...), shown
// beside where it was started until the next action or a few seconds.
class ActionError {
public:
    static constexpr std::chrono::milliseconds kShown{6000};

    struct Shown {
        std::string text;
        // Counts the failures shown, so that each can get an element of its own.
        std::uint64_t serial = 0;
        bool operator==(const Shown&) const = default;
    };

    // In a render (subscribes), or without subscribing.
    const std::optional<Shown>& get() const { return shown_.get(); }
    const std::optional<Shown>& peek() const { return shown_.peek(); }

    // A new action starts: the failure of the one before is no longer news.
    void clear() const;
    // Shows `text`; awaited, it takes it away again after kShown unless
    // another action or failure came first.
    ui::Task<void> show(std::string text) const;

private:
    ui::Signal<std::optional<Shown>> shown_{std::nullopt};
    mutable std::uint64_t serial_ = 0;
};

}  // namespace tessarin::components
