#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "routes/route.h"
#include "ui/component.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using FolderViewPageProps = routes::Route::FolderView;

// The messages of one folder of one account.
class FolderViewPage : public ui::Component<FolderViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
