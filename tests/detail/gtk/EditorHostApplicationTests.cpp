/*
 * Checks how EditorHostApplication runs the action bound to a key press, names its accelerator,
 * fills the clipboard and builds a KeyEvent from a raw key press. The accelerator calls take only
 * the event, so the fixture makes its application the default one and clears it again, which the
 * test without an application relies on. Activated actions append their names to a list the tests
 * compare. The clipboard and keymap tests work on the live display and run the main loop while
 * they wait.
 */
#include "WebViewTestSupport.h"

#include "detail/EditorHostApplication.h"
#include "editor/EditorWebViewInput.h"

#include "model/AppShortcut.h"

#include <gtk/gtk.h>

#include <functional>

namespace editorHostApplicationTests {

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
        // GApplication keeps no reference for the default, so it is cleared while the object still
        // exists.
        g_application_set_default(nullptr);
        g_object_unref(app);
    }
    // Binds a new action to `accel` and returns a borrowed pointer, valid while the application's
    // action map holds the action. Several actions may share one accelerator.
    GSimpleAction* add(const char* name, const char* accel, bool enabled = true) {
        GSimpleAction* action = g_simple_action_new(name, nullptr);
        g_simple_action_set_enabled(action, enabled);
        // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can
        // cast.
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                             static_cast<EditorHostApplicationTest*>(data)->ran.push_back(
                                 g_action_get_name(G_ACTION(a)));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
        // Accelerators are set for the name with its group: "save" is registered as "app.save",
        // while the handler records just "save".
        std::string detailed = std::string("app.") + name;
        const char* accels[] = {accel, nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
        return action;
    }
};

} // namespace

TEST_F(EditorHostApplicationTest, RunsTheFirstEnabledActionOfTheAccelerator) {
    // The disabled action comes first on the same keys, so a lookup that stopped at the first
    // match would run nothing.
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

// A plain TEST without the fixture, so no default application is set when the key arrives.
TEST(EditorHostApplicationNoApp, WithoutAnApplicationNothingIsHandled) {
    test::webViewResourceDir();
    EXPECT_FALSE(EditorHostApplication::activateAccelerator(KeyEvent{'s', KeyModifiers::ctrl}));
}

TEST(EditorHostClipboard, CopyPutsTheTextOnTheClipboard) {
    test::webViewResourceDir();
    EditorHostApplication::copyToClipboard("copied ü");
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    std::optional<std::string> text;
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // A failed read gives null, stored as an empty string so that the wait ends and the
            // comparison fails.
            g_autofree char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            *static_cast<std::optional<std::string>*>(data) = t ? t : "";
        },
        &text);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, "copied ü");
}

TEST(EditorHostKeys, ShortcutsMatchOnACyrillicLayoutLikeOnALatinOne) {
    test::webViewResourceDir();
    GdkDisplay* display = gdk_display_get_default();
    // The key of `keyval` at `level` in the display's keymap (0 when there is none).
    auto keycodeOf = [&](guint keyval, int level) -> guint {
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        guint keycode = 0;
        if (gdk_display_map_keyval(display, keyval, &keys, &count)) {
            // Takes the first key with the symbol at this level, in whichever layout group; level
            // 0 is the unshifted symbol.
            for (int i = 0; i < count && !keycode; ++i) {
                if (keys[i].level == level) keycode = keys[i].keycode;
            }
        }
        g_free(keys);
        return keycode;
    };
    // True only if the program started and exited with status 0, so a missing tool counts as a
    // failure. The arguments are taken by value because argv needs writable pointers into them.
    auto run = [](std::vector<std::string> args) {
        std::vector<gchar*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        gint status = 0;
        return g_spawn_sync(nullptr, argv.data(), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
               g_spawn_check_wait_status(status, nullptr);
    };
    const char* displayName = std::getenv("DISPLAY");
    test::TempDir dir;
    const std::string saved = (dir.path() / "keymap.xkb").string();
    if (!displayName || !run({"xkbcomp", "-xkb", displayName, saved})) {
        GTEST_SKIP() << "the display's keymap cannot be read (X11 with xkbcomp needed)";
    }
    // setxkbmap changes the keymap of the whole display, so the saved one is loaded back however
    // the test returns, skips included. Declared after `dir`, this is destroyed first, while the
    // saved file still exists.
    struct Restore {
        std::function<bool(std::vector<std::string>)> run;
        std::string saved, display;
        ~Restore() { run({"xkbcomp", saved, display}); }
    } restore{run, saved, displayName};
    // GDK learns of the new keymap through the main loop, so wait until it can map a Cyrillic
    // letter.
    if (!run({"setxkbmap", "-layout", "us,ru"}) ||
        !test::runMainLoopUntil([&] { return keycodeOf(GDK_KEY_Cyrillic_ka, 0) != 0; })) {
        GTEST_SKIP() << "the display's keyboard layouts cannot be changed here";
    }
    // Ctrl+R on the Russian layout types "к" on the r key; Ctrl+Shift+F types "А" on the f key.
    auto readingMode = EditorHostApplication::keyEventFor(display, GDK_KEY_Cyrillic_ka,
                                                          keycodeOf(GDK_KEY_Cyrillic_ka, 0), GDK_CONTROL_MASK);
    EXPECT_EQ(model::AppShortcut::forEvent(readingMode), model::AppShortcut(model::AppShortcut::readingMode));
    // The keyval is the shifted capital, but the key is looked up by the small letter at level 0:
    // the physical key is the same and Shift is in the mask.
    auto fullWidth = EditorHostApplication::keyEventFor(display, GDK_KEY_Cyrillic_A, keycodeOf(GDK_KEY_Cyrillic_a, 0),
                                                        GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_EQ(model::AppShortcut::forEvent(fullWidth), model::AppShortcut(model::AppShortcut::fullWidth));
    // The accelerator looked up for the main menu is the Latin one too.
    EXPECT_EQ(EditorHostApplication::acceleratorName(readingMode), "<Control>r");
    // A Latin press stays what it typed.
    auto latin = EditorHostApplication::keyEventFor(display, GDK_KEY_r, keycodeOf(GDK_KEY_r, 0), GDK_CONTROL_MASK);
    EXPECT_EQ(latin.keyval, static_cast<std::uint32_t>(GDK_KEY_r));
    EXPECT_EQ(latin.modifiers, KeyModifiers::ctrl);
}

} // namespace editorHostApplicationTests
