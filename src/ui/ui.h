#pragma once

// Everything a component author needs; see docs/ui-layer.md.
#include "ui/callback.h"
#include "ui/component.h"
#include "ui/element_ref.h"
#include "ui/event.h"
#include "ui/html.h"
#include "ui/node.h"
#include "ui/router.h"
#include "ui/script.h"
#include "ui/selector.h"
#include "ui/server_data.h"
#include "ui/signal.h"
#include "ui/sleep.h"
#include "ui/task.h"
