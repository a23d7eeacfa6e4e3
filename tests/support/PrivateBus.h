#pragma once
// A private message bus for one test: its own dbus-daemon, reached through connections made on
// its address. The process's own session bus (if any) is left alone.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace penvarro::test {

class PrivateBus {
public:
    PrivateBus() {
        const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        // g_test_dbus_up points the session bus here; the rest of the process keeps its own.
        if (saved) {
            g_setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), TRUE);
        } else {
            g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    ~PrivateBus() {
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // A new connection to the bus (the caller unrefs it), or null with a test failure.
    GDBusConnection* connect() {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return connection;
    }

    // Takes `name` on `connection` (synchronously).
    static void requestName(GDBusConnection* connection, const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

private:
    GTestDBus* bus_ = nullptr;
    std::string address_;
};

} // namespace penvarro::test
