// A tab moved to a new window shows its document at once, without a click into
// it.

#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "detail/DetailContentView.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorWebViewHost.h"
#include "editor/EditorWebView.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"

namespace movedTabWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using test::runMainLoopUntil;

namespace {

// How many pixels of what `widget` shows on screen now differ from its most
// common colour: text on a page, none for a blank one.
std::size_t drawnPixels(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (width <= 0 || height <= 0 || !renderer || !gtk_widget_get_mapped(widget)) return 0;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return 0;
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    gsk_render_node_unref(node);
    const int w = gdk_texture_get_width(texture);
    const int h = gdk_texture_get_height(texture);
    std::vector<guchar> data(static_cast<std::size_t>(w) * h * 4);
    gdk_texture_download(texture, data.data(), static_cast<gsize>(w) * 4);
    g_object_unref(texture);
    std::map<guint32, std::size_t> colours;
    for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
        guint32 pixel = 0;
        for (int k = 0; k < 4; ++k) pixel = (pixel << 8) | data[i + k];
        ++colours[pixel];
    }
    std::size_t most = 0;
    for (const auto& [colour, n] : colours) most = std::max(most, n);
    return data.size() / 4 - most;
}

// Waits until `widget` shows text (over 100 drawn pixels), looking now and then once after each
// frame its window paints. A look renders the whole view, which on a busy machine takes longer
// than a turn of the loop: looking at every turn kept the loop busy with the test's own wake-ups
// and never let it paint the frame that brings the text.
bool showsText(GtkWidget* widget, std::chrono::milliseconds timeout) {
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    bool painted = true;
    const auto follow = [&](GdkFrameClock* now) {
        if (now == clock) return;
        if (clock) {
            g_signal_handler_disconnect(clock, handler);
            g_object_unref(clock);
        }
        clock = now ? GDK_FRAME_CLOCK(g_object_ref(now)) : nullptr;
        handler = clock ? g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                                                   &painted)
                        : 0;
        // A window of its own: its frames so far are not known.
        painted = true;
    };
    const bool shown = runMainLoopUntil(
        [&] {
            follow(gtk_widget_get_frame_clock(widget));
            return std::exchange(painted, false) && drawnPixels(widget) > 100;
        },
        timeout);
    follow(nullptr);
    return shown;
}

class MovedTabWindowTest : public test::RealWindowsTest {
protected:
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};

    // Waits until the window's page has taken its file's text; its web view then.
    std::shared_ptr<editor::EditorWebView> shownEditor(windows::PenvarroWindowController& controller) {
        auto* pane = dynamic_cast<detail::DetailContentView*>(&controller.contentViewController().detailView());
        if (!pane) return nullptr;
        const std::string id = controller.windowState()->file()->id();
        const bool loaded = runMainLoopUntil(
            [&] {
                auto* host = detail::parts(pane).editorHost();
                if (!host) return false;
                const auto& load = detail::internals(host).coordinator()->session->loadState;
                return load.loadedFileID == id && load.loadTask && load.loadTask->isFinished();
            },
            180s);
        if (!loaded) return nullptr;
        return detail::internals(detail::parts(pane).editorHost()).editor()->webView();
    }
};

} // namespace

TEST_F(MovedTabWindowTest, AMovedTabShowsItsTextAtOnce) {
    const auto a = dir_.write("a.md", "# A\n\nThe first document.\n");
    const auto b = dir_.write("b.md", "# B\n\nThe second document, with some words to show.\n");
    for (const auto& [path, preference] :
         {std::pair{a, OpenRequest::Preference::window}, std::pair{b, OpenRequest::Preference::tab}}) {
        OpenRequest r;
        r.urls = {platform::FileURL::fromPath(path.string())};
        r.preference = preference;
        route(std::move(r));
    }
    auto controller = keyWindow("b.md");
    ASSERT_TRUE(controller);
    auto view = shownEditor(*controller);
    ASSERT_TRUE(view);
    GtkWidget* widget = view->gtkWidget();
    ASSERT_TRUE(showsText(widget, 120s)) << "b.md never showed in its tab";

    auto page = controller->page();
    auto* from = page->group();
    auto& group = groups_->detach(page);
    groups_->present(*page);
    ASSERT_NE(&group, from);
    ASSERT_TRUE(runMainLoopUntil([&] { return group.window().is_active() && gtk_widget_get_mapped(widget); }, 60s));
    // The text comes back without any input to the page.
    EXPECT_TRUE(showsText(widget, 60s)) << "the moved tab stays blank";
}

} // namespace movedTabWindowTests
