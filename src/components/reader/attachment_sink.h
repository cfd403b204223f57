#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/attachment.h"

namespace tessarin::components {

// Where the message view hands an attachment that the user downloads, on
// the interface thread, its content still Base64. The window's sink saves
// it as a download off that thread (the name rules are the shell's) and
// then calls `done`, from any thread, with why it was not saved or nothing.
using AttachmentSaved = std::function<void(std::optional<std::string> error)>;
using AttachmentSink = std::function<void(models::AttachmentData, AttachmentSaved done)>;

// The sink as a context value: the window's root provides it above every
// page; pages the listener renders have none, and there a download does
// nothing.
struct AttachmentDownloads {
    std::shared_ptr<const AttachmentSink> sink;

    bool operator==(const AttachmentDownloads&) const = default;
};

}  // namespace tessarin::components
