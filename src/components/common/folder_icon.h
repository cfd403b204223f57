#pragma once

#include <string_view>

#include "models/folder.h"

namespace tessarin::components {

// The Font Awesome classes that stand for a folder of this type, e.g.
// "fa-solid fa-inbox".
std::string_view folder_icon_class(models::FolderType type);

}  // namespace tessarin::components
