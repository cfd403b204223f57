#pragma once

// What the files of RootCore share: the scope that makes a root current, and
// the element's mount handler as an instance keeps it. Only the engine
// includes this.

#include <functional>
#include <memory>
#include <utility>

#include "ui/engine/detail/root_core.h"

namespace tessarin::ui::detail {

class RootScope {
public:
    explicit RootScope(RootCore* root) : previous_(exchange_current_root(root)) {}
    ~RootScope() { exchange_current_root(previous_); }
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

private:
    RootCore* previous_;
};

inline std::unique_ptr<std::function<void(const ElementRef&)>> mount_handler(
    std::function<void(const ElementRef&)> fn) {
    if (!fn) return nullptr;
    return std::make_unique<std::function<void(const ElementRef&)>>(std::move(fn));
}

}  // namespace tessarin::ui::detail
