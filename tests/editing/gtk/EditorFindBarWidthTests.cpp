// The find and replace bar on real GTK widgets: how narrow it can be.
#include "editing/EditorFindBar.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

namespace editorFindBarWidthTests {

using namespace penvarro;

namespace {

class EditorFindBarWidthTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

// The pane beside the sidebar in a window of the default width, as the program lays it out
// (650 px of content less the default 250 px sidebar, its divider and the pane's edges).
constexpr int defaultPaneWidth = 389;

// With the replace row and the longest counters, the whole bar (its margins too) fits the pane
// beside the sidebar of a window of the default width: Replace and All are not cut.
TEST_F(EditorFindBarWidthTest, TheReplaceBarFitsThePaneBesideTheSidebarOfADefaultWindow) {
    Gtk::Window window;
    auto* bar = Gtk::make_managed<editing::EditorFindBar>();
    window.set_child(*bar);
    bar->model().setShowReplace(true);
    for (const char* counter : {"", "No results", "1 of 1", "12 of 345", "999 of 999+"}) {
        bar->model().setCounterText(counter);
        test::runMainLoopFor(std::chrono::milliseconds(300));
        int minimum = 0, natural = 0, baseline = 0;
        bar->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
        // The measure counts the bar's margins.
        const int width = minimum;
        EXPECT_LE(width, defaultPaneWidth) << "counter \"" << counter << "\"";
        EXPECT_TRUE(bar->replaceAllButton().get_visible());
    }
}

} // namespace

} // namespace editorFindBarWidthTests
