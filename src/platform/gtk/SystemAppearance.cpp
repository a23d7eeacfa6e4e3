/*
 * Keeps one observable flag saying whether the desktop wants a dark look. Construction settles the
 * GTK_THEME override, then obtains a bus, subscribes to the portal's change signal and asks for
 * the current value. If the bus or that answer fails, the GTK settings are read and watched
 * instead. Both sources end in setPrefersDark, which applies the override. The callbacks hold a
 * bare pointer to the object, so the destructor has to cancel or disconnect them.
 */
#include "platform/gtk/SystemAppearance.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <string_view>

namespace penvarro::platform::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

const Logger& systemAppearanceLog() {
    static const Logger log{"com.penvarro.app", "SystemAppearance"};
    return log;
}

// The portal wraps values in one or two variants depending on the call.
GVariant* unboxed(GVariant* value) {
    GVariant* current = g_variant_ref(value);
    while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    return current;
}

} // namespace

SystemAppearance& SystemAppearance::shared() {
    // Never deleted, so the destructor does not run for it at program exit.
    static SystemAppearance* instance = new SystemAppearance();
    return *instance;
}

bool SystemAppearance::themeNameIsDark(const char* value) {
    if (!value) return false;
    const std::string name(value);
    auto endsWith = [&](std::string_view tail) {
        // The size check keeps the subtraction from wrapping: "dark" has 4 characters against 5 in
        // ":dark" and is not a match. Case counts, so "Foo-Dark" does not match either.
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(":dark") || endsWith("-dark");
}

SystemAppearance::SystemAppearance(GDBusConnection* connection) {
    assertMainThread("SystemAppearance");
    // The toolkit draws the theme GTK_THEME names, so the pages match it from the first frame.
    forcedDark_ = themeNameIsDark(g_getenv("GTK_THEME"));
    prefersDark_.setIfChanged(forcedDark_);
    cancellable_ = g_cancellable_new();
    if (connection) {
        // follow() takes over one reference, so the caller's connection gets an extra one here;
        // the one from g_bus_get_finish is already ours to pass on.
        follow(G_DBUS_CONNECTION(g_object_ref(connection)));
        return;
    }
    g_bus_get(
        G_BUS_TYPE_SESSION, G_CANCELLABLE(cancellable_),
        +[](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            // Cancellation comes from the destructor, so the data pointer may already dangle: this
            // test has to come before any use of it.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            auto* self = static_cast<SystemAppearance*>(data);
            if (!bus) {
                systemAppearanceLog().info("No session bus ({}); following the toolkit",
                                           pub(std::string(error ? error->message : "unknown")));
                if (error) g_error_free(error);
                self->useToolkitSettings();
                return;
            }
            self->follow(bus);
        },
        this);
}

// Owns the reference passed in and releases it in the destructor. Subscribing before the Read call
// means that a change made while the answer is on its way is not missed.
void SystemAppearance::follow(GDBusConnection* bus) {
    connection_ = bus;
    signalId_ = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
            const gchar* ns = nullptr;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // The two strings are borrowed from the parameters, while the value is a new reference
            // that must be released.
            g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
            // The subscription already filters on the namespace as first argument, but not on the
            // key, so other settings of that namespace arrive here too.
            if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
                static_cast<SystemAppearance*>(data)->applyPortalValue(value);
            }
            g_variant_unref(value);
        },
        this, nullptr);
    g_dbus_connection_call(
        bus, kPortalName, kPortalPath, kSettingsInterface, "Read", g_variant_new("(ss)", kNamespace, kKey),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, G_CANCELLABLE(cancellable_),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // As with the bus request, a cancelled call must return before touching the object.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            auto* self = static_cast<SystemAppearance*>(data);
            if (!reply) {
                systemAppearanceLog().info("No desktop appearance setting ({}); following the toolkit",
                                           pub(std::string(error ? error->message : "no answer")));
                if (error) g_error_free(error);
                self->useToolkitSettings();
                return;
            }
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            self->applyPortalValue(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        },
        this);
}

SystemAppearance::~SystemAppearance() {
    if (cancellable_) {
        // Requests still pending then finish as cancelled, and their callbacks leave without using
        // this object.
        g_cancellable_cancel(G_CANCELLABLE(cancellable_));
        g_object_unref(cancellable_);
    }
    if (connection_) {
        if (signalId_) g_dbus_connection_signal_unsubscribe(connection_, signalId_);
        g_object_unref(connection_);
    }
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // The handler ids stay 0 unless the toolkit settings were in use.
        for (auto handler : settingsHandlers_) {
            if (handler) g_signal_handler_disconnect(settings, handler);
        }
    }
}

void SystemAppearance::applyPortalValue(void* variant) {
    GVariant* value = unboxed(static_cast<GVariant*>(variant));
    // A value of another type is ignored and the last known preference stays.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const unsigned scheme = g_variant_get_uint32(value);
        systemAppearanceLog().info("Desktop color scheme {}", scheme);
        setPrefersDark(colorSchemePrefersDark(scheme));
    }
    g_variant_unref(value);
}

// Runs at most once per object, either for want of a bus or after a failed Read, so the handler
// ids are not overwritten.
void SystemAppearance::useToolkitSettings() {
    GtkSettings* settings = gtk_settings_get_default();
    // There are no default settings without a display; the flag then keeps its current value.
    if (!settings) return;
    auto changed = +[](GObject*, GParamSpec*, gpointer data) {
        static_cast<SystemAppearance*>(data)->readToolkitSettings();
    };
    settingsHandlers_[0] = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed),
                                            this);
    settingsHandlers_[1] = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
    readToolkitSettings();
}

void SystemAppearance::readToolkitSettings() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    // g_object_get returned a copy of the name, which is ours to free.
    g_free(theme);
    // Either sign is enough: "Foo-dark" counts as dark even with the preference off.
    setPrefersDark(preferDark || themeNameIsDark(name.c_str()));
}

void SystemAppearance::setPrefersDark(bool dark) {
    // With GTK_THEME set to "Adwaita:dark", a portal value of 2 arrives as false and is still
    // stored as true.
    prefersDark_.setIfChanged(dark || forcedDark_);
}

} // namespace penvarro::platform::gtk
