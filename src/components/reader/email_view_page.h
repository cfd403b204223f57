#pragma once

#include "routes/route.h"
#include "ui/engine/component.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using EmailViewPageProps = routes::Route::EmailView;

// One message on a page of its own.
class EmailViewPage : public ui::Component<EmailViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
