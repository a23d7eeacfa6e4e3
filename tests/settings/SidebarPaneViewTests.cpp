/*
 * Runs the sidebar settings view in a real GTK window and checks the link between its two switches
 * and the stored settings in both directions. One test flips the switches and reads the result
 * from the settings object and from a second one built on the same defaults. The other changes the
 * settings object and waits for the switch to follow. In both, the record under the defaults key
 * shows whether something was written.
 */
#include "settings/SidebarSettingsView.h"

#include <nlohmann/json.hpp>

#include "SettingsTestSupport.h"

namespace sidebarPaneViewTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;

namespace {

class SidebarPaneViewTest : public SettingsGtkTest {};

TEST_F(SidebarPaneViewTest, BothSwitchesAreOnWithNothingStoredAndWriteTheSettings) {
    model::SidebarSettings settings(defaults);
    // Locals go in reverse order, so the window and the managed view inside it are gone before the
    // settings.
    auto* view = Gtk::make_managed<SidebarSettingsView>(settings);
    Gtk::Window window;
    window.set_child(*view);
    auto& hidden = SettingsTestAccess::hiddenFiles(*view);
    auto& unsupported = SettingsTestAccess::unsupportedFiles(*view);
    EXPECT_TRUE(hidden.get_active());
    EXPECT_TRUE(unsupported.get_active());
    EXPECT_FALSE(defaults.objectForKey(model::SidebarSettings::defaultsKey)) << "showing writes nothing";

    hidden.set_active(false);
    EXPECT_FALSE(settings.showHiddenFiles());
    EXPECT_TRUE(settings.showUnopenableFiles());
    unsupported.set_active(false);
    EXPECT_FALSE(settings.showUnopenableFiles());
    // What is stored is what a new instance reads.
    model::SidebarSettings reread(defaults);
    EXPECT_FALSE(reread.showHiddenFiles());
    EXPECT_FALSE(reread.showUnopenableFiles());
}

TEST_F(SidebarPaneViewTest, SwitchesFollowAChangeMadeElsewhereWithoutWritingItBack) {
    model::SidebarSettings settings(defaults);
    auto* view = Gtk::make_managed<SidebarSettingsView>(settings);
    Gtk::Window window;
    window.set_child(*view);
    auto& hidden = SettingsTestAccess::hiddenFiles(*view);
    auto& unsupported = SettingsTestAccess::unsupportedFiles(*view);

    settings.setShowHiddenFiles(false);
    ASSERT_TRUE(defaults.objectForKey(model::SidebarSettings::defaultsKey).has_value());
    // The binding moves the switch on a later turn; had it written the value back, the record
    // would be stored again.
    defaults.remove(model::SidebarSettings::defaultsKey);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !hidden.get_active(); }));
    EXPECT_TRUE(unsupported.get_active());
    // A late write would need main-loop turns too, so the record is checked only after another 50
    // ms of them.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(defaults.objectForKey(model::SidebarSettings::defaultsKey));
}

} // namespace

} // namespace sidebarPaneViewTests
