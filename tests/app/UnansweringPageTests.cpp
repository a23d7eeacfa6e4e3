// A document window whose real editor page runs a script that never returns: WebKit says its
// web process stopped answering once the page is sent a key it does not take; the window says
// so, the text the program held before keeps and Save writes it without waiting for the page,
// and Reload Editor shows that text again in a page that answers. Keys go through the X server
// (XTest), so this needs a display with that extension.
#include "MenuActionsWindowFixture.h"

#if defined(PENVARRO_TESTS_HAVE_XTEST)

#include <gdk/x11/gdkx.h>
#include <webkit/webkit.h>

#include "XKeyboard.h"
#include "detail/EditorFailureOverlay.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

namespace penvarro::app::testing::unansweringPageTests {

namespace {

using namespace std::chrono_literals;

class Keyboard : public test::XKeyboard {
public:
    using XKeyboard::focus;
    void focus(Gtk::Window& window) {
        auto surface = window.get_surface();
        if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return;
        focus(gdk_x11_surface_get_xid(surface->gobj()));
    }
};

class UnansweringPageTests : public MenuActionsWindowTests {
protected:
    static std::shared_ptr<editor::EditorWebView> editorOf(
        const std::shared_ptr<windows::PenvarroWindowController>& window) {
        const auto& state = window->windowState();
        if (!state || !state->hasBuiltDocumentController()) return nullptr;
        return state->editorWebView().lock();
    }

    static std::string contentOf(const std::shared_ptr<windows::PenvarroWindowController>& window) {
        const auto& document = window->documentController()->currentDocument();
        return document ? *document->contentBuffer().sharedContent() : std::string();
    }

    // The failure overlay of `window`'s editor.
    static detail::EditorFailureOverlay* failureOverlay(Gtk::Widget& root) {
        if (auto* overlay = dynamic_cast<detail::EditorFailureOverlay*>(&root)) return overlay;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
            if (auto* found = failureOverlay(*child)) return found;
        }
        return nullptr;
    }

    // The page's text as it answers now (empty when it does not answer in time).
    static std::string pageText(editor::EditorWebView& view) {
        std::optional<std::string> text;
        view.bridge()->getEditorText([&](auto outcome) { text = outcome ? *outcome : std::string(); });
        test::runMainLoopUntil([&] { return text.has_value(); }, 60s);
        return text.value_or("");
    }
};

} // namespace

TEST_F(UnansweringPageTests, APageThatStopsAnsweringKeepsTheTypedTextWhichSaveWritesAndReloadShows) {
    Keyboard keyboard;
    if (!keyboard.available()) GTEST_SKIP() << "the display has no XTest extension";
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout{editor::EditorWebViewTestAccess::readyTimeout(), 2min};
    platform::LogCapture logs;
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

    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("kept");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return contentOf(window) == "alpha\nkept"; }, 60s)) << contentOf(window);
    auto* overlay = failureOverlay(top);
    ASSERT_NE(overlay, nullptr);

    // A script of the page that never returns; the next key is the page's to take, and it does
    // not: WebKit tells a moment later, and the window says so.
    const auto hang = [&](std::size_t times) {
        webkit_web_view_evaluate_javascript(view->webView(), "for (;;) {}", -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        auto noticed = [&] {
            std::size_t seen = 0;
            for (const auto& line : logs.lines())
                seen += line.message.find("The editor page stopped answering") != std::string::npos;
            return seen >= times;
        };
        // WebKit looks at the page when a key is on its way to it: a key again now and then, in
        // case the first never reached the page on a busy machine.
        bool told = false;
        for (int tries = 0; tries < 12 && !told; ++tries) {
            keyboard.focus(top);
            keyboard.type("lost");
            told = test::runMainLoopUntil(noticed, 10s);
        }
        return told &&
               test::runMainLoopUntil(
                   [&] { return overlay->get_visible() && overlay->title().get_text() == "Editor is not responding"; },
                   30s);
    };
    ASSERT_TRUE(hang(1)) << "the window never said the page stopped answering";
    EXPECT_EQ(contentOf(window), "alpha\nkept");

    // Reload Editor: a page that answers shows the text the program held, which the file does
    // not hold yet, and the notice goes.
    overlay->reloadButton().activate();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            view = editorOf(window);
            return view && view->isEditorReady() && !overlay->get_visible() &&
                   webkit_web_view_get_is_web_process_responsive(view->webView());
        },
        120s))
        << "the editor never came back";
    EXPECT_EQ(pageText(*view), "alpha\nkept");
    EXPECT_EQ(test::readFile(path), "alpha\n");

    // Stopped again: Save does not wait for the page, and writes the text the program holds.
    view->widget()->grab_focus();
    ASSERT_TRUE(hang(2)) << "the window never said the page stopped answering again";
    simpleAction("saveDocument")->activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return test::readFile(path) == "alpha\nkept"; }, 60s))
        << test::readFile(path);
    EXPECT_TRUE(logs.contains("An editor page does not answer"));
}

} // namespace penvarro::app::testing::unansweringPageTests

#endif
