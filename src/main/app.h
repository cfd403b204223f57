#pragma once

#include <string>

#include "ui/component.h"
#include "ui/node.h"

namespace tessarin::app {

// The icon font's stylesheet (Font Awesome 6.5.1), among the program's own
// assets.
std::string icon_stylesheet_url();

// The root component: the interface's three stylesheets in the document head
// and the router over Route, which renders every page inside the layout.
class App : public ui::Component<> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::app
