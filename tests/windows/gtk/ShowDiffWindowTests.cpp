// Show Diff in a real document window: the first file a window opens brings its Git state to the
// window, so a modified file in a repository enables the toolbar's diff item, and a commit made
// outside the program turns it off again.

#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "editor/EditorWebView.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/WindowContentViewController.h"

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using test::runMainLoopUntil;

namespace {

// Sets up a throwaway repository through the git command line, then watches a routed window's
// services and toolbar validation while the main loop runs. The file is committed first and
// changed before the window opens, so the window's first Git state already has a difference to
// report. The second commit goes through the shell, not through the window's controller.
bool runGit(const std::filesystem::path& folder, const std::string& args) {
    const std::string command = "git -C '" + folder.string() +
                                "' -c user.name=Test -c user.email=test@example.invalid -c commit.gpgsign=false " +
                                args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class ShowDiffWindowTest : public test::RealWindowsTest {
protected:
    // As a member, the override is in place before SetUp runs and lasts until after TearDown.
    test::ScopedOverride<std::chrono::milliseconds> readyTimeout_{editor::EditorWebView::readyTimeout, 120s};
};

} // namespace

TEST_F(ShowDiffWindowTest, AModifiedFileEnablesShowDiffUntilItIsCommittedOutside) {
    const auto repo = dir_ / "repo";
    const auto file = dir_.write("repo/a.md", "# A\n\nFirst line.\n");
    ASSERT_TRUE(runGit(repo, "init -q"));
    ASSERT_TRUE(runGit(repo, "add a.md"));
    ASSERT_TRUE(runGit(repo, "commit -q -m first"));
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // the window opens.
    std::ofstream(file) << "# A\n\nFirst line, changed.\n";

    OpenRequest r;
    r.urls = {platform::FileURL::fromPath(file.string())};
    r.preference = OpenRequest::Preference::window;
    route(std::move(r));
    auto controller = keyWindow("a.md");
    ASSERT_TRUE(controller);
    auto state = controller->windowState();
    // Validates afresh on each call, so the waits below see the current state.
    auto diffItemEnabled = [&] {
        return controller->contentViewController().validateToolbarItem(windows::toolbar::toggleDiff, true).enabled;
    };
    ASSERT_TRUE(
        runMainLoopUntil([&] { return state->services().hasGitStateForCurrentFile() && diffItemEnabled(); }, 120s));
    EXPECT_TRUE(state->services().currentFileHasUncommittedChanges());

    ASSERT_TRUE(runGit(repo, "commit -q -a -m second"));
    EXPECT_TRUE(runMainLoopUntil([&] { return !state->services().currentFileHasUncommittedChanges(); }, 120s));
    // The Git state must still be there: the item is off because the file matches its commit, not
    // because the state was lost.
    EXPECT_TRUE(state->services().hasGitStateForCurrentFile());
    EXPECT_FALSE(diffItemEnabled());
}
