#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "routes/route.h"
#include "ui/component.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using RuleListPageProps = routes::Route::RuleList;

// The mail rules of one account.
class RuleListPage : public ui::Component<RuleListPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
