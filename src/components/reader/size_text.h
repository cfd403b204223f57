#pragma once

#include <cstdint>
#include <string>

namespace tessarin::components {

// A size in bytes as the message view writes it (an attachment's, a body
// too large to show): "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB".
std::string attachment_size_text(std::int64_t size);

}  // namespace tessarin::components
