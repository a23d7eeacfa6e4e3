#include "windows/WindowRouter.h"

#include "DiskGate.h"
#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <unistd.h>

#include <filesystem>
#include <variant>

#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "filetree/SidebarController.h"
#include "model/SidebarSnapshot.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"

namespace windowRouterTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using platform::gtk::TabGroupManager;
using test::runMainLoopFor;
using windows::PenvarroWindowController;
using Preference = OpenRequest::Preference;
using Source = OpenRequest::Source;

namespace {

class WindowRouterTest : public test::RealWindowsTest {
protected:
    FileURL file(const std::string& name, bool create = true) {
        if (create) dir_.write(name, "# " + name + "\n");
        return FileURL::fromPath(dir_ / name);
    }

    void open(std::vector<FileURL> urls, Preference preference, Source source = Source::fileManager) {
        OpenRequest r;
        r.urls = std::move(urls);
        r.preference = preference;
        r.source = source;
        route(std::move(r));
    }

    // Which page is key follows the X server's focus events, which may still be on their way
    // when a request ends (a late focus-out briefly leaves no key page): wait for the expected
    // key page instead of reading it once.
    testing::AssertionResult becomesKey(const std::string& title) const {
        if (test::runMainLoopUntil(
                [&] {
                    auto c = keyController();
                    return c && c->page()->title() == title;
                },
                20s)) {
            return testing::AssertionSuccess();
        }
        auto c = keyController();
        return testing::AssertionFailure()
               << "the key page is " << (c ? c->page()->title() : std::string("none")) << ", not " << title;
    }

    // The titles of the tabs of each group, front group first.
};

using Tabs = std::vector<std::vector<std::string>>;

} // namespace

TEST_F(WindowRouterTest, NewFilesBecomeTabsAfterTheAnchorInRequestOrder) {
    open({file("anchor.md")}, Preference::window);
    open({file("a.md"), file("b.md"), file("c.md")}, Preference::tab);
    EXPECT_EQ(tabTitles(), (Tabs{{"anchor.md", "a.md", "b.md", "c.md"}}));
    EXPECT_TRUE(becomesKey("c.md"));
    EXPECT_FALSE(windows::PenvarroWindow::userTabbingPreferenceOverride.has_value());
    // Every opened document has exactly one window, registered.
    EXPECT_EQ(documents_.documents().size(), 4u);
    for (const auto& doc : documents_.documents()) {
        EXPECT_EQ(doc->windowControllers().size(), 1u) << doc->fileURL().path();
    }
    EXPECT_EQ(registry_.controllers().size(), 4u);
}

TEST_F(WindowRouterTest, ABatchWithAMissingFileOpensTheOthers) {
    setenv("PENVARRO_LOG_PRIVATE", "1", 1);
    open({file("anchor.md")}, Preference::window);
    platform::LogCapture capture;
    open({file("a.md"), file("b.md", false), file("c.md")}, Preference::tab);
    unsetenv("PENVARRO_LOG_PRIVATE");
    EXPECT_EQ(tabTitles(), (Tabs{{"anchor.md", "a.md", "c.md"}}));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "[Route] Batch open: 1/3 failed — b.md"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "[Route] Failed to open b.md:"));
}

TEST_F(WindowRouterTest, WithoutAWindowTheFirstFileBecomesTheAnchor) {
    open({file("a.md", false), file("b.md"), file("c.md")}, Preference::tab);
    EXPECT_EQ(tabTitles(), (Tabs{{"b.md", "c.md"}}));
    EXPECT_TRUE(becomesKey("c.md"));
    // A file already shown is brought forward, not opened twice.
    open({file("b.md", false)}, Preference::window);
    EXPECT_TRUE(becomesKey("b.md"));
    EXPECT_EQ(tabTitles(), (Tabs{{"b.md", "c.md"}}));
}

TEST_F(WindowRouterTest, PlaceholderTabsAndUntitledDocuments) {
    open({file("anchor.md")}, Preference::window);
    ASSERT_TRUE(becomesKey("anchor.md"));
    auto anchor = keyController();
    // The anchor's sidebar follows its file's folder once that has loaded.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return anchor->windowState()->sidebar().sidebarController()->fileTreeRoot() != nullptr; }, 60s));
    platform::runBlocking([this, anchor]() -> platform::Task<void> {
        auto work = router_->enqueue([this, anchor]() -> platform::Task<void> {
            auto inner = router_->openPlaceholderWindow(Preference::tab, anchor);
            co_await std::move(inner);
        });
        co_await std::move(work);
    });
    EXPECT_EQ(tabTitles(), (Tabs{{"anchor.md", "New Tab"}}));
    ASSERT_TRUE(becomesKey("New Tab"));
    // The new tab's sidebar took the anchor's when it was made: the same current location.
    const auto snapshot = anchor->captureSidebarSnapshot();
    const auto* current = std::get_if<model::SidebarSnapshot::RootWithCurrent>(&snapshot.state);
    ASSERT_NE(current, nullptr);
    auto tab = keyController();
    EXPECT_FALSE(tab->windowState()->sidebar().pendingSidebarSnapshot.has_value());
    const auto& tabSidebar = tab->windowState()->sidebar().sidebarController();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return tabSidebar->fileTreeRoot() != nullptr; }, 60s));
    EXPECT_EQ(tabSidebar->fileTreeRoot()->url().standardized().path(), current->rootDirectory.standardized().path());
    EXPECT_FALSE(tabSidebar->selectedPin());

    open({}, Preference::tab, Source::newDocument);
    EXPECT_EQ(tabTitles(), (Tabs{{"anchor.md", "New Tab", "Untitled.md"}}));
    open({}, Preference::window, Source::newDocument);
    EXPECT_EQ(tabTitles(), (Tabs{{"Untitled.md"}, {"anchor.md", "New Tab", "Untitled.md"}}));
    EXPECT_FALSE(windows::PenvarroWindow::userTabbingPreferenceOverride.has_value());
}

TEST_F(WindowRouterTest, BackToBackRequestsSeeTheWindowsEarlierOnesMade) {
    const auto a = file("a.md");
    const auto b = file("b.md");
    const auto c = file("c.md");
    std::vector<int> finished;
    platform::runBlocking([&]() -> platform::Task<void> {
        auto make = [](std::vector<FileURL> urls, Preference p) {
            OpenRequest r;
            r.urls = std::move(urls);
            r.preference = p;
            return r;
        };
        auto first = router_->open(make({a}, Preference::window));
        auto second = router_->open(make({a, b}, Preference::tab));
        auto third = router_->open(make({c, b}, Preference::window));
        co_await std::move(third);
        finished.push_back(3);
        co_await std::move(second);
        finished.push_back(2);
        co_await std::move(first);
        finished.push_back(1);
    });
    // The second found a.md shown and made b.md its tab; the third found b.md shown and put c.md
    // in a window of its own; the last new item (c.md) ends key, in front.
    EXPECT_EQ(tabTitles(), (Tabs{{"c.md"}, {"a.md", "b.md"}}));
    EXPECT_TRUE(becomesKey("c.md"));
    EXPECT_EQ(documents_.documents().size(), 3u);
}

TEST_F(WindowRouterTest, ActivatingShownFilesEndsWithTheLastKey) {
    open({file("a.md")}, Preference::window);
    open({file("b.md")}, Preference::window);
    open({file("c.md")}, Preference::window);
    open({file("c.md", false), file("a.md", false), file("b.md", false)}, Preference::tab);
    EXPECT_TRUE(becomesKey("b.md"));
    EXPECT_EQ(tabTitles(), (Tabs{{"b.md"}, {"a.md"}, {"c.md"}}));
    EXPECT_EQ(registry_.controllers().size(), 3u);
}

TEST_F(WindowRouterTest, ANewWindowsFileIsLookedAtOffTheMainThreadWhileTheOpenRuns) {
    // A slow disk: the look at the file waits until the test lets it go.
    auto gate = std::make_shared<test::DiskGate>();
    const test::OpenAtScopeEnd opener{gate};
    port_->fileLook = [gate](const FileURL& url) {
        gate->hold(url.lastPathComponent());
        return windows::GtkRouterWindows::lookAtFile(url);
    };
    OpenRequest request;
    request.urls = {file("a.md")};
    request.preference = Preference::window;
    auto done = std::make_shared<bool>(false);
    platform::detach([this, request, done]() -> platform::Task<void> {
        auto work = router_->open(request);
        co_await std::move(work);
        *done = true;
    });

    // The look waits for the disk on a thread of its own; the window goes on and the open is
    // still running, so a window's typed keys wait for it.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
    EXPECT_FALSE(gate->ranOnMainThread);
    EXPECT_EQ(gate->count("a.md"), 1);
    test::runMainLoopFor(20ms);
    EXPECT_FALSE(router_->isIdle());
    EXPECT_FALSE(*done);
    EXPECT_TRUE(tabTitles().empty());
    EXPECT_TRUE(documents_.documents().empty());

    // Once the disk answers, the open goes on to its window.
    gate->release();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return *done; }, 30s));
    EXPECT_TRUE(router_->isIdle());
    EXPECT_EQ(tabTitles(), (Tabs{{"a.md"}}));
    EXPECT_TRUE(becomesKey("a.md"));
    EXPECT_FALSE(gate->ranOnMainThread);
}

TEST_F(WindowRouterTest, AFileThatCannotBeReadGetsNoWindowAndTheLogSaysWhy) {
    const test::ScopedEnv showPrivate("PENVARRO_LOG_PRIVATE", "1");
    test::TempDir shared(test::TempDir::Reach::everyUser); // nobody reaches the folder, not the file
    std::filesystem::permissions(shared.write("secret.md", "private"), std::filesystem::perms(0600)); // root's own
    std::filesystem::create_directories(dir_ / "folder.md");
    struct Case {
        const char* name;
        FileURL url;
        bool asNobody;
        const char* why;
    };
    const std::vector<Case> cases{
        {"missing", file("gone.md", false), false, "No such file or directory"},
        {"a folder", FileURL::fromPath(dir_ / "folder.md"), false, "Is a directory"},
        {"unreadable", FileURL::fromPath(shared / "secret.md"), true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asNobody && ::geteuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
        platform::LogCapture capture;
        const auto openIt = [&] {
            open({c.url}, Preference::window);
            return std::string("routed");
        };
        ASSERT_EQ(c.asNobody ? test::runAsNobody(openIt) : openIt(), "routed");
        EXPECT_TRUE(tabTitles().empty());
        EXPECT_TRUE(documents_.documents().empty());
        EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "[Route] Failed to open " + c.url.lastPathComponent() +
                                                                    ": The file could not be opened: " + c.why));
    }
}

} // namespace windowRouterTests
