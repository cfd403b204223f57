// The gumbo functions the program calls, defined here and forwarded to gumbo,
// which is opened on the first call (see async/lazy_library.h): only a message
// shown as HTML needs it, and a library named in the executable costs every
// symbol lookup at start-up.

#include "components/reader/gumbo_library.h"

#include "async/lazy_library.h"

using tessarin::async::forward;

namespace {

constinit tessarin::async::LazyLibrary gumbo_library("libgumbo.so.1");

}  // namespace

extern "C" {

const char* gumbo_normalized_tagname(GumboTag tag) {
    return forward<&gumbo_normalized_tagname>(gumbo_library, "gumbo_normalized_tagname")(tag);
}

GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer,
                                      size_t buffer_length) {
    return forward<&gumbo_parse_with_options>(gumbo_library, "gumbo_parse_with_options")(
        options, buffer, buffer_length);
}

}  // extern "C"

namespace tessarin::components {

const GumboOptions& gumbo_default_options() {
    static const GumboOptions& options =
        *static_cast<const GumboOptions*>(gumbo_library.symbol("kGumboDefaultOptions"));
    return options;
}

}  // namespace tessarin::components
