#include "settings/EditorSettingsView.h"

#include <nlohmann/json.hpp>

#include "SettingsTestSupport.h"

namespace editorPaneViewTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using Access = SettingsTestAccess;

namespace {

class EditorPaneViewTest : public SettingsGtkTest {
protected:
    platform::NotificationCenter center;
    Gtk::Window window;

    EditorSettingsView& show() {
        auto* view = Gtk::make_managed<EditorSettingsView>(defaults, center);
        window.set_child(*view);
        EXPECT_TRUE(showAndWait(window));
        return *view;
    }
};

TEST_F(EditorPaneViewTest, CustomPathRowFollowsTheChoiceAndEditsAreStoredAsTyped) {
    auto& view = show();
    auto& pinnedPicker = Access::rulePicker(view, true);
    auto& pinnedPath = Access::customPath(view, true);
    auto& temporaryPath = Access::customPath(view, false);
    EXPECT_EQ(pinnedPicker.get_model()->get_n_items(), 6u);
    EXPECT_EQ(Access::rulePicker(view, false).get_model()->get_n_items(), 4u);
    EXPECT_FALSE(shownInForm(pinnedPath));
    EXPECT_FALSE(shownInForm(temporaryPath));
    EXPECT_TRUE(defaults.keys().empty()) << "showing writes nothing";

    pinnedPicker.set_selected(4);
    EXPECT_EQ(defaults.objectForKey("editor.image.pl.onInsert"), nlohmann::json("custom"));
    EXPECT_TRUE(shownInForm(pinnedPath));
    EXPECT_EQ(pinnedPath.get_text(), "${plroot}/assets/");
    EXPECT_FALSE(shownInForm(temporaryPath));
    pinnedPath.set_text("${plroot}/images/${date}");
    EXPECT_EQ(defaults.stringForKey("editor.image.pl.customPath"), "${plroot}/images/${date}");
    pinnedPicker.set_selected(0);
    EXPECT_FALSE(shownInForm(pinnedPath));
}

TEST_F(EditorPaneViewTest, TheHTMLToggleWritesPreviewOrCodeAndNotifiesOnce) {
    defaults.set("htmlDisplayMode", "something");
    auto& view = show();
    auto& toggle = Access::htmlPreview(view);
    EXPECT_TRUE(toggle.get_active());
    int heard = 0;
    auto observer = center.addObserver(model::HTMLDisplayModeDefault::didChangeNotification,
                                       [&](const platform::Notification&) { ++heard; });
    toggle.set_active(false);
    EXPECT_EQ(defaults.objectForKey("htmlDisplayMode"), nlohmann::json("code"));
    EXPECT_EQ(heard, 1);
    toggle.set_active(true);
    EXPECT_EQ(defaults.objectForKey("htmlDisplayMode"), nlohmann::json("preview"));
    EXPECT_EQ(heard, 2);
}

} // namespace

} // namespace editorPaneViewTests
