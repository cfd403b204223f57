/*
 * Finds the folder through the /proc/self/exe link, falling back to the working directory when
 * that fails.
 */
#include "main/paths.h"

#include <system_error>

namespace tessarin::app {

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace tessarin::app
