/*
 * Two scope guards set which frame a component is constructed from and which component is
 * rendering, each keeping the earlier value so nested scopes unwind in reverse order.
 */
#pragma once

#include <cstddef>

#include "ui/engine/component.h"
#include "ui/engine/node.h"

namespace tessarin::ui::detail {

// Where the component being constructed goes; read by its base constructors.
struct ConstructFrame {
    RootCore* root;
    ComponentBase* parent;
    std::size_t depth;
    PropsBox* props;
};

class ConstructScope {
public:
    explicit ConstructScope(const ConstructFrame* frame);
    ~ConstructScope();
    ConstructScope(const ConstructScope&) = delete;
    ConstructScope& operator=(const ConstructScope&) = delete;

private:
    // Not owned: an enclosing construction's frame has to outlive this nested scope.
    const ConstructFrame* previous_;
};

class RenderingScope {
public:
    explicit RenderingScope(const ComponentBase* c);
    ~RenderingScope();
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;

private:
    const ComponentBase* previous_;
};

}  // namespace tessarin::ui::detail
