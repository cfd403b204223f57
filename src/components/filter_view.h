#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "routes/route.h"
#include "ui/component.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using FilterViewPageProps = routes::Route::FilterView;

// The results of one saved search.
class FilterViewPage : public ui::Component<FilterViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
