// Keys that reach the real editor page after the program has announced a new text for it: typed
// through the display server (XTest) into a window showing the page, the announcement sent to
// the page just before the first of them, so each one reaches the page while its text is on
// its way. And a click on a page kept busy: the keys typed after it wait for the page's answer.
// Needs a display with the XTest extension and the built page.

#include "RealPageTest.h"

#if defined(PENVARRO_TESTS_HAVE_XTEST)

#include <gdk/x11/gdkx.h>

#include "XKeyboard.h"
#include "editor/EditorWebViewInput.h"
#include "platform/gtk/WindowKeyboardOwner.h"

#include <string>
#include <utility>
#include <vector>

namespace keysForANewTextTests {

using namespace penvarro;
using namespace penvarro::test;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The page's text, as the page has it.
std::string pageText(editor::EditorWebView& view) {
    return js(view, "return webModules.core.getEditorText()").value_or(json("")).get<std::string>();
}

class KeysForANewTextTest : public RealPageTest {
protected:
    void SetUp() override {
        RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!keyboard_.available()) GTEST_SKIP() << "the display has no XTest extension";
        window_ = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window_), view_->gtkWidget());
        gtk_window_set_default_size(GTK_WINDOW(window_), 600, 400);
        gtk_window_present(GTK_WINDOW(window_));
        GdkSurface* surface = nullptr;
        ASSERT_TRUE(runMainLoopUntil([&] {
            surface = gtk_native_get_surface(GTK_NATIVE(window_));
            return surface && gdk_surface_get_mapped(surface);
        }));
        if (!GDK_IS_X11_SURFACE(surface)) GTEST_SKIP() << "the display is no X11 display";
        keyboard_.focus(gdk_x11_surface_get_xid(surface));
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(window_)); }, 60s))
            << "the display gives the window no focus";
        // Every key the page meets, as it meets it (modifier keys aside).
        js(*view_, R"JS(
            window.__seen = [];
            document.addEventListener("keydown", (e) => {
              if (!["Control", "Shift", "Alt", "Meta"].includes(e.key)) window.__seen.push(e.key);
            }, true);
        )JS");
    }
    void TearDown() override {
        if (window_) {
            gtk_window_set_child(GTK_WINDOW(window_), nullptr);
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        RealPageTest::TearDown();
    }

    std::size_t keysSeen() { return js(*view_, "return window.__seen.length").value_or(json(0)).get<std::size_t>(); }

    // Announces text `version` to the page as the first key reaches the window, ahead of that
    // key: every key typed then reaches the page after the announcement. Counts the presses of
    // Ctrl+S that reach the window.
    void announceAtTheFirstKey(std::uint64_t version) {
        version_ = version;
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                        KeysForANewTextTest* self) {
                             if (!std::exchange(self->announced_, true)) {
                                 self->view_->beginContentLoad(self->version_);
                                 // Straight to the page (the view sends it on a later turn).
                                 self->view_->bridge()->beginContentLoad(static_cast<std::int64_t>(self->version_), {});
                             }
                             if (gdk_keyval_to_lower(keyval) == GDK_KEY_s && (state & GDK_CONTROL_MASK))
                                 ++self->ctrlSPresses_;
                             return FALSE;
                         }),
                         this);
        gtk_widget_add_controller(window_, keys);
    }

    XKeyboard keyboard_;
    GtkWidget* window_ = nullptr;
    std::uint64_t version_ = 0;
    bool announced_ = false;
    int ctrlSPresses_ = 0;
};

} // namespace

// Each key reaches the page after the new text was announced, before it is committed: none
// changes the text that goes, and each is applied to the new text once it is committed, in the
// order typed: characters, editing keys and the editor's own shortcuts. A key the text does not
// take (Ctrl+S, the program's) goes back to the program at once, as ever.
TEST_F(KeysForANewTextTest, KeysThatReachTheOldTextGoIntoTheNewTextInTheOrderTyped) {
    ASSERT_NO_FATAL_FAILURE(commit("old text\n", "old.md", 1));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->hasEditorFocus(); }, 60s)) << "the text never took the keyboard";
    std::vector<std::string> reported;
    auto hooks = ViewHooks::on(*view_);
    hooks->contentChanged = [&](const platform::Utf16Text& text) { reported.push_back(text.toUtf8()); };

    announceAtTheFirstKey(2);
    keyboard_.burst([&] {
        keyboard_.type("ab");
        keyboard_.press(XK_BackSpace);
        keyboard_.type("c\n");
        keyboard_.press({XK_Control_L}, XK_End);
        keyboard_.type("z");
        keyboard_.press({XK_Control_L}, XK_s);
    });
    // a, b, BackSpace, c, Return, End, z, s.
    ASSERT_TRUE(runMainLoopUntil([&] { return keysSeen() == 8; }, 120s))
        << "the page met " << keysSeen() << " of the 8 keys";
    // The page did not use Ctrl+S: it came back to the window (its second press there).
    EXPECT_TRUE(runMainLoopUntil([&] { return ctrlSPresses_ == 2; }, 60s)) << ctrlSPresses_;
    EXPECT_EQ(pageText(*view_), "old text\n") << "a key changed the text on its way out";
    EXPECT_TRUE(reported.empty()) << reported.front();

    auto committed = awaitOutcome<bool>([&](auto d) {
        view_->commitContentLoad(std::make_shared<const std::string>("new text\n"), "new.md", 2, {}, d);
    });
    ASSERT_TRUE(committed && *committed);
    js(*view_, "return webModules.core.settleContentChanges()");
    const std::string expected = "ac\nnew text\nz";
    EXPECT_EQ(pageText(*view_), expected);
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), expected);
    for (const auto& text : reported) EXPECT_EQ(text.find("old"), std::string::npos) << text;
}

// A text that opens read-only takes none of the keys kept for it.
TEST_F(KeysForANewTextTest, ATextThatOpensReadOnlyTakesNoneOfTheKeysKeptForIt) {
    ASSERT_NO_FATAL_FAILURE(commit("old text\n", "old.md", 1));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->hasEditorFocus(); }, 60s)) << "the text never took the keyboard";
    view_->setReadOnly(true);
    announceAtTheFirstKey(2);
    keyboard_.burst([&] { keyboard_.type("xy\n"); });
    ASSERT_TRUE(runMainLoopUntil([&] { return keysSeen() == 3; }, 120s)) << "the page met " << keysSeen() << " keys";
    auto committed = awaitOutcome<bool>([&](auto d) {
        view_->commitContentLoad(std::make_shared<const std::string>("locked\n"), "locked.md", 2, {}, d);
    });
    ASSERT_TRUE(committed && *committed);
    js(*view_, "return webModules.core.settleContentChanges()");
    EXPECT_EQ(pageText(*view_), "locked\n");
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), "locked\n");
}

using ClickOnABusyPageTest = KeysForANewTextTest;

// The page is kept busy past the 2 s a page gets to answer a click (as another page loading in
// its web process keeps it, for seconds on a slow machine): the keys typed after the click wait
// until the page has handled it, not until the 2 s are out.
TEST_F(ClickOnABusyPageTest, KeysAfterAClickWaitForABusyPagesAnswer) {
    ASSERT_NO_FATAL_FAILURE(commit("Plain words on the first line.\n\nMore words.\n", "words.md", 1));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->hasEditorFocus(); }, 60s)) << "the text never took the keyboard";
    // The window's key hold, which the keys after a click wait in.
    platform::gtk::WindowKeyboardOwner::install(
        GTK_WINDOW(window_), [](GdkEvent*) -> std::optional<platform::KeyHold> { return std::nullopt; });
    bool busyDone = false;
    view_->bridge()->runModuleScript("const until = Date.now() + 3500; while (Date.now() < until) {} return true",
                                     json::object(), [&](auto) { busyDone = true; });
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    keyboard_.click(gdk_x11_surface_get_xid(surface), 120, 20);
    ASSERT_TRUE(
        runMainLoopUntil([&] { return capture_.contains("Typed keys wait until the page has the click"); }, 60s))
        << "the release never reached the web view";
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return capture_.contains("The page has handled the click") || capture_.contains("as no click of its own");
        },
        60s));
    EXPECT_TRUE(busyDone);
    EXPECT_TRUE(capture_.contains("The page has handled the click"));
    EXPECT_FALSE(capture_.contains("as no click of its own")) << "the keys went on before the page had the click";
}

using APageDownForGoodTest = KeysForANewTextTest;

// The page's process ends while it is busy with keys it has not reported, and nothing reloads it
// (as after the last crash the session allows): the window's keys and commands go on (a close
// waits for no key), the keys typed for the text are kept, those typed while the page is down
// too, and Reload Editor puts them all into the text, in the order typed, ahead of a key typed
// while it loads.
TEST_F(APageDownForGoodTest, KeysKeptWhileThePageIsDownGoIntoTheReloadedTextAndTheWindowGoesOn) {
    ASSERT_NO_FATAL_FAILURE(commit("start\n", "keys.md", 1));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->hasEditorFocus(); }, 60s)) << "the text never took the keyboard";
    platform::gtk::WindowKeyboardOwner::install(
        GTK_WINDOW(window_), [](GdkEvent*) -> std::optional<platform::KeyHold> { return std::nullopt; });
    auto* owner = platform::gtk::WindowKeyboardOwner::of(window_);
    ASSERT_TRUE(owner);
    auto content = [&] { return internals(view_).coreModule().currentContent().toUtf8(); };
    keyboard_.burst([&] {
        keyboard_.press({XK_Control_L}, XK_End);
        keyboard_.type("1");
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return content() == "start\n1"; }, 60s)) << content();

    auto hooks = ViewHooks::on(*view_);
    // As the session does once the page has ended too often.
    hooks->webProcessCrash = [&] { view_->giveUpReloading(); };
    // The page is kept busy: the keys typed meanwhile reach its process, unreported.
    struct Presses {
        int all = 0;
        int ctrlW = 0;
    } presses;
    GtkEventController* counter = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(counter, GTK_PHASE_CAPTURE);
    g_signal_connect(counter, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, Presses* seen) {
                         ++seen->all;
                         if (gdk_keyval_to_lower(keyval) == GDK_KEY_w && (state & GDK_CONTROL_MASK)) ++seen->ctrlW;
                         return FALSE;
                     }),
                     &presses);
    gtk_widget_add_controller(view_->gtkWidget(), counter);
    view_->bridge()->runModuleScript("const until = Date.now() + 4000; while (Date.now() < until) {} return true",
                                     json::object(), [](auto) {});
    keyboard_.burst([&] { keyboard_.type("ab"); });
    ASSERT_TRUE(runMainLoopUntil([&] { return presses.all == 2; }, 60s)) << presses.all;
    webkit_web_view_terminate_web_process(view_->webView());
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->hasGivenUpWaitingForReady(); }, 60s));
    ASSERT_TRUE(capture_.contains("2 typed keys the page had not reported")) << "the page took the keys in time";

    // Keys typed while it is down: those for the text are kept, a command's goes on (the page
    // takes no Ctrl+W: it goes on to the window), and so does a close.
    auto* input = editor::EditorWebViewInput::of(*view_);
    ASSERT_TRUE(input);
    keyboard_.burst([&] {
        keyboard_.type("xy");
        keyboard_.press({XK_Control_L}, XK_w);
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return presses.ctrlW == 1; }, 30s))
        << "the window's keys wait for a page that never comes back";
    EXPECT_TRUE(runMainLoopUntil([&] { return input->keysKeptForText() == 4; }, 30s)) << input->keysKeptForText();
    bool closes = false;
    owner->afterKeysTypedBefore(platform::KeyHold::windowCloses, [&] { closes = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return closes; }, 30s)) << "the close waits for a page that never comes back";

    // Reload Editor: the host begins the text's load when the page reports ready.
    int readies = 0;
    hooks->editorReady = [&] {
        ++readies;
        view_->beginContentLoad(2);
    };
    view_->reloadEditor();
    keyboard_.burst([&] { keyboard_.type("n"); });
    ASSERT_TRUE(runMainLoopUntil([&] { return readies == 1; }, 60s)) << "the reloaded page never became ready";
    const auto text = content();
    auto committed = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>(text), "keys.md", 2, {}, d); });
    ASSERT_TRUE(committed && *committed);
    EXPECT_TRUE(runMainLoopUntil([&] { return content() == "start\n1abxyn"; }, 60s)) << content();
    EXPECT_EQ(input->keysKeptForText(), 0u);
}

} // namespace keysForANewTextTests

#endif
