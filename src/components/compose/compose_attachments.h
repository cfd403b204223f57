#pragma once

// The band of attachment chips under the compose page's subject. It keeps no
// state of its own: the page owns the attachments and drops one when its
// chip reports a removal.

#include <cstddef>
#include <string>
#include <vector>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct ComposeAttachmentsProps {
    std::vector<std::string> filenames;   // in the page's order; empty draws nothing
    ui::Callback<std::size_t> on_remove;  // the index of the chip's attachment

    bool operator==(const ComposeAttachmentsProps&) const = default;
};

class ComposeAttachments : public ui::Component<ComposeAttachmentsProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
