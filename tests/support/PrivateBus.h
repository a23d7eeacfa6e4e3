#pragma once
// A private message bus for one test: its own dbus-daemon, reached through connections made on
// its address. The process's own session bus (if any) and its environment are left alone.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::test {

class PrivateBus {
public:
    // Starts its own dbus-daemon (GTestDBus would also clear the process's display and session
    // bus variables, which later web views need).
    // The bus starts no services of its own: only what a test puts on it answers.
    PrivateBus() {
        GError* error = nullptr;
        gchar* folder = g_dir_make_tmp("penvarro-bus-XXXXXX", nullptr);
        folder_ = folder ? folder : "";
        g_free(folder);
        const std::string config = folder_ + "/bus.conf";
        const std::string text = "<busconfig><type>session</type><listen>unix:dir=" + folder_ +
                                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        g_file_set_contents(config.c_str(), text.c_str(), -1, nullptr);
        const std::string configOption = "--config-file=" + config;
        daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", configOption.c_str(),
                                   "--nofork", "--nopidfile", "--print-address=1", nullptr);
        if (!daemon_) {
            ADD_FAILURE() << "dbus-daemon: " << (error ? error->message : "?");
            if (error) g_error_free(error);
            return;
        }
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, &error);
        if (line) address_ = line;
        g_free(line);
        if (error) {
            ADD_FAILURE() << "dbus-daemon address: " << error->message;
            g_error_free(error);
        }
        g_object_unref(lines);
    }
    ~PrivateBus() {
        if (daemon_) {
            g_subprocess_force_exit(daemon_);
            g_subprocess_wait(daemon_, nullptr, nullptr);
            g_object_unref(daemon_);
        }
        if (!folder_.empty()) {
            GFile* dir = g_file_new_for_path(folder_.c_str());
            GFileEnumerator* children = g_file_enumerate_children(
                dir, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
            if (children) {
                GFileInfo* info = nullptr;
                while ((info = g_file_enumerator_next_file(children, nullptr, nullptr))) {
                    GFile* child = g_file_get_child(dir, g_file_info_get_name(info));
                    g_file_delete(child, nullptr, nullptr);
                    g_object_unref(child);
                    g_object_unref(info);
                }
                g_object_unref(children);
            }
            g_file_delete(dir, nullptr, nullptr);
            g_object_unref(dir);
        }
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
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

private:
    GSubprocess* daemon_ = nullptr;
    std::string folder_;
    std::string address_;
};

} // namespace penvarro::test
