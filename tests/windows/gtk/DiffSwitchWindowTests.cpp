// The Show Diff switch in real document windows over a real Git repository: the editor of every
// window showing a changed file enters the diff at once when the switch goes on and leaves it
// when the switch goes off.

#include "RealWindowsTest.h"
#include "DetailContentViewTestAccess.h"
#include "EditorWebViewHostTestAccess.h"
#include "TestSupport.h"
#include "../../git/GitTestSupport.h"

#include <gtest/gtest.h>

#include "detail/DetailContentView.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorWebViewHost.h"
#include "editor/EditorWebView.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "EditorWebViewTestAccess.h"

namespace diffSwitchWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using editor::DiffModeType;
using model::OpenRequest;
using test::runMainLoopUntil;

namespace {

class DiffSwitchWindowTest : public test::RealWindowsTest {
protected:
    // The page's ready timer is not under test here.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebViewTestAccess::readyTimeout(),
                                                                  120s};

    // Opens `path` in a window of its own and waits until its page shows it and the window knows
    // the file's Git state.
    std::shared_ptr<editor::EditorWebView> openShown(const std::filesystem::path& path) {
        OpenRequest r;
        r.urls = {platform::FileURL::fromPath(path.string())};
        r.preference = OpenRequest::Preference::window;
        route(std::move(r));
        auto controller = keyWindow(path.filename().string());
        if (!controller) return nullptr;
        auto* pane = dynamic_cast<detail::DetailContentView*>(&controller->contentViewController().detailView());
        if (!pane) return nullptr;
        const std::string id = controller->windowState()->file()->id();
        auto& services = controller->windowState()->services();
        const bool ready = runMainLoopUntil(
            [&] {
                auto* host = detail::parts(pane).editorHost();
                if (!host) return false;
                const auto& load = detail::internals(host).coordinator()->session->loadState;
                return load.loadedFileID == id && load.loadTask && load.loadTask->isFinished() &&
                       services.currentFileHasUncommittedChanges();
            },
            180s);
        if (!ready) return nullptr;
        return detail::internals(detail::parts(pane).editorHost()).editor()->webView();
    }
};

} // namespace

TEST_F(DiffSwitchWindowTest, EveryWindowsEditorEntersAndLeavesTheDiffWithTheSwitch) {
    (void)test::gittest::kIsolatedGitEnvironment;
    const auto repo = dir_.path() / "repo";
    std::filesystem::create_directories(repo);
    test::gittest::git(repo, {"init", "-q"});
    const auto a = dir_.write("repo/a.md", "# A\n\nOne.\n");
    const auto b = dir_.write("repo/b.md", "# B\n\nOne.\n");
    test::gittest::git(repo, {"add", "-A"});
    test::gittest::git(repo, {"commit", "-q", "-m", "first"});
    dir_.write("repo/a.md", "# A\n\nTwo.\n");
    dir_.write("repo/b.md", "# B\n\nTwo.\n");

    auto first = openShown(a);
    ASSERT_TRUE(first);
    auto second = openShown(b);
    ASSERT_TRUE(second);
    EXPECT_FALSE(first->diffModeType());
    EXPECT_FALSE(second->diffModeType());

    appState_->setGitDiffEnabled(true);
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return first->diffModeType() == DiffModeType::inline_ && second->diffModeType() == DiffModeType::inline_;
        },
        120s))
        << "the shown files did not enter the diff";

    appState_->setGitDiffEnabled(false);
    EXPECT_TRUE(runMainLoopUntil([&] { return !first->diffModeType() && !second->diffModeType(); }, 120s))
        << "the diff stayed after the switch went off";
}

} // namespace diffSwitchWindowTests
