// The reading chrome of lone document windows under a real display: items hidden in place,
// the header bar's title, and the event controllers on the top-level.
#include "windows/ChromeAutoHideView.h"

#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowRouter.h"

namespace chromeAutoHideViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using platform::gtk::TabGroupManager;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using windows::PenvarroWindowController;
using Preference = OpenRequest::Preference;
using Tabs = std::vector<std::vector<std::string>>;

namespace {

class ChromeAutoHideViewTests : public test::RealWindowsTest {
protected:
    std::string file(const std::string& name, const std::string& content = {}) {
        return FileURL::fromPath(dir_.write(name, content.empty() ? "# " + name + "\n" : content)).absoluteString();
    }

    void open(std::vector<std::string> uris, Preference preference,
              OpenRequest::Source source = OpenRequest::Source::fileManager) {
        OpenRequest r;
        for (const auto& uri : uris) r.urls.push_back(*FileURL::fromURLString(uri));
        r.preference = preference;
        r.source = source;
        route(std::move(r));
    }
};

// Scrolls the window's content down the way the user does: a scroll event, then the new offset.
void scrollDown(PenvarroWindowController& window) {
    window.nativeChrome().handleScrollEvent({0, 4, false, true});
    window.handleEditorScrollTop(120);
}

// Whether the toolbar's item is hidden on screen.
bool itemHidden(PenvarroWindowController& window, std::string_view id) {
    auto* item = window.toolbar().view().itemWidget(id);
    return item && !item->get_visible();
}

std::vector<bool> hiddenItems(PenvarroWindowController& window) {
    std::vector<bool> hidden;
    for (auto id : {windows::toolbar::toggleSidebar, windows::toolbar::navigateBack, windows::toolbar::moreMenu}) {
        hidden.push_back(itemHidden(window, id));
    }
    return hidden;
}

// Every item after the sidebar's part of the row (spaces included) is hidden.
bool allTrailingItemsHidden(PenvarroWindowController& window) {
    const auto& items = window.toolbar().model().items();
    bool trailing = false;
    for (const auto& item : items) {
        if (trailing && !item.isHidden) return false;
        if (item.identifier == windows::toolbar::sidebarTrackingSeparator) trailing = true;
    }
    return trailing;
}

} // namespace

TEST_F(ChromeAutoHideViewTests, AHiddenWindowKeepsTheSidebarToggleOnlyWhileTheSidebarShows) {
    open({file("long.md")}, Preference::window);
    auto window = keyWindow("long.md");
    ASSERT_TRUE(window);
    ASSERT_TRUE(runMainLoopUntil([&] { return window->nativeChrome().state().autoHideReady; }, 30s));
    window->refreshToolbar();
    EXPECT_TRUE(window->isNativeChromeAutoHideEligible());
    EXPECT_TRUE(window->nativeChrome().eventControllersAttached());

    window->contentViewController().setSidebarCollapsed(false);
    scrollDown(*window);
    ASSERT_TRUE(window->nativeChrome().state().isHidden);
    EXPECT_EQ(hiddenItems(*window), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(allTrailingItemsHidden(*window));
    EXPECT_TRUE(window->group()->isTitleHidden());
    // A refresh while hidden keeps everything hidden.
    window->refreshToolbar();
    EXPECT_TRUE(allTrailingItemsHidden(*window));
    EXPECT_TRUE(window->nativeChrome().state().isHidden);

    // The sidebar collapses: the toggle hides too.
    window->contentViewController().setSidebarCollapsed(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return hiddenItems(*window) == std::vector<bool>{true, true, true}; }, 30s));
    EXPECT_TRUE(window->nativeChrome().state().isHidden);

    // The pointer at the top brings everything back.
    window->nativeChrome().handlePointerEvent({20, true});
    EXPECT_FALSE(window->nativeChrome().state().isHidden);
    EXPECT_EQ(hiddenItems(*window), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(window->group()->isTitleHidden());
    // The toolbar's own rule holds after the reveal: Show Diff stays hidden for a file Git
    // knows nothing about (once Git has answered, which on a busy machine can come later).
    EXPECT_TRUE(runMainLoopUntil([&] { return itemHidden(*window, windows::toolbar::toggleDiff); }, 30s));
    EXPECT_FALSE(itemHidden(*window, windows::toolbar::readingMode));
}

TEST_F(ChromeAutoHideViewTests, JoiningASecondTabRevealsTheAnchorAndDetachesTheControllers) {
    open({file("anchor.md")}, Preference::window);
    auto anchor = keyWindow("anchor.md");
    ASSERT_TRUE(anchor);
    ASSERT_TRUE(runMainLoopUntil([&] { return anchor->nativeChrome().state().autoHideReady; }, 30s));
    anchor->refreshToolbar();
    scrollDown(*anchor);
    ASSERT_TRUE(anchor->nativeChrome().state().isHidden);
    ASSERT_TRUE(anchor->nativeChrome().eventControllersAttached());

    open({file("second.md")}, Preference::tab);
    ASSERT_EQ(tabTitles(), (Tabs{{"anchor.md", "second.md"}}));
    EXPECT_FALSE(anchor->nativeChrome().state().isHidden);
    EXPECT_FALSE(anchor->group()->isTitleHidden());
    EXPECT_EQ(hiddenItems(*anchor), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(anchor->isNativeChromeAutoHideEligible());
    EXPECT_FALSE(anchor->nativeChrome().eventControllersAttached());
    // Neither page of the group hides now.
    auto second = keyWindow("second.md");
    ASSERT_TRUE(second);
    ASSERT_TRUE(runMainLoopUntil([&] { return second->nativeChrome().state().autoHideReady; }, 30s));
    scrollDown(*second);
    EXPECT_FALSE(second->nativeChrome().state().isHidden);
    EXPECT_FALSE(second->nativeChrome().eventControllersAttached());
}

TEST_F(ChromeAutoHideViewTests, TheSettingSwitchedOffWhileHiddenRevealsAtTheNextRefresh) {
    open({file("notes.md")}, Preference::window);
    auto window = keyWindow("notes.md");
    ASSERT_TRUE(window);
    ASSERT_TRUE(runMainLoopUntil([&] { return window->nativeChrome().state().autoHideReady; }, 30s));
    window->refreshToolbar();
    scrollDown(*window);
    ASSERT_TRUE(window->nativeChrome().state().isHidden);
    appState_->appearance().setAutoHideToolbarInSingleTab(false);
    // The window follows the setting on its own.
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->nativeChrome().state().isHidden; }, 30s));
    EXPECT_FALSE(window->nativeChrome().eventControllersAttached());
    EXPECT_FALSE(window->group()->isTitleHidden());
    appState_->appearance().setAutoHideToolbarInSingleTab(true);
}

} // namespace chromeAutoHideViewTests
