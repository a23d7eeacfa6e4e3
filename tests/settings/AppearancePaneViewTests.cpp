/*
 * Drives the Appearance pane's slider, pickers and switches in a real window and checks them
 * against the settings behind them. A change in a control reaches the settings at once, while a
 * change in the settings reaches the control on a later turn of the main loop, so the second
 * direction is waited for. The tests detect unwanted writes by deleting the stored settings and
 * looking whether they come back, and they count how often the preview record would be published.
 */
#include "settings/AppearanceSettingsView.h"

#include "SettingsTestSupport.h"
#include "settings/AppearancePaneModel.h"

#include <nlohmann/json.hpp>

namespace appearancePaneViewTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using Access = SettingsTestAccess;
using model::CodeFontChoice;
using model::EditorFontChoice;

namespace {

class AppearancePaneViewTest : public SettingsGtkTest {
protected:
    int previewSaves = 0;
    // The callback only counts, so no preview record is written here. It uses previewSaves, which
    // is declared first and therefore exists before the settings do.
    model::AppearanceSettings settings{[this](const model::FilePreviewAppearance&) { ++previewSaves; }, defaults};
    // Declared after the settings so that it is destroyed before them, and the view inside it with
    // it.
    Gtk::Window window;

    AppearanceSettingsView& show() {
        auto* view = Gtk::make_managed<AppearanceSettingsView>(settings);
        window.set_child(*view);
        EXPECT_TRUE(showAndWait(window));
        return *view;
    }
    // Tells whether the settings are in the store at present. A test that removes the key first
    // can use this to see whether something has written since.
    bool stored() { return defaults.objectForKey(model::AppearanceSettings::defaultsKey).has_value(); }
};

// Guards against a loop in which the slider writes a setting, the setting moves the slider and
// that movement writes again.
TEST_F(AppearancePaneViewTest, TheSliderWritesOnceAndFollowsAMenuChangeWithoutWritingBack) {
    auto& view = show();
    auto& slider = Access::textSize(view);
    EXPECT_DOUBLE_EQ(slider.get_value(), settings.editorFontSize());
    EXPECT_DOUBLE_EQ(slider.get_adjustment()->get_lower(), 11);
    EXPECT_DOUBLE_EQ(slider.get_adjustment()->get_upper(), 24);
    EXPECT_FALSE(stored()) << "showing writes nothing";

    slider.set_value(18);
    // Checked without turning the main loop: the slider's write has to be immediate.
    EXPECT_DOUBLE_EQ(settings.editorFontSize(), 18);
    EXPECT_EQ(settings.loadPersistedState().editorFontSize, 18.0);
    // Whatever the binding does on its turn is not another write.
    defaults.remove(model::AppearanceSettings::defaultsKey);
    // Gives the binding its turn; a second write would put the removed key back.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored());

    // The View menu's bigger text, as it sets it.
    settings.setEditorFontSize(20);
    ASSERT_TRUE(stored());
    // Removes the write made by the settings call itself, so that a later one could only come from
    // the slider.
    defaults.remove(model::AppearanceSettings::defaultsKey);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return slider.get_value() == 20; }));
    // The slider has reached 20 by now; the extra time would let a write caused by that movement
    // show up.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored()) << "the slider moved by the binding wrote nothing";
    EXPECT_EQ(previewSaves, 0) << "text size does not touch the preview record";
}

TEST_F(AppearancePaneViewTest, PickersWriteTheirSettingsAndThePreviewRecordFollows) {
    auto& view = show();
    EXPECT_EQ(Access::mode(view).get_selected(), 0u) << "Follow System";
    EXPECT_EQ(Access::editorFont(view).get_selected(), 0u) << "the default";
    // The families installed here, as the toolkit lists them; code takes the monospaced ones.
    std::vector<model::InstalledFontFamily> installed;
    // The lists come from the window's own font context, so the expected rows fit whatever fonts
    // the machine has.
    for (const auto& family : view.get_pango_context()->list_families())
        installed.push_back({family->get_name().raw(), family->is_monospace()});
    const auto prose = model::pickerFontFamilies(installed, false);
    const auto code = model::pickerFontFamilies(installed, true);
    ASSERT_FALSE(prose.empty());
    ASSERT_FALSE(code.empty());
    // One more than the families, for the default entry in row 0.
    EXPECT_EQ(Access::editorFont(view).get_model()->get_n_items(), prose.size() + 1);
    EXPECT_EQ(Access::codeFont(view).get_model()->get_n_items(), code.size() + 1) << "only monospaced families";
    // Reads a row's text through the string list behind the picker.
    auto label = [](Gtk::DropDown& picker, guint index) {
        return std::dynamic_pointer_cast<Gtk::StringList>(picker.get_model())->get_string(index).raw();
    };
    EXPECT_EQ(label(Access::editorFont(view), 1), prose.front());
    // Older named choices must not be offered as rows. Code rows after the default are compared as
    // a whole; prose rows, the default's label included, are searched for the name.
    for (const auto* old : {"Helvetica Neue", "Charter", "Georgia", "New York", "Palatino", "Menlo", "Monaco"}) {
        for (guint i = 1; i <= code.size(); ++i) EXPECT_NE(label(Access::codeFont(view), i), old);
        if (std::find(prose.begin(), prose.end(), old) != prose.end()) continue; // really installed
        for (guint i = 0; i <= prose.size(); ++i)
            EXPECT_EQ(label(Access::editorFont(view), i).find(old), std::string::npos) << old;
    }

    // Selecting a row from code sends the same change notice as a user's pick, so the setting
    // follows at once.
    Access::mode(view).set_selected(2);
    EXPECT_EQ(settings.appearanceMode(), model::AppearanceMode::dark);
    EXPECT_EQ(previewSaves, 1);
    Access::darkTheme(view).set_selected(4);
    EXPECT_EQ(settings.darkCodeTheme(), model::DarkCodeTheme::dracula);
    Access::markdownTheme(view).set_selected(2);
    EXPECT_EQ(settings.mdTheme(), model::MdThemeChoice::forest);
    // One publication for each of the three changes: mode, dark theme and Markdown theme.
    EXPECT_EQ(previewSaves, 3);

    // A family picked is stored by its name; the default entry brings the application default back.
    Access::editorFont(view).set_selected(1);
    EXPECT_EQ(settings.editorFont(), model::EditorFontPreference::family(prose.front()));
    EXPECT_EQ(settings.loadPersistedState().editorFont, model::EditorFontPreference::family(prose.front()));
    Access::editorFont(view).set_selected(0);
    EXPECT_EQ(settings.editorFont(), model::EditorFontPreference::appDefault());
    // Families start at row 1, so row code.size() is the last one and matches code.back().
    Access::codeFont(view).set_selected(code.size());
    EXPECT_EQ(settings.codeFont(), model::CodeFontPreference::family(code.back()));
    // An older named choice shows as the family it is drawn with here.
    settings.setEditorFont(model::EditorFontPreference::custom(EditorFontChoice::georgia));
    // Uses the same lookup as the application, since the family standing in for Georgia depends on
    // the machine.
    const auto drawn = model::usedFontFamily(model::cssFontStack(EditorFontChoice::georgia));
    const auto at = std::find(prose.begin(), prose.end(), drawn);
    ASSERT_NE(at, prose.end()) << drawn;
    // The position in the family list plus one for the default entry: a family at index 4 is
    // selected as row 5.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return Access::editorFont(view).get_selected() == guint(at - prose.begin()) + 1; }));
    EXPECT_EQ(settings.editorFont(), model::EditorFontPreference::custom(EditorFontChoice::georgia))
        << "showing it does not rewrite it";

    // Flips the present value, so the switch really changes whatever the default is.
    Access::fullWidth(view).set_active(!settings.fullWidth());
    const bool fullWidth = settings.fullWidth();
    EXPECT_EQ(Access::fullWidth(view).get_active(), fullWidth);
    const int saves = previewSaves;
    Access::autoHideToolbar(view).set_active(!settings.autoHideToolbarInSingleTab());
    EXPECT_EQ(previewSaves, saves) << "layout does not touch the preview record";

    // A change made elsewhere shows in the pickers.
    settings.setLightCodeTheme(model::LightCodeTheme::tokyoNightLight);
    // Waited for, because this change starts in the settings and the picker follows later.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return Access::lightTheme(view).get_selected() == 3; }));
}

TEST_F(AppearancePaneViewTest, OneRightKeyOnTheSliderAddsOnePoint) {
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    auto& view = show();
    auto& slider = Access::textSize(view);
    // Read rather than assumed, so the test holds for any starting size that leaves room below the
    // upper limit of 24.
    const double before = settings.editorFontSize();
    // The key press goes to the focused widget of the focused window, so both have to have focus
    // before it is sent.
    ASSERT_TRUE(keyboard.focus(window));
    slider.grab_focus();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return slider.has_focus(); }));
    keyboard.press(XK_Right);
    // The key arrives as an event through the main loop, so the change has to be waited for.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return settings.editorFontSize() != before; }));
    // One press is one step of one point, for example from 15 to 16, and the slider and the
    // setting must agree on it.
    EXPECT_DOUBLE_EQ(settings.editorFontSize(), before + 1);
    EXPECT_DOUBLE_EQ(slider.get_value(), before + 1);
}

} // namespace

} // namespace appearancePaneViewTests
