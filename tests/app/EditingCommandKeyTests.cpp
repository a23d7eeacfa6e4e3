// The menu's keys typed into a real document window's editor page as a user types them
// (synthetic X key events through the X server): each command acts exactly once, and the Edit
// menu names what Undo undoes. Needs a display with the XTest extension.
#include "MenuActionsWindowFixture.h"
#include "app/WindowKeyMonitor.h"
#include "state/WindowFindState.h"

#if defined(PENVARRO_TESTS_HAVE_XTEST)

#include <gdk/x11/gdkx.h>

#include "XKeyboard.h"
#include "model/NavigationHistory.h"
#include "state/WindowServices.h"

#include <atomic>
#include <future>
#include <iterator>
#include <optional>

#include "editing/FindMode.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "editor/EditorModuleCore.h"
#include "documents/TextFileReadSharing.h"
#include "EditorWebViewTestAccess.h"

namespace penvarro::app::testing {

namespace {

using namespace std::chrono_literals;

// The test's own X connection, typing into whatever window has the focus.
class Keyboard : public test::XKeyboard {
public:
    using XKeyboard::focus;
    void focus(Gtk::Window& window) {
        auto surface = window.get_surface();
        if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return;
        focus(gdk_x11_surface_get_xid(surface->gobj()));
    }
};

class EditingCommandKeyTests : public MenuActionsWindowTests {
protected:
    std::shared_ptr<editor::EditorWebView> editorOf(const std::shared_ptr<windows::PenvarroWindowController>& window) {
        const auto& state = window->windowState();
        if (!state || !state->hasBuiltDocumentController()) return nullptr;
        return state->editorWebView().lock();
    }

    static std::string contentOf(const std::shared_ptr<windows::PenvarroWindowController>& window) {
        const auto& document = window->documentController()->currentDocument();
        return document ? *document->contentBuffer().sharedContent() : std::string();
    }

    // The first item of the Edit menu (Undo) as the menu shows it.
    std::string undoTitle() const {
        auto edit = topMenu("Edit");
        if (!edit) return {};
        const auto labels = labelsOf(edit->get_item_link(0, Gio::MenuModel::Link::SECTION));
        return labels.empty() ? std::string() : labels.front();
    }

    // A popover (a menu) of `window`'s own that is on screen.
    static bool shownPopover(Gtk::Window& window) {
        std::function<bool(GtkWidget*)> shows = [&](GtkWidget* widget) {
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
                if ((GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) || shows(c)) return true;
            }
            return false;
        };
        return shows(GTK_WIDGET(window.gobj()));
    }

    // Everything the page was asked before now has been done by the time this returns.
    static void roundTrip(editor::EditorWebView& view) {
        bool answered = false;
        view.bridge()->getSelectionRange([&](auto) { answered = true; });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return answered; }, 60s)) << "the page did not answer";
    }
};

} // namespace

TEST_F(EditingCommandKeyTests, UndoCopyAndFindKeysInTheFocusedEditorEachActOnce) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    // A busy machine may take long to ready the page; its reload timer is not under test.
    std::optional<test::ScopedOverride<std::chrono::milliseconds>> readyTimeout;
    readyTimeout.emplace(editor::EditorWebViewTestAccess::readyTimeout(), 2min);

    auto window = documentWindow(dir.write("notes.md", "alpha\n"));
    finishSetup(window);
    keyboard.focus(window->group()->window());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window->group()->window().is_active(); }, 30s));
    std::shared_ptr<editor::EditorWebView> view;
    const bool ready = test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && contentOf(window) == "alpha\n";
        },
        120s);
    readyTimeout.reset();
    ASSERT_TRUE(ready) << "the window's editor page never became ready";
    view->widget()->grab_focus();
    view->bridge()->focusEditor();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasEditorFocus(); }, 60s)) << "the editor never took focus";

    // Two separate undo steps: "1" at the start, "2" at the end of the line.
    keyboard.press({XK_Control_L}, XK_Home);
    keyboard.press({}, XK_1);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "1alpha\n"; }, 60s)) << contentOf(window);
    keyboard.press({}, XK_End);
    keyboard.press({}, XK_2);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "1alpha2\n"; }, 60s)) << contentOf(window);
    // The Edit menu names the editor's step.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return undoTitle() == "Undo Typing"; }, 30s)) << undoTitle();

    // Ctrl+Z undoes one step, not two.
    keyboard.press({XK_Control_L}, XK_z);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "1alpha\n"; }, 60s)) << contentOf(window);
    roundTrip(*view);
    EXPECT_EQ(contentOf(window), "1alpha\n");

    // Ctrl+C is the page's own copy: the clipboard gets the selection, and the menu's Copy
    // command (which would copy a second time) is not run.
    int menuCopies = 0;
    auto copyConnection = simpleAction("copy")->signal_activate().connect(
        [&](const Glib::VariantBase&) { ++menuCopies; });
    keyboard.press({XK_Control_L}, XK_a);
    roundTrip(*view);
    keyboard.press({XK_Control_L}, XK_c);
    auto clipboard = window->group()->window().get_clipboard();
    std::optional<std::string> copied;
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            bool done = false;
            clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
                try {
                    copied = clipboard->read_text_finish(result);
                } catch (const Glib::Error&) {}
                done = true;
            });
            test::runMainLoopUntil([&] { return done; }, 20s);
            return copied && copied->find("1alpha") != std::string::npos;
        },
        60s))
        << "nothing was copied";
    roundTrip(*view);
    EXPECT_EQ(menuCopies, 0);
    copyConnection.disconnect();

    // Ctrl+F shows the find bar once (a second toggle would hide it again). The page may have
    // been given its text again meanwhile: the editor is ready and focused first.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady();
        },
        120s));
    auto showFind = simpleAction("showFind");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return showFind->get_enabled(); }, 30s));
    const auto& state = window->windowState();
    ASSERT_EQ(state->find().findMode(), editing::FindMode::hidden);
    int finds = 0;
    auto findConnection = showFind->signal_activate().connect([&](const Glib::VariantBase&) { ++finds; });
    keyboard.press({XK_Control_L}, XK_f);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return state->find().findMode() == editing::FindMode::find; }, 30s));
    roundTrip(*view);
    EXPECT_EQ(state->find().findMode(), editing::FindMode::find);
    EXPECT_EQ(finds, 1);
    findConnection.disconnect();
}

// Opening the window's own menu is not leaving the window: the edited document is not saved
// behind the user's back, so the File menu offers Revert to Saved.
TEST_F(EditingCommandKeyTests, OpeningTheWindowsMenuKeepsTheDocumentEditedAndRevertable) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout{editor::EditorWebViewTestAccess::readyTimeout(), 2min};
    const auto path = dir.write("notes.md", "alpha\n");
    auto window = documentWindow(path);
    finishSetup(window);
    auto& top = window->group()->window();
    keyboard.focus(top);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return top.is_active(); }, 30s));
    std::shared_ptr<editor::EditorWebView> view;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && contentOf(window) == "alpha\n";
        },
        120s))
        << "the window's editor page never became ready";
    view->widget()->grab_focus();
    view->bridge()->focusEditor();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasEditorFocus(); }, 60s)) << "the editor never took focus";
    keyboard.press({}, XK_x);
    const auto document = window->documentController()->currentDocument();
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return contentOf(window) == "xalpha\n" && document->isDocumentEdited(); }, 60s))
        << contentOf(window);

    // F10 opens the menu bar's first menu: a popover that takes the keyboard from the window.
    keyboard.press({}, XK_F10);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shownPopover(top) && !top.is_active(); }, 30s)) << "no menu opened";
    EXPECT_EQ(groups->keyPage(), window->page());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return simpleAction("revertToSaved")->get_enabled(); }, 30s));

    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !shownPopover(top) && top.is_active(); }, 30s));
    EXPECT_EQ(groups->keyPage(), window->page());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(test::readFile(path), "alpha\n");
}

// F10 opens the header bar's main menu, whose File submenu lists Save; with the menu closed
// again the keys still reach their items: Ctrl+S saves, through the key monitor the program
// gives every window (Ctrl+S is no accelerator of the toolkit).
TEST_F(EditingCommandKeyTests, F10OpensTheMainMenuAndCtrlSSavesWithTheMenuClosed) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout{editor::EditorWebViewTestAccess::readyTimeout(), 2min};
    const auto path = dir.write("notes.md", "alpha\n");
    auto window = documentWindow(path);
    finishSetup(window);
    auto& top = window->group()->window();
    // Outlives every window of the suite, as the program's outlives its windows.
    static WindowKeyMonitor monitor{WindowKeyMonitor::Ports{application, [] { return false; }, nullptr}};
    monitor.attach(top);
    keyboard.focus(top);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return top.is_active(); }, 30s));
    std::shared_ptr<editor::EditorWebView> view;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && contentOf(window) == "alpha\n";
        },
        120s))
        << "the window's editor page never became ready";
    view->widget()->grab_focus();
    view->bridge()->focusEditor();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasEditorFocus(); }, 60s)) << "the editor never took focus";

    keyboard.press({}, XK_F10);
    auto& button = window->group()->mainMenuButton();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return button.get_popover() && button.get_popover()->get_mapped(); }, 30s))
        << "F10 opened no main menu";
    std::function<bool(GtkWidget*, const char*)> lists = [&](GtkWidget* widget, const char* text) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, g_type_from_name("GtkModelButton"))) {
            g_autofree char* shown = nullptr;
            g_object_get(widget, "text", &shown, nullptr);
            if (shown && std::string(shown) == text) return true;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
            if (lists(c, text)) return true;
        }
        return false;
    };
    GtkWidget* menu = GTK_WIDGET(button.get_popover()->gobj());
    EXPECT_TRUE(lists(menu, "File"));
    EXPECT_TRUE(lists(menu, "Save"));
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !shownPopover(top) && top.is_active(); }, 30s));

    view->widget()->grab_focus();
    keyboard.press({}, XK_x);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "xalpha\n"; }, 60s)) << contentOf(window);
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::readFile(path) == "xalpha\n"; }, 60s))
        << test::readFile(path);
}

// The desktop's own keys beside the program's: Ctrl+H opens find and replace, Alt+Left goes
// back, each through the same command as its menu item, typed into the focused editor.
TEST_F(EditingCommandKeyTests, CtrlHFindsAndReplacesAndAltLeftGoesBack) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout{editor::EditorWebViewTestAccess::readyTimeout(), 2min};
    const auto earlier = dir.write("earlier.md", "earlier\n");
    const auto path = dir.write("notes.md", "alpha\n");
    auto window = documentWindow(path);
    finishSetup(window);
    auto& top = window->group()->window();
    keyboard.focus(top);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return top.is_active(); }, 30s));
    std::shared_ptr<editor::EditorWebView> view;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && contentOf(window) == "alpha\n";
        },
        120s))
        << "the window's editor page never became ready";
    view->widget()->grab_focus();
    view->bridge()->focusEditor();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasEditorFocus(); }, 60s)) << "the editor never took focus";

    const auto& state = window->windowState();
    keyboard.press({XK_Control_L}, XK_h);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return state->find().findMode() == editing::FindMode::replace; }, 30s));

    auto& history = state->services().navigationHistory();
    history.recordVisit(platform::FileURL::fromPath(earlier));
    history.recordVisit(platform::FileURL::fromPath(path));
    window->refreshToolbar();
    auto back = simpleAction("navigateBack");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return back->get_enabled(); }, 30s));
    int backs = 0;
    auto connection = back->signal_activate().connect([&](const Glib::VariantBase&) { ++backs; });
    keyboard.press({XK_Alt_L}, XK_Left);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return backs > 0; }, 30s));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return history.currentIndex() == 0; }, 30s));
    EXPECT_EQ(backs, 1);
    connection.disconnect();
}

// Keys typed while another file is read for the window: the editor still shows the text that
// is going, which takes none of them, quietly; the next file then shows its own text, and keys
// typed into it reach it.
TEST_F(EditingCommandKeyTests, KeysTypedWhileAnotherFileIsReadChangeNothingAndTheNextFileShowsItsText) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout{editor::EditorWebViewTestAccess::readyTimeout(), 2min};
    const auto first = dir.write("first.md", "alpha\n");
    const auto second = dir.write("second.md", "second text\n");
    // The second file's read is held back until the test lets it go.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> secondWaits{false};
    documents::TextFileReadSharing slowReads{[&](const platform::FileURL& url) {
        if (url.lastPathComponent() == "second.md") {
            secondWaits = true;
            released.wait();
        }
        return documents::readTextFileAndState(url);
    }};
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        ~Release() {
            if (!done) promise.set_value();
        }
    } releaseAtEnd{release};
    auto context = windowContext();
    context.documentServices.textFileReads = &slowReads;
    documents::PenvarroDocumentServices services;
    services.alerts = alerts;
    auto document = documents::PenvarroDocument::create(services);
    document->setFileURL(platform::FileURL::fromPath(first));
    auto window = windows::PenvarroWindowController::makeWindowControllers(document, context);
    controllers.push_back(window);
    window->present();
    finishSetup(window);
    keyboard.focus(window->group()->window());
    std::shared_ptr<editor::EditorWebView> view;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && internals(view).coreModule().currentContent().toUtf8() == "alpha\n";
        },
        120s))
        << "the window's editor page never showed the first file";
    view->widget()->grab_focus();
    view->bridge()->focusEditor();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasEditorFocus(); }, 60s)) << "the editor never took focus";

    const auto controller = window->documentController();
    platform::detach(controller->openFile(platform::FileURL(second)), platform::StartMode::Immediately);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return secondWaits.load(); }, 30s));
    EXPECT_TRUE(controller->holdsEdits());
    EXPECT_TRUE(view->desiredReadOnly()) << "the editor takes no edits while the next file is read";
    roundTrip(*view);
    keyboard.press({XK_Control_L}, XK_End);
    for (KeySym key : {XK_x, XK_y, XK_z}) keyboard.press({}, key);
    // Selecting is no edit: once the page reports the selection, it has had every key before.
    ASSERT_FALSE(view->hasTextSelection);
    keyboard.press({XK_Control_L}, XK_a);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view->hasTextSelection; }, 60s))
        << "the keys never reached the page";
    roundTrip(*view);
    EXPECT_EQ(internals(view).coreModule().currentContent().toUtf8(), "alpha\n") << "no key changed the text on screen";

    releaseAtEnd.done = true;
    release.set_value();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            return contentOf(window) == "second text\n" &&
                   internals(view).coreModule().currentContent().toUtf8() == "second text\n" &&
                   !view->desiredReadOnly();
        },
        60s))
        << contentOf(window);
    EXPECT_EQ(test::readFile(first), "alpha\n");
    EXPECT_FALSE(controller->holdsEdits());

    // Keys typed now reach the file that shows.
    keyboard.press({XK_Control_L}, XK_End);
    keyboard.press({}, XK_w);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "second text\nw"; }, 60s))
        << contentOf(window);
    // Nothing reads through this test's reader once it ends.
    controller->detachDocument();
}

} // namespace penvarro::app::testing

#endif
