/*
 * Checks where the light or dark preference comes from: the desktop portal over D-Bus, the
 * toolkit's settings when no portal answers, or a theme named in GTK_THEME. A fake portal on a
 * private bus keeps the real desktop's setting out of it; it serves on one connection while
 * SystemAppearance listens on another. Answers arrive only as the main loop runs, so the tests
 * wait for a state or a log line before they check. The toolkit settings and the environment are
 * shared by the whole process, so a value left there would reach later tests.
 */
#include "platform/gtk/SystemAppearance.h"
#include "platform/Log.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace systemAppearanceTests {

using penvarro::platform::LogCapture;
using penvarro::platform::gtk::SystemAppearance;
using penvarro::test::PrivateBus;
using penvarro::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// A desktop portal that answers the appearance setting and can announce changes.
class FakePortal {
public:
    FakePortal(GDBusConnection* connection, unsigned colorScheme) : connection_(connection), colorScheme_(colorScheme) {
        // Only the method is described. The change signal is emitted directly on the connection
        // and needs no entry here.
        static const char* xml = "<node><interface name='org.freedesktop.portal.Settings'>"
                                 "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                 "<arg type='v' direction='out'/></method>"
                                 "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        // GDBus takes plain function pointers, so the handler captures nothing and gets the portal
        // through its user data.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakePortal*>(data);
                const gchar* ns = nullptr;
                const gchar* key = nullptr;
                // "&s" borrows the strings from the parameters: nothing is copied or freed, and
                // the pointers last only as long as the parameters do.
                g_variant_get(parameters, "(&s&s)", &ns, &key);
                ++self->reads;
                // One setting is known; a request for another gets an error reply, so the caller
                // is not left waiting.
                if (std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                               "no");
                    return;
                }
                // Read answers the value wrapped in one more variant.
                GVariant* inner = g_variant_new_variant(g_variant_new_uint32(self->colorScheme_));
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
            },
            nullptr,
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
        // The name is taken after the object is registered, so a call that arrives as soon as the
        // name has an owner finds the object there.
        PrivateBus::requestName(connection_, "org.freedesktop.portal.Desktop");
    }
    ~FakePortal() {
        // The handler holds a pointer to this object, so it has to go first. The connection is
        // borrowed and must still exist, which holds in the tests because the portal is declared
        // after the connections and destroyed before them.
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(info_);
    }

    void change(const char* ns, const char* key, unsigned value) {
        // Stored whatever setting the signal names, so a later Read of the color scheme answers
        // this value too.
        colorScheme_ = value;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
        // Emitting only queues the message; the flush writes it out before change() returns.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    int reads = 0;

private:
    GDBusConnection* connection_;
    unsigned colorScheme_;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
};

// The members are built in order, the bus before the two connections made from it. The destructor
// closes the connections while the bus still exists, and skips a null one; the tests assert the
// ones they need.
struct Connections {
    PrivateBus bus;
    GDBusConnection* service = bus.connect();
    GDBusConnection* client = bus.connect();
    ~Connections() {
        for (auto* c : {client, service}) {
            if (!c) continue;
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
    }
};

} // namespace

TEST(SystemAppearance, ColorSchemeValues) {
    // In the portal's setting 0 is no preference, 1 prefers dark and 2 prefers light, so only 1
    // gives true.
    EXPECT_FALSE(SystemAppearance::colorSchemePrefersDark(0));
    EXPECT_TRUE(SystemAppearance::colorSchemePrefersDark(1));
    EXPECT_FALSE(SystemAppearance::colorSchemePrefersDark(2));
}

TEST(SystemAppearance, FollowsThePortalAndItsChanges) {
    gtk_init();
    Connections bus;
    ASSERT_TRUE(bus.service && bus.client);
    FakePortal portal(bus.service, 1);
    SystemAppearance appearance(bus.client);
    EXPECT_FALSE(appearance.prefersDark()) << "light until the portal answers";
    ASSERT_TRUE(runMainLoopUntil([&] { return appearance.prefersDark(); }, 20s));

    int changes = 0;
    // Reading the preference inside the first function is what ties it to the second, which counts
    // the changes.
    penvarro::platform::withObservationTracking([&] { (void)appearance.prefersDark(); }, [&] { ++changes; });
    // Another setting changing says nothing about the appearance.
    portal.change("org.gnome.desktop.interface", "color-scheme", 2);
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(runMainLoopUntil([&] { return !appearance.prefersDark(); }, 20s));
    // Signals from one sender arrive in order, so the unrelated one has been received by now. Had
    // it counted as well, this would be 2.
    EXPECT_EQ(changes, 1);
    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return appearance.prefersDark(); }, 20s));
}

TEST(SystemAppearance, WithoutAPortalTheToolkitSettingsDecide) {
    gtk_init();
    Connections bus;
    ASSERT_TRUE(bus.client);
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    LogCapture capture;
    SystemAppearance appearance(bus.client);
    // Light is also the state before any answer, so prefersDark() could not show that the fallback
    // was reached; the log line does.
    ASSERT_TRUE(runMainLoopUntil([&] { return capture.contains("following the toolkit"); }, 20s));
    EXPECT_FALSE(appearance.prefersDark());
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The main loop does not run in between: the property's change notification is delivered
    // inside g_object_set, and the preference has to follow at once.
    EXPECT_TRUE(appearance.prefersDark());
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_FALSE(appearance.prefersDark());
}

TEST(SystemAppearance, ThemeNamesThatAreDark) {
    struct Case {
        const char* value;
        bool dark;
    };
    // Dark has to be a separate ending, after ":" or "-" in these cases, so "darkness" does not
    // count. A null name is accepted and is not dark.
    for (const auto& c : {Case{nullptr, false}, Case{"", false}, Case{"Adwaita", false}, Case{"Adwaita:dark", true},
                          Case{"Adwaita-dark", true}, Case{"HighContrast", false}, Case{"darkness", false}})
        EXPECT_EQ(SystemAppearance::themeNameIsDark(c.value), c.dark) << (c.value ? c.value : "(unset)");
}

// A dark theme forced through GTK_THEME wins over a portal that prefers light, from the start.
TEST(SystemAppearance, ADarkThemeNamedByTheEnvironmentIsDarkWhateverThePortalSays) {
    gtk_init();
    const char* before = g_getenv("GTK_THEME");
    // Copied because the pointer from g_getenv may no longer be valid once the variable is set.
    const std::string saved = before ? before : "";
    // Has to be in place before SystemAppearance is created, since the first check looks at the
    // state straight after construction.
    g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
    Connections bus;
    ASSERT_TRUE(bus.service && bus.client);
    FakePortal portal(bus.service, 2);
    LogCapture capture;
    SystemAppearance appearance(bus.client);
    EXPECT_TRUE(appearance.prefersDark());
    // Waits until the portal's 2 has come in. Without this the second check could pass simply
    // because no answer had arrived to compete with the theme.
    ASSERT_TRUE(runMainLoopUntil([&] { return capture.contains("Desktop color scheme 2"); }, 20s));
    EXPECT_TRUE(appearance.prefersDark());
    // The old pointer is only tested for null; the text comes from the copy. A variable that was
    // unset is removed again, not left empty.
    if (before) {
        g_setenv("GTK_THEME", saved.c_str(), TRUE);
    } else {
        g_unsetenv("GTK_THEME");
    }
}

} // namespace systemAppearanceTests
