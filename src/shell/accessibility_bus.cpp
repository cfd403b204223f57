#include "shell/accessibility_bus.h"

#include <gio/gio.h>

#include <system_error>
#include <thread>

#include "log/log.h"
#include "shell/gobject_handle.h"

namespace tessarin::shell {

namespace {

void look_up() {
    GErrorHandle error;
    // The connection is the process's shared one, which the web view takes
    // too: keeping this reference keeps it from being closed and opened again.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (bus == nullptr) {
        TLOG_DEBUG("tessarin::shell", "no session bus", {{"error", error.message()}});
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
    if (reply == nullptr) {
        TLOG_DEBUG("tessarin::shell", "no accessibility bus", {{"error", error.message()}});
        return;
    }
    g_variant_unref(reply);
}

}  // namespace

void start_accessibility_bus_lookup() {
    try {
        std::thread(look_up).detach();
    } catch (const std::system_error&) {
        // The web view makes the same lookup itself, only later.
    }
}

}  // namespace tessarin::shell
