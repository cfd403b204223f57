/*
 * Keeps a current executor for each thread; nested scopes restore the previous one as they end.
 */
#include "ui/executor.h"

namespace tessarin::ui {

namespace {
thread_local Executor* t_current = nullptr;
}

Executor* Executor::current() { return t_current; }

Executor::Scope::Scope(Executor* ex) : previous_(t_current) { t_current = ex; }

Executor::Scope::~Scope() { t_current = previous_; }

}  // namespace tessarin::ui
