#pragma once

#include <gumbo.h>

namespace tessarin::components {

// gumbo's default parse options. gumbo is opened at the first message shown
// as HTML (see gumbo_library.cpp), and its defaults are data, which the
// forwarding functions there cannot stand in for.
const GumboOptions& gumbo_default_options();

}  // namespace tessarin::components
