/*
 * Maps each folder type to fixed icon classes; the returned views point at string literals, so
 * they stay valid for the whole run.
 */
#include "components/common/folder_icon.h"

namespace tessarin::components {

std::string_view folder_icon_class(models::FolderType type) {
    using models::FolderType;
    // Without a default label, compilers can warn when a new type is not handled here. Custom, or
    // a value outside the enum, gets the plain folder icon.
    switch (type) {
        case FolderType::Inbox:
            return "fa-solid fa-inbox";
        case FolderType::Sent:
            return "fa-solid fa-paper-plane";
        case FolderType::Drafts:
            return "fa-solid fa-file-pen";
        case FolderType::Trash:
            return "fa-solid fa-trash-can";
        case FolderType::Junk:
            return "fa-solid fa-shield-halved";
        case FolderType::Archive:
            return "fa-solid fa-box-archive";
        case FolderType::Custom:
            break;
    }
    return "fa-solid fa-folder";
}

}  // namespace tessarin::components
