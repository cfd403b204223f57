#pragma once

#include "server_fns/server_url.h"
#include "support/fake_backend.h"

namespace tessarin::testing {

// The server URL can be fixed once per process, so every suite of this
// binary talks to the same fake, started on first use.
inline FakeBackend& shared_backend() {
    static FakeBackend backend;
    static const bool fixed = server_fns::set_server_url(backend.url());
    (void)fixed;
    return backend;
}

}  // namespace tessarin::testing
