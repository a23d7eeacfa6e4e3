/*
 * Runs the find bar's state and the git diff service against a real editor page and checks what
 * comes back. A query goes from FindBarState through EditorWebViewFindEditing to the page, and the
 * page's counter returns through the view hooks to applySearchCounter, so the tests run the main
 * loop until an answer shows. The diff tests call syncGitDiff and then ask the page by script
 * which base text it holds. Both kinds commit a document first, because searches and diffs work on
 * the page's current text.
 */
#include "RealPageTest.h"

#include "editing/EditorWebViewFindEditing.h"
#include "editing/FindBarState.h"
#include "git/DiffService.h"
#include "git/EditorWebViewDiffEditing.h"
#include "EditorWebViewTestAccess.h"

#include <algorithm>

namespace findAndDiffPageTests {

using namespace penvarro;
using editor::DiffModeType;
using platform::FileURL;
using namespace std::chrono_literals;

namespace {

class FindPageTest : public test::RealPageTest {
protected:
    void SetUp() override {
        test::RealPageTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before view_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        editing::FindBarState::Options options;
        options.findText = &findText_;
        state_ = editing::FindBarState::create(options);
        auto page = std::make_shared<editing::EditorWebViewFindEditing>(view_);
        state_->bridgeProvider = [page] { return page; };
        // The hook holds the state weakly: it does not keep the state alive, and a counter that
        // arrives after the state is gone is dropped.
        std::weak_ptr<editing::FindBarState> weak = state_;
        hooks_ = test::ViewHooks::on(*view_);
        hooks_->searchCounterChanged = [weak](std::int64_t count, std::int64_t index, std::int64_t generation) {
            if (auto s = weak.lock()) s->applySearchCounter(count, index, generation);
        };
    }
    // Reads the view's core module, not the page, so the tests wait for a replacement to show up
    // here.
    std::string text() { return internals(view_).coreModule().currentContent().toUtf8(); }
    // Counts matches that do not overlap, going on after each one. The word must not be empty, or
    // the search would stay at the same place.
    static int occurrences(const std::string& text, const std::string& word) {
        int n = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
        return n;
    }

    // The state's options point at this text, so it is declared before state_ and destroyed after
    // it.
    editing::FindText findText_;
    std::shared_ptr<editing::FindBarState> state_;
    std::shared_ptr<test::ViewHooks> hooks_;
};

class DiffPageTest : public test::RealPageTest {
protected:
    // What the page's diff view compares with, and its change-marker baseline.
    std::string shownOriginal() {
        auto answer = test::js(*view_, "return window.penvarroEditor.diff.active?.originalText ?? null");
        return answer && answer->is_string() ? answer->get<std::string>() : "<none>";
    }
    std::string markerBaseline() {
        auto answer = test::js(*view_, "return window.penvarroEditor.baseline ?? null");
        return answer && answer->is_string() ? answer->get<std::string>() : "<none>";
    }
};

} // namespace

TEST_F(FindPageTest, ATypedQueryGetsTheCounter) {
    commit("one two one\nthree one\n", "notes.md", 1);
    state_->followFindMode(editing::FindMode::find);
    // Typing "o" alone would count 4 matches (the one in "two" too), so a count of 3 cannot be the
    // answer to the first letter.
    for (const char* typed : {"o", "on", "one"}) state_->editSearchText(typed);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return state_->matchCount() == 3; }, 10s));
    EXPECT_EQ(state_->currentMatchIndex(), 1);
    state_->findNext();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return state_->currentMatchIndex() == 2; }, 10s));
    // An invalid regular expression: no matches, no failure.
    state_->setOptions(false, true, false);
    // The count was 3 until now, so waiting for 0 cannot be met by the earlier answer.
    state_->editSearchText("on(e");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return state_->matchCount() == 0; }, 10s));
    EXPECT_EQ(state_->currentMatchIndex(), 0);
}

TEST_F(FindPageTest, ReplaceWithAnEditedAndWithAnEmptyReplacement) {
    commit("cat cat cat\n", "pets.md", 1);
    state_->setShowsReplaceRow(true);
    state_->followFindMode(editing::FindMode::replace);
    state_->editSearchText("cat");
    state_->editReplaceText("fox");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return state_->matchCount() == 3; }, 10s));
    // Edited right before the command: the page must replace with the new text.
    state_->editReplaceText("dog");
    state_->replaceNext();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return occurrences(text(), "cat") == 2; }, 10s));
    EXPECT_EQ(occurrences(text(), "dog"), 1);
    EXPECT_EQ(occurrences(text(), "fox"), 0);
    // Replace with nothing.
    state_->editReplaceText("");
    state_->replaceAll();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return occurrences(text(), "cat") == 0; }, 10s));
    EXPECT_EQ(occurrences(text(), "dog"), 1);
    // Only the words go: "dog", the two spaces and the line end make 3 + 2 + 1 = 6 bytes.
    EXPECT_EQ(text().size(), std::string("dog  \n").size());
}

TEST_F(DiffPageTest, AFileSwitchInDiffModeBringsTheNewFilesCommittedText) {
    for (auto style : {model::DiffViewStyle::inline_, model::DiffViewStyle::split}) {
        const FileURL a("/notes/a.md");
        const FileURL b("/notes/b.md");
        // The service's provider captures this by reference, so assigning b below moves the window
        // to the other file.
        std::optional<FileURL> current = a;
        git::DiffService diff(git::DiffService::Providers{
            [] { return std::shared_ptr<git::FileGitState>(); },
            [style] { return style; },
            [&] { return current; },
            [] { return true; },
            [] { return false; },
        });
        auto editing = std::make_shared<git::EditorWebViewDiffEditing>(view_);
        const auto expected = git::DiffService::modeFor(style);

        commit("A now\n", "a.md", 1);
        platform::runBlocking(diff.syncGitDiff(editing, a, true, "A committed\n"));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return view_->diffModeType() == expected; }, 10s));
        EXPECT_EQ(shownOriginal(), "A committed\n");
        EXPECT_EQ(markerBaseline(), "A committed\n");

        // The window moves to b.md while the page still shows the diff: the base follows.
        current = b;
        platform::runBlocking(diff.syncGitDiff(editing, b, true, "B committed\n"));
        // Read without waiting for a mode change: the diff was already open, and the sync only
        // swaps its base.
        EXPECT_EQ(shownOriginal(), "B committed\n");
        EXPECT_EQ(markerBaseline(), "B committed\n");

        // The editor loads b.md (which leaves the diff); the next sync enters it for b.md.
        commit("B now\n", "b.md", 2);
        // Without this wait, the check after the next sync could pass on the old diff, whose mode
        // is the same.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 10s));
        platform::runBlocking(diff.syncGitDiff(editing, b, true, "B committed\n"));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return view_->diffModeType() == expected; }, 10s));
        EXPECT_EQ(shownOriginal(), "B committed\n");

        // An unchanged file leaves the diff, and its own text becomes the marker baseline.
        platform::runBlocking(diff.syncGitDiff(editing, b, false, "B now\n"));
        // This also leaves the view outside the diff for the round with the next style.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 10s));
        EXPECT_EQ(markerBaseline(), "B now\n");
    }
}

} // namespace findAndDiffPageTests
