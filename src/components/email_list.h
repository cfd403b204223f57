#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct FolderViewPageProps {
    std::string account_id;
    std::string folder_id;  // as in the location; the page reads the number

    bool operator==(const FolderViewPageProps&) const = default;
};

// The messages of one folder of one account.
class FolderViewPage : public ui::Component<FolderViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
