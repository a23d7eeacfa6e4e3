// Links clicked inside the real editor page of a real document window: a plain click opens the
// file in the same window, a new-tab click opens a second tab that scrolls to the heading once
// its editor shows the file.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "detail/DetailContentView.h"
#include "detail/EditorWebViewHost.h"
#include "editing/WikilinkIndex.h"
#include "editor/EditorWebView.h"
#include "filetree/SidebarController.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using test::runMainLoopUntil;

namespace {

class LinkTapWindowTest : public test::RealWindowsTest {
protected:
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebView::readyTimeout, 120s};

    // The editor the window's pane shows once its page has loaded `file`.
    std::shared_ptr<editor::EditorWebView> editorShowing(windows::PenvarroWindowController& controller,
                                                         const std::string& needle) {
        auto* pane = dynamic_cast<detail::DetailContentView*>(&controller.contentViewController().detailView());
        if (!pane) return nullptr;
        std::shared_ptr<editor::EditorWebView> view;
        runMainLoopUntil(
            [&] {
                auto* host = detail::parts(pane).editorHost();
                view = host && detail::internals(host).editor() ? detail::internals(host).editor()->webView() : nullptr;
                return view && view->webView() && pageHas(*view, needle);
            },
            180s);
        return view && pageHas(*view, needle) ? view : nullptr;
    }

    // Whether the page's text holds `needle` (asked of the page and waited for).
    static bool pageHas(editor::EditorWebView& view, const std::string& needle) {
        return evaluate(view, "document.querySelector('.cm-content')?.textContent ?? ''").find(needle) !=
               std::string::npos;
    }

    // Runs `script` in the page and answers its value as text ("" on failure).
    static std::string evaluate(editor::EditorWebView& view, const std::string& script) {
        struct Answer {
            bool done = false;
            std::string text;
        } answer;
        webkit_web_view_evaluate_javascript(
            view.webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    answer->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                answer->done = true;
            },
            &answer);
        runMainLoopUntil([&] { return answer.done; }, 30s);
        return answer.text;
    }

    // Clicks the link element (by its data attribute) the way a pointer does, so the page's own
    // handlers report the tap.
    static std::string click(editor::EditorWebView& view, const std::string& selector, bool newTab) {
        const std::string ctrl = newTab ? "true" : "false";
        return evaluate(view, "(() => { const el = document.querySelector(\"" + selector +
                                  "\"); if (!el) return 'missing'; const o = {bubbles: true, cancelable: true, "
                                  "button: 0, ctrlKey: " +
                                  ctrl +
                                  "}; el.dispatchEvent(new MouseEvent('mousedown', o)); "
                                  "el.dispatchEvent(new MouseEvent('mouseup', o)); "
                                  "el.dispatchEvent(new MouseEvent('click', o)); return 'clicked'; })()");
    }

    // The same, once the page shows the element: its live rendering may come a moment after the
    // text on a busy machine.
    static std::string clickWhenShown(editor::EditorWebView& view, const std::string& selector, bool newTab) {
        std::string answer = "missing";
        runMainLoopUntil(
            [&] {
                answer = click(view, selector, newTab);
                return answer != "missing";
            },
            30s);
        return answer;
    }
};

} // namespace

TEST_F(LinkTapWindowTest, ClickedLinksOpenHereOrInANewTabWithTheHeading) {
    // The links sit on the last line, away from the caret, so the page shows them rendered.
    const auto a = FileURL::fromPath(dir_.write("a.md", "# A\n\nintro\n\n[b](b.md) [[c#Part two]]\n"));
    const auto b = FileURL::fromPath(dir_.write("b.md", "# B\n\nthe b file\n"));
    const auto c = FileURL::fromPath(dir_.write("c.md", "# C\n\n## Part two\n\nthe c file\n"));
    OpenRequest r;
    r.urls.push_back(a);
    r.preference = OpenRequest::Preference::window;
    route(std::move(r));
    auto controller = keyWindow("a.md");
    ASSERT_TRUE(controller);
    auto window = controller->windowState();
    // The wikilink index covers the folder the sidebar shows.
    ASSERT_TRUE(window->sidebar().hasBuiltSidebarController());
    auto sidebar = window->sidebar().sidebarController();
    sidebar->setTreeRoot(FileURL(dir_.path(), true), std::nullopt);
    auto index = std::dynamic_pointer_cast<editing::WikilinkIndex>(sidebar->wikilinkIndex());
    ASSERT_TRUE(index);
    ASSERT_TRUE(runMainLoopUntil([&] { return index->resolve("c").has_value(); }, 30s));

    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed a.md";

    // A plain click on the Markdown link: the same window shows b.md, still one tab.
    ASSERT_EQ(clickWhenShown(*view, "[data-url='b.md']", false), "clicked");
    ASSERT_TRUE(runMainLoopUntil([&] { return window->file() && window->file()->url() == b; }, 30s));
    // The tab's title follows the file on a later turn.
    EXPECT_TRUE(runMainLoopUntil([&] { return tabTitles() == Tabs{{"b.md"}}; }, 30s)) << tabTitles().size();

    // Back to a.md, then a new-tab click on the wikilink: a second tab shows c.md and takes the
    // heading once its editor shows the file.
    ASSERT_TRUE(platform::runBlocking(window->documentController()->openFile(a)));
    view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view);
    ASSERT_EQ(clickWhenShown(*view, "[data-target='c#Part two']", true), "clicked");
    std::shared_ptr<windows::PenvarroWindowController> second;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto owner = registry_.controllerShowingURL(c);
            second = std::dynamic_pointer_cast<windows::PenvarroWindowController>(owner);
            return second != nullptr;
        },
        30s));
    EXPECT_TRUE(runMainLoopUntil([&] { return tabTitles() == Tabs{{"a.md", "c.md"}}; }, 30s));
    auto cView = editorShowing(*second, "the c file");
    ASSERT_TRUE(cView);
    ASSERT_TRUE(runMainLoopUntil([&] { return !second->windowState()->pendingAnchor; }, 30s))
        << "the editor took the heading";
}

namespace {

// The visible popover menu under `widget`, or null.
GtkWidget* shownPopoverMenu(GtkWidget* widget) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) return child;
        if (auto* found = shownPopoverMenu(child)) return found;
    }
    return nullptr;
}

// The labels of a menu model, sections apart by "-".
std::vector<std::string> labelsOf(GMenuModel* model) {
    std::vector<std::string> out;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            if (!out.empty()) out.emplace_back("-");
            auto inner = labelsOf(section);
            out.insert(out.end(), inner.begin(), inner.end());
            g_object_unref(section);
            continue;
        }
        gchar* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            out.emplace_back(label);
            g_free(label);
        }
    }
    return out;
}

} // namespace

TEST_F(LinkTapWindowTest, ARightClickedLinkShowsItsMenuWhoseOpenSwitchesTheWindow) {
    const auto a = FileURL::fromPath(dir_.write("a.md", "# A\n\nintro\n\n[b](b.md)\n"));
    const auto b = FileURL::fromPath(dir_.write("b.md", "# B\n"));
    OpenRequest r;
    r.urls.push_back(a);
    r.preference = OpenRequest::Preference::window;
    route(std::move(r));
    auto controller = keyWindow("a.md");
    ASSERT_TRUE(controller);
    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed a.md";

    // The page reports the right-click on the link; the program shows the link's own menu.
    std::string rightClicked = "missing";
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            rightClicked = evaluate(*view,
                                    "(() => { const el = document.querySelector(\"[data-url='b.md']\"); if (!el) "
                                    "return 'missing'; el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: "
                                    "true, cancelable: true, button: 2})); return 'clicked'; })()");
            return rightClicked != "missing";
        },
        30s));
    ASSERT_EQ(rightClicked, "clicked");
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (popover = shownPopoverMenu(view->gtkWidget())) != nullptr; }, 30s));
    EXPECT_EQ(labelsOf(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover))),
              (std::vector<std::string>{"Open", "Open in New Tab", "Open in New Window", "-", "Copy Link"}));

    // "Open" switches this window to b.md.
    ASSERT_TRUE(gtk_widget_activate_action(view->gtkWidget(), "link.item0", nullptr));
    auto window = controller->windowState();
    EXPECT_TRUE(runMainLoopUntil([&] { return window->file() && window->file()->url() == b; }, 30s));
}
