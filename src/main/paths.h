#pragma once

#include <filesystem>

namespace tessarin::app {

// The folder of the running executable; its assets/ and public/ folders
// live beside it.
std::filesystem::path executable_dir();

}  // namespace tessarin::app
