// The c-ares functions the program calls, defined here and forwarded to
// c-ares, which is opened on the first call (see async/lazy_library.h): only
// the discovery of an address's mail servers needs it, and a library named in
// the executable costs every symbol lookup at start-up.

#include <ares.h>

#include "async/lazy_library.h"

using tessarin::async::forward;

namespace {

constinit tessarin::async::LazyLibrary cares_library("libcares.so.2");

}  // namespace

extern "C" {

int ares_library_init(int flags) {
    return forward<&ares_library_init>(cares_library, "ares_library_init")(flags);
}

int ares_init_options(ares_channel* channelptr, struct ares_options* options, int optmask) {
    return forward<&ares_init_options>(cares_library, "ares_init_options")(channelptr, options,
                                                                           optmask);
}

void ares_destroy(ares_channel channel) {
    forward<&ares_destroy>(cares_library, "ares_destroy")(channel);
}

void ares_cancel(ares_channel channel) {
    forward<&ares_cancel>(cares_library, "ares_cancel")(channel);
}

int ares_set_servers_ports_csv(ares_channel channel, const char* servers) {
    return forward<&ares_set_servers_ports_csv>(cares_library, "ares_set_servers_ports_csv")(
        channel, servers);
}

void ares_search(ares_channel channel, const char* name, int dnsclass, int type,
                 ares_callback callback, void* arg) {
    forward<&ares_search>(cares_library, "ares_search")(channel, name, dnsclass, type, callback,
                                                        arg);
}

int ares_fds(ares_channel channel, fd_set* read_fds, fd_set* write_fds) {
    return forward<&ares_fds>(cares_library, "ares_fds")(channel, read_fds, write_fds);
}

struct timeval* ares_timeout(ares_channel channel, struct timeval* maxtv, struct timeval* tv) {
    return forward<&ares_timeout>(cares_library, "ares_timeout")(channel, maxtv, tv);
}

void ares_process(ares_channel channel, fd_set* read_fds, fd_set* write_fds) {
    forward<&ares_process>(cares_library, "ares_process")(channel, read_fds, write_fds);
}

int ares_parse_mx_reply(const unsigned char* abuf, int alen, struct ares_mx_reply** mx_out) {
    return forward<&ares_parse_mx_reply>(cares_library, "ares_parse_mx_reply")(abuf, alen, mx_out);
}

void ares_free_data(void* dataptr) {
    forward<&ares_free_data>(cares_library, "ares_free_data")(dataptr);
}

}  // extern "C"
