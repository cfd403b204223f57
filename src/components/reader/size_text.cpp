/*
 * Writes a byte count in 1024-based units, with one decimal above bytes.
 */
#include "components/reader/size_text.h"

#include <fmt/format.h>

namespace tessarin::components {

std::string attachment_size_text(std::int64_t size) {
    if (size < 1024) return fmt::format("{} B", size);
    // 1048575 still lands here and rounds up to "1024.0 KB".
    if (size < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(size) / 1048576.0);
}

}  // namespace tessarin::components
