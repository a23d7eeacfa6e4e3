// Links clicked inside the real editor page of a real document window: a plain click opens the
// file in the same window, a new-tab click opens a second tab that scrolls to the heading once
// its editor shows the file. Images in the same page: shown from the pinned folder, their menu and a
// pasted picture.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detail/DetailContentView.h"
#include "detail/EditorWebViewHost.h"
#include "editing/WikilinkIndex.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"
#include "platform/Log.h"
#include "../../editor/PictureFixtures.h"

namespace linkTapWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using test::runMainLoopUntil;

namespace {

class LinkTapWindowTest : public test::RealWindowsTest {
protected:
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};

    // Opens `file` in a window of its own; the controller of the key window titled `title`.
    auto openInWindow(const FileURL& file, const std::string& title) {
        OpenRequest request;
        request.urls.push_back(file);
        request.preference = OpenRequest::Preference::window;
        route(std::move(request));
        return keyWindow(title);
    }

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
    auto controller = openInWindow(a, "a.md");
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

// The themed icon of each item, as labelsOf lists them ("" for none).
std::vector<std::string> iconsOf(GMenuModel* model) {
    std::vector<std::string> out;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            if (!out.empty()) out.emplace_back("-");
            auto inner = iconsOf(section);
            out.insert(out.end(), inner.begin(), inner.end());
            g_object_unref(section);
            continue;
        }
        std::string name;
        if (GVariant* value = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_ICON, nullptr)) {
            if (GIcon* icon = g_icon_deserialize(value)) {
                if (G_IS_THEMED_ICON(icon)) name = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
                g_object_unref(icon);
            }
            g_variant_unref(value);
        }
        out.push_back(name);
    }
    return out;
}

} // namespace

TEST_F(LinkTapWindowTest, ARightClickedLinkShowsItsMenuWhoseOpenSwitchesTheWindow) {
    const auto a = FileURL::fromPath(dir_.write("a.md", "# A\n\nintro\n\n[b](b.md)\n"));
    const auto b = FileURL::fromPath(dir_.write("b.md", "# B\n"));
    auto controller = openInWindow(a, "a.md");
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
    EXPECT_EQ(iconsOf(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover))),
              (std::vector<std::string>{"go-next-symbolic", "tab-new-symbolic", "window-new-symbolic", "-",
                                        "edit-copy-symbolic"}));

    // "Open" switches this window to b.md.
    ASSERT_TRUE(gtk_widget_activate_action(view->gtkWidget(), "link.item0", nullptr));
    auto window = controller->windowState();
    EXPECT_TRUE(runMainLoopUntil([&] { return window->file() && window->file()->url() == b; }, 30s));
}

namespace {

// A 3 x 2 red PNG.
const unsigned char kPNG[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
                              0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                              0xcf, 0xc0, 0x00, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x41, 0xd2, 0x05, 0xfb, 0x87, 0xf0, 0xb9,
                              0x48, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string pngBytes(reinterpret_cast<const char*>(kPNG), sizeof kPNG);

// Image gestures in the real editor page of a real window: what the page shows and the menu
// and paste the program answers with.
class ImageFlowsRealPageTest : public LinkTapWindowTest {
protected:
    // The page's rendered images as "path width" ("path broken" for a failed one), once every
    // one of them has loaded or failed.
    static std::vector<std::string> settledImages(editor::EditorWebView& view, std::size_t count) {
        std::vector<std::string> out;
        runMainLoopUntil(
            [&] {
                const auto text = evaluate(view,
                                           "[...document.querySelectorAll('.cm-md-image')].map(w => { const i = "
                                           "w.querySelector('img'); if (!i || !i.complete) return 'loading'; return "
                                           "w.dataset.imagePath + ' ' + (w.classList.contains('cm-md-image-broken') ? "
                                           "'broken' : (i.naturalWidth || 'loading')); }).join('\\n')");
                out.clear();
                std::stringstream lines(text);
                for (std::string line; std::getline(lines, line);) out.push_back(line);
                if (out.size() != count) return false;
                for (const auto& line : out) {
                    if (line == "loading" || line.ends_with(" loading")) return false;
                }
                return true;
            },
            60s);
        return out;
    }

    // The clipboard's text, read back (none when it holds none).
    static std::optional<std::string> clipboardText() {
        struct Answer {
            bool done = false;
            std::optional<std::string> text;
        } answer;
        GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
                    answer->text = text;
                    g_free(text);
                }
                answer->done = true;
            },
            &answer);
        runMainLoopUntil([&] { return answer.done; }, 30s);
        return answer.text;
    }
};

} // namespace

// A note inside a pinned folder shows an image from elsewhere in that folder, and nothing from
// outside it.
TEST_F(ImageFlowsRealPageTest, ANoteInAPinnedFolderShowsTheFoldersImagesOnly) {
    const auto pinned = dir_.path() / "pinned";
    dir_.write("pinned/images/photo.png", pngBytes);
    dir_.write("outside/x.png", pngBytes);
    const auto day = FileURL::fromPath(
        dir_.write("pinned/journal/day.md",
                   "# Day\n\nintro\n\n![](../images/photo.png)\n\nmiddle\n\n![](../../outside/x.png)\n\nend\n"));
    auto store = appState_->locationStore();
    ASSERT_TRUE(store);
    store->addPinnedLocations(store->makePinnedLocations({FileURL(pinned, true)}));
    ASSERT_TRUE(store->isPinned(FileURL(pinned, true)));
    // The pins are kept in the defaults: none stays behind for the next test.
    struct Unpin {
        std::shared_ptr<filetree::LocationStore> store;
        FileURL url;
        ~Unpin() {
            if (auto pin = filetree::SidebarController::pinnedLocationContaining(url, store->pinnedLocations()))
                store->unpin(*pin);
        }
    } unpin{store, day};

    auto controller = openInWindow(day, "day.md");
    ASSERT_TRUE(controller);
    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed day.md";
    EXPECT_EQ(settledImages(*view, 2),
              (std::vector<std::string>{"../images/photo.png 3", "../../outside/x.png broken"}));
}

// A right-click on a rendered image opens the program's image menu at the click, whose Absolute
// Path copies the file's path; a picture pasted from the clipboard is stored beside the note
// and shows in the page.
TEST_F(ImageFlowsRealPageTest, TheImageMenuCopiesThePathAndAPastedPictureIsStoredAndShown) {
    const auto shot = dir_.write("shot.png", pngBytes);
    const auto a = FileURL::fromPath(dir_.write("a.md", "# A\n\nintro\n\n![](shot.png)\n\nend\n"));
    auto controller = openInWindow(a, "a.md");
    ASSERT_TRUE(controller);
    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed a.md";
    ASSERT_EQ(settledImages(*view, 1), (std::vector<std::string>{"shot.png 3"}));

    // The page reports the right-click on the image, the web view the point it happened at.
    ASSERT_EQ(evaluate(*view, "(() => { const el = document.querySelector('.cm-md-image img'); if (!el) return "
                              "'missing'; el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: "
                              "true, button: 2})); return 'clicked'; })()"),
              "clicked");
    auto* input = editor::EditorWebViewInput::of(*view);
    ASSERT_NE(input, nullptr);
    input->noteImageContextMenu(40, 50);
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (popover = shownPopoverMenu(view->gtkWidget())) != nullptr; }, 30s));
    EXPECT_EQ(
        labelsOf(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover))),
        (std::vector<std::string>{"Copy Image", "Copy Image Path", "-", "Replace\u2026", "-", "Open with Default App",
                                  "Show in File Manager", "Reveal in Sidebar", "-", "Delete Image"}));
    GdkRectangle at{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &at));
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(at.y, 50);
    // Copy Image Path > Absolute Path.
    ASSERT_TRUE(gtk_widget_activate_action(popover, "image.item1", nullptr));
    EXPECT_TRUE(runMainLoopUntil([&] { return clipboardText() == std::optional<std::string>(shot.string()); }, 30s))
        << clipboardText().value_or("<none>");
    gtk_popover_popdown(GTK_POPOVER(popover));

    // A PNG on the clipboard, pasted into the page.
    GBytes* bytes = g_bytes_new(kPNG, sizeof kPNG);
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    ASSERT_NE(texture, nullptr);
    gdk_clipboard_set_texture(gdk_display_get_clipboard(gdk_display_get_default()), texture);
    g_object_unref(texture);
    ASSERT_EQ(evaluate(*view, "(() => { const el = document.querySelector('.cm-content'); if (!el) return 'missing'; "
                              "const data = new DataTransfer(); data.items.add(new File([new Uint8Array([137, 80, "
                              "78, 71])], 'shot.png', {type: 'image/png'})); el.dispatchEvent(new "
                              "ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true})); "
                              "return 'pasted'; })()"),
              "pasted");
    ASSERT_TRUE(runMainLoopUntil([&] { return pageHas(*view, "![](assets/Pasted-"); }, 60s));
    std::vector<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "assets"))
        stored.push_back(entry.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.front().filename().string().starts_with("Pasted-"));
    EXPECT_EQ(stored.front().extension(), ".png");
    const auto images = settledImages(*view, 2);
    EXPECT_NE(std::find(images.begin(), images.end(), "assets/" + stored.front().filename().string() + " 3"),
              images.end())
        << testing::PrintToString(images);
}

namespace {

// Whether this process has loaded gdk-pixbuf's reader for `format` ("gif").
bool readerLoaded(const std::string& format) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = "libpixbufloader-" + format + ".so";
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// The picture on the clipboard as its size and the colour at its middle (0xRRGGBB); none when
// it holds none.
std::optional<test::DecodedPicture> clipboardPicture() {
    struct Answer {
        bool done = false;
        GdkTexture* texture = nullptr;
    } answer;
    gdk_clipboard_read_texture_async(
        gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            answer->texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
            answer->done = true;
        },
        &answer);
    runMainLoopUntil([&] { return answer.done; }, 30s);
    if (!answer.texture) return std::nullopt;
    test::DecodedPicture picture{gdk_texture_get_width(answer.texture), gdk_texture_get_height(answer.texture), 0};
    std::string pixels(std::size_t(picture.width) * std::size_t(picture.height) * 4, '\0');
    gdk_texture_download(answer.texture, reinterpret_cast<guchar*>(pixels.data()), std::size_t(picture.width) * 4);
    g_object_unref(answer.texture);
    // Cairo's order: B, G, R, A in memory.
    const std::size_t middle = (std::size_t(picture.height / 2) * std::size_t(picture.width) +
                                std::size_t(picture.width / 2)) *
                               4;
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(pixels[middle + i])); };
    picture.middle = byte(2) << 16 | byte(1) << 8 | byte(0);
    return picture;
}

} // namespace

// Copy Image puts on the clipboard the pixels the decoder process made of the picture (its
// reader is never loaded here); a picture the decoder refuses leaves the clipboard as it was,
// and only a log line says why.
TEST_F(ImageFlowsRealPageTest, CopyImageTakesOnlyTheDecodersPixelsAndCopiesNothingItRefuses) {
    dir_.write("moving.gif", test::pictureFile("gif", 33, 17, 0x7030C0));
    dir_.write("hidden.gif", test::gifWithHiddenFrame(23000));
    const auto a = FileURL::fromPath(dir_.write("a.md", "# A\n\nintro\n\n![](moving.gif)\n\n![](hidden.gif)\n\nend\n"));
    auto controller = openInWindow(a, "a.md");
    ASSERT_TRUE(controller);
    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed a.md";
    ASSERT_EQ(settledImages(*view, 2), (std::vector<std::string>{"moving.gif 33", "hidden.gif broken"}));
    auto* input = editor::EditorWebViewInput::of(*view);
    ASSERT_NE(input, nullptr);

    // Right-clicks the image at `index` and chooses Copy Image from the program's menu.
    const auto copyImage = [&](int index) {
        const std::string clicked = evaluate(
            *view, "(() => { const el = document.querySelectorAll('.cm-md-image img')[" + std::to_string(index) +
                       "]; if (!el) return 'missing'; el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, "
                       "cancelable: true, button: 2})); return 'clicked'; })()");
        ASSERT_EQ(clicked, "clicked");
        input->noteImageContextMenu(40, 50);
        GtkWidget* popover = nullptr;
        ASSERT_TRUE(runMainLoopUntil([&] { return (popover = shownPopoverMenu(view->gtkWidget())) != nullptr; }, 30s));
        ASSERT_TRUE(gtk_widget_activate_action(popover, "image.item0", nullptr));
        gtk_popover_popdown(GTK_POPOVER(popover));
        runMainLoopUntil([&] { return shownPopoverMenu(view->gtkWidget()) == nullptr; }, 30s);
    };

    platform::LogCapture log;
    gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "kept");
    ASSERT_NO_FATAL_FAILURE(copyImage(0));
    std::optional<test::DecodedPicture> copied;
    ASSERT_TRUE(runMainLoopUntil([&] { return (copied = clipboardPicture()).has_value(); }, 60s))
        << "no picture was copied; " << clipboardText().value_or("<no text>");
    EXPECT_EQ(copied->width, 33);
    EXPECT_EQ(copied->height, 17);
    EXPECT_TRUE(test::nearColour(copied->middle, 0x7030C0)) << std::hex << copied->middle;
    EXPECT_FALSE(readerLoaded("gif")) << "the GIF was decoded in the program's process";

    // The picture whose frame the scan misses: refused by the decoder, the clipboard untouched.
    gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "kept");
    ASSERT_NO_FATAL_FAILURE(copyImage(1));
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains("copy image: the image could not be read for "); }, 120s));
    EXPECT_EQ(clipboardText(), std::optional<std::string>("kept"));
    EXPECT_FALSE(readerLoaded("gif"));
}

// In a note of a pinned folder, typing "[[" lists the folder's notes in the page, and choosing
// one writes the wikilink.
TEST_F(LinkTapWindowTest, TypingTwoBracketsListsTheFoldersNotesAndChoosingOneInsertsTheLink) {
    const auto pinned = dir_.path() / "pinned";
    const auto a = FileURL::fromPath(dir_.write("pinned/a.md", "# A\n\nintro\n\n"));
    dir_.write("pinned/journal/beta note.md", "# Beta\n");
    dir_.write("pinned/gamma.md", "# Gamma\n");
    auto controller = openInWindow(a, "a.md");
    ASSERT_TRUE(controller);
    auto window = controller->windowState();
    ASSERT_TRUE(window->sidebar().hasBuiltSidebarController());
    auto store = appState_->locationStore();
    ASSERT_TRUE(store);
    store->addPinnedLocations(store->makePinnedLocations({FileURL(pinned, true)}));
    auto pin = filetree::SidebarController::pinnedLocationContaining(a, store->pinnedLocations());
    ASSERT_TRUE(pin);
    auto sidebar = window->sidebar().sidebarController();
    sidebar->setTreeRoot(FileURL(pinned, true), pin);
    auto view = editorShowing(*controller, "intro");
    ASSERT_TRUE(view) << "the editor never showed a.md";

    // Typed at the end of the note: the page's completion list shows the folder's notes.
    const std::string listed = "[...document.querySelectorAll('.cm-tooltip-autocomplete li')].map(li => "
                               "li.querySelector('.cm-completionLabel')?.textContent ?? li.textContent).join('|')";
    std::string options;
    auto lastTry = std::chrono::steady_clock::now() - 1h;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            options = evaluate(*view, listed);
            if (options.find("beta note") != std::string::npos) return true;
            // Until the list has reached the page, a new line with "[[" now and then.
            if (std::chrono::steady_clock::now() - lastTry < 500ms) return false;
            lastTry = std::chrono::steady_clock::now();
            evaluate(
                *view,
                "(() => { const el = document.querySelector('.cm-content'); el.focus(); const s = "
                "window.getSelection(); s.selectAllChildren(el); s.collapseToEnd(); "
                "document.execCommand('insertText', false, '\\n[['); el.dispatchEvent(new KeyboardEvent('keydown', "
                "{key: ' ', code: 'Space', keyCode: 32, ctrlKey: true, bubbles: true, cancelable: "
                "true})); return 'typed'; })()");
            return false;
        },
        60s))
        << options << "\n"
        << evaluate(*view, "document.querySelector('.cm-content')?.textContent ?? ''") << "\n"
        << evaluate(*view, "document.querySelector('.cm-tooltip-autocomplete')?.outerHTML ?? 'no tooltip'")
        << "\nthe page holds "
        << evaluate(*view, "JSON.stringify({n: penvarroEditor.wikiFiles.length, md: penvarroEditor.markdownFile, "
                           "large: penvarroEditor.largeDocument})");
    EXPECT_NE(options.find("gamma"), std::string::npos) << options;

    // Return takes the first option that starts with what was typed after the brackets.
    evaluate(*view, "document.execCommand('insertText', false, 'bet')");
    ASSERT_TRUE(runMainLoopUntil([&] { return evaluate(*view, listed).starts_with("beta note"); }, 30s))
        << evaluate(*view, listed);
    evaluate(*view, "document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', {key: "
                    "'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true}))");
    EXPECT_TRUE(runMainLoopUntil([&] { return pageHas(*view, "[[beta note]]"); }, 30s))
        << evaluate(*view, "document.querySelector('.cm-content')?.textContent ?? ''");
    store->unpin(*pin);
}

} // namespace linkTapWindowTests
