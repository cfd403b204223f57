#pragma once

// Base64 lives in text/, below every layer; services keeps its own names.
#include "text/base64.h"

namespace tessarin::services {

using text::base64_decode;
using text::base64_encode;

}  // namespace tessarin::services
