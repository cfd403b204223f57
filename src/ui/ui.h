#pragma once

// Everything a component author needs; see docs/ui-layer.md.
#include "async/sleep.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/html.h"
#include "ui/engine/load_state.h"
#include "ui/engine/memo.h"
#include "ui/engine/node.h"
#include "ui/engine/resource.h"
#include "ui/engine/router.h"
#include "ui/engine/script.h"
#include "ui/engine/selector.h"
#include "ui/engine/server_data.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"
