#include "WebViewTestSupport.h"

#include "detail/EditorHostApplication.h"
#include "editor/EditorWebViewInput.h"

#include <gtk/gtk.h>

using namespace penvarro;
using detail::EditorHostApplication;
using model::KeyEvent;
using model::KeyModifiers;

namespace {

// A GTK application made the default one, with actions bound to accelerators.
struct EditorHostApplicationTest : ::testing::Test {
    GtkApplication* app = nullptr;
    std::vector<std::string> ran;

    void SetUp() override {
        test::webViewResourceDir(); // GTK set up once per binary
        app = gtk_application_new("com.penvarro.tests.EditorHostApplication", G_APPLICATION_NON_UNIQUE);
        g_application_set_default(G_APPLICATION(app));
    }
    void TearDown() override {
        g_application_set_default(nullptr);
        g_object_unref(app);
    }
    GSimpleAction* add(const char* name, const char* accel, bool enabled = true) {
        GSimpleAction* action = g_simple_action_new(name, nullptr);
        g_simple_action_set_enabled(action, enabled);
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                             static_cast<EditorHostApplicationTest*>(data)->ran.push_back(g_action_get_name(G_ACTION(a)));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
        std::string detailed = std::string("app.") + name;
        const char* accels[] = {accel, nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
        return action;
    }
};

} // namespace

TEST_F(EditorHostApplicationTest, RunsTheFirstEnabledActionOfTheAccelerator) {
    add("saveDisabled", "<Control>s", false);
    add("save", "<Control>s");
    add("fullWidth", "<Shift><Control>f");
    EXPECT_TRUE(EditorHostApplication::activateAccelerator(KeyEvent{'s', KeyModifiers::ctrl}));
    EXPECT_EQ(ran, std::vector<std::string>{"save"});
    // The shifted letter of the event is the same key.
    EXPECT_TRUE(EditorHostApplication::activateAccelerator(KeyEvent{'F', KeyModifiers::ctrl | KeyModifiers::shift}));
    EXPECT_EQ(ran.back(), "fullWidth");
    EXPECT_FALSE(EditorHostApplication::activateAccelerator(KeyEvent{'k', KeyModifiers::ctrl}));
    EXPECT_EQ(EditorHostApplication::acceleratorName(KeyEvent{'s', KeyModifiers::ctrl}), "<Control>s");
}

TEST_F(EditorHostApplicationTest, NothingRunsWhenEveryBoundActionIsDisabled) {
    add("print", "<Control>p", false);
    EXPECT_FALSE(EditorHostApplication::activateAccelerator(KeyEvent{'p', KeyModifiers::ctrl}));
    EXPECT_TRUE(ran.empty());
}

TEST(EditorHostApplicationNoApp, WithoutAnApplicationNothingIsHandled) {
    test::webViewResourceDir();
    EXPECT_FALSE(EditorHostApplication::activateAccelerator(KeyEvent{'s', KeyModifiers::ctrl}));
}

TEST(EditorHostClipboard, CopyPutsTheTextOnTheClipboard) {
    test::webViewResourceDir();
    EditorHostApplication::copyToPasteboard("copied ü");
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    std::optional<std::string> text;
    gdk_clipboard_read_text_async(clipboard, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        g_autofree char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        *static_cast<std::optional<std::string>*>(data) = t ? t : "";
    }, &text);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, "copied ü");
}
