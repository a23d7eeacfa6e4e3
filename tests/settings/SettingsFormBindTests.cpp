/*
 * Checks the tie that SettingsForm::bind makes between a control and a SettingKey, which is a pair
 * of functions, one reading the value and one writing it. A change to the control must go through
 * the writing function once, while a change made to the setting elsewhere must move the control
 * without coming back as a write. The shared write counter tells the two apart. Keys over the
 * Defaults store are taken up when the control is shown again; keys over observable properties
 * move it while it shows.
 */
#include "settings/SettingsForm.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "platform/Observation.h"

namespace settingsFormBindTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;

namespace {

// A switch, a drop-down, a scale and an entry in one window, each bound to its own key of the
// test's store; every write through a key is counted.
class SettingsFormBindTest : public SettingsGtkTest {
protected:
    Gtk::Window window;
    Gtk::Box form{Gtk::Orientation::VERTICAL, 6};
    Gtk::Switch toggle;
    // Managed, so the box it is appended to owns it, while the other controls are members of the
    // fixture.
    Gtk::DropDown* picker = Gtk::make_managed<Gtk::DropDown>(std::vector<Glib::ustring>{"One", "Two", "Three"});
    Gtk::Scale scale{Gtk::Adjustment::create(0, 0, 100), Gtk::Orientation::HORIZONTAL};
    Gtk::Entry entry;
    // Raised in the keys' writing functions alone: a test that calls defaults.set or a property's
    // set directly leaves it unchanged.
    int writes = 0;

    // One kind of control: what the user does to it, what that stores, a value stored under
    // its key from elsewhere, and whether the control shows that value.
    struct Kind {
        const char* name;
        const char* key;
        std::function<void()> userChange;
        // What the store must hold after userChange, compared as JSON.
        nlohmann::json written;
        // Must differ from what the control shows in an empty store, or the wait for showsStored
        // would pass without any move.
        nlohmann::json stored;
        std::function<bool()> showsStored;
    };
    // The user changes must also differ from the values stored at the start of the first test,
    // since a control set to the value it already has reports no change: true becomes false, 1
    // becomes 2, 25 becomes 40 and "first" becomes "typed".
    std::vector<Kind> kinds() {
        return {
            {"switch", "bound.switch", [this] { toggle.set_active(false); }, false, true,
             [this] { return toggle.get_active(); }},
            {"drop-down", "bound.dropDown", [this] { picker->set_selected(2); }, 2, 1,
             [this] { return picker->get_selected() == 1; }},
            {"scale", "bound.scale", [this] { scale.set_value(40); }, 40.0, 70.0,
             [this] { return scale.get_value() == 70; }},
            {"entry", "bound.entry", [this] { entry.set_text("typed"); }, "typed", "stored elsewhere",
             [this] { return entry.get_text() == "stored elsewhere"; }},
        };
    }

    // Call it once in a test and before the window shows, as it both fills the window and binds
    // the controls.
    void bindAll() {
        form.append(toggle);
        form.append(*picker);
        form.append(scale);
        form.append(entry);
        window.set_child(form);
        SettingsForm::bind(toggle, SettingKey<bool>{[this] { return defaults.boolForKey("bound.switch"); },
                                                    [this](const bool& value) {
                                                        ++writes;
                                                        defaults.set("bound.switch", value);
                                                    }});
        // The store is read as a double and cut to a whole position, so a stored 2 selects
        // "Three".
        SettingsForm::bind(
            *picker, SettingKey<std::size_t>{[this] { return std::size_t(defaults.doubleForKey("bound.dropDown")); },
                                             [this](const std::size_t& index) {
                                                 ++writes;
                                                 defaults.set("bound.dropDown", index);
                                             }});
        SettingsForm::bind(scale, SettingKey<double>{[this] { return defaults.doubleForKey("bound.scale"); },
                                                     [this](const double& value) {
                                                         ++writes;
                                                         defaults.set("bound.scale", value);
                                                     }});
        // The reading gives an optional string, so a key with nothing stored shows as empty text.
        SettingsForm::bind(entry,
                           SettingKey<std::string>{[this] { return defaults.stringForKey("bound.entry").value_or(""); },
                                                   [this](const std::string& text) {
                                                       ++writes;
                                                       defaults.set("bound.entry", text);
                                                   }});
    }
};

TEST_F(SettingsFormBindTest, ControlsShowTheirKeysAndTheUsersChangesAreWritten) {
    // None of these is a control's untouched state (off, 0, 0 and empty), so the matches below
    // must come from the store.
    defaults.set("bound.switch", true);
    defaults.set("bound.dropDown", 1);
    defaults.set("bound.scale", 25.0);
    defaults.set("bound.entry", "first");
    bindAll();
    ASSERT_TRUE(showAndWait(window));
    EXPECT_TRUE(toggle.get_active());
    EXPECT_EQ(picker->get_selected(), 1u);
    EXPECT_EQ(scale.get_value(), 25);
    EXPECT_EQ(entry.get_text(), "first");
    EXPECT_EQ(writes, 0) << "showing writes nothing";

    for (const auto& kind : kinds()) {
        const int before = writes;
        // No main loop turn follows, so the write has to happen during the change itself.
        kind.userChange();
        // The drop-down stores an unsigned index and the table holds a signed 2; nlohmann::json
        // compares such numbers by value.
        EXPECT_EQ(defaults.objectForKey(kind.key), kind.written) << kind.name;
        EXPECT_EQ(writes, before + 1) << kind.name;
    }
}

TEST_F(SettingsFormBindTest, ChangingTheKeyMovesTheControlWhenItIsShownAgain) {
    bindAll();
    ASSERT_TRUE(showAndWait(window));
    // Hiding the box unmaps the controls but keeps the window open; the switch stands for all four
    // in the wait.
    form.set_visible(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !toggle.get_mapped(); }));

    const auto all = kinds();
    for (const auto& kind : all) {
        defaults.set(kind.key, kind.stored);
        EXPECT_FALSE(kind.showsStored()) << kind.name << " moved before it was shown";
    }
    form.set_visible(true);
    for (const auto& kind : all) {
        EXPECT_TRUE(test::runMainLoopUntil(kind.showsStored)) << kind.name;
        // The control held an older value when it was shown again and must not have stored that
        // over the new one.
        EXPECT_EQ(defaults.objectForKey(kind.key), kind.stored) << kind.name;
    }
    EXPECT_EQ(writes, 0) << "moving a control to its key writes nothing";
}

// Settings held in observable properties (as the sidebar and appearance settings are): a change
// made elsewhere moves the control while it shows, and the control's own change is written once.
TEST_F(SettingsFormBindTest, AKeyOverObservableSettingsMovesItsControlAtOnce) {
    platform::Observable<bool> on{false};
    platform::Observable<std::size_t> choice{0};
    // A template lambda, so one body makes the bool key and the index key, counting writes as
    // bindAll's keys do.
    auto observed = [&]<class Value>(platform::Observable<Value>& property) {
        return SettingKey<Value>{[&property] { return property.get(); },
                                 [this, &property](const Value& value) {
                                     ++writes;
                                     property.set(value);
                                 }};
    };
    form.append(toggle);
    form.append(*picker);
    window.set_child(form);
    SettingsForm::bind(toggle, observed(on));
    SettingsForm::bind(*picker, observed(choice));
    ASSERT_TRUE(showAndWait(window));

    // Set on the properties themselves, past the keys' writing functions, so writes has to stay at
    // 0.
    on.set(true);
    choice.set(2);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return toggle.get_active() && picker->get_selected() == 2; }));
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(writes, 0) << "moving a control to its key writes nothing";

    toggle.set_active(false);
    // The write changes the property, which may in turn notify the control. Time is given for that
    // echo: a second write would make the count 2.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(on.get());
    EXPECT_FALSE(toggle.get_active());
    EXPECT_EQ(writes, 1);
}

} // namespace

} // namespace settingsFormBindTests
