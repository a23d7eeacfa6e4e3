/*
 * Drives the find bar's state without widgets and compares the ordered calls that reach a
 * recording page or a recording search handler. Typing is published to the shared find text at
 * once, while the page query waits for a short delay and carries a generation number, against
 * which later match counts are checked. With a handler attached, searches go to it and the page
 * hears nothing. Page calls come from started tasks, so the tests settle the fixture before
 * comparing them, whereas handler calls can be compared directly.
 */
#include "editing/FindBarState.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace findBarStateTests {

using namespace penvarro;
using namespace penvarro::editing;
using penvarro::platform::runBlocking;
using penvarro::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// Records every page call; selection and text are whatever the test sets.
class RecordingFindEditing : public FindEditing {
public:
    std::vector<std::string> calls;
    SelectionRange selection;
    std::string text;
    bool fail = false;

    platform::Task<void> setSearchState(bool enabled) override {
        calls.push_back(enabled ? "setSearchState on" : "setSearchState off");
        co_return;
    }
    platform::Task<void> updateSearchQuery(std::string search, bool caseSensitive, bool regexp, bool wholeWord,
                                           std::optional<std::string> replace, std::int64_t generation) override {
        // Flags leave a word just when they are set, and a missing replacement leaves none. An
        // empty replacement is different from a missing one: it shows as "replace []".
        std::string call = "query " + std::to_string(generation) + " [" + search + "]";
        if (caseSensitive) call += " case";
        if (regexp) call += " regexp";
        if (wholeWord) call += " word";
        if (replace) call += " replace [" + *replace + "]";
        calls.push_back(call);
        co_return;
    }
    platform::Task<void> findNext() override {
        calls.push_back("findNext");
        co_return;
    }
    platform::Task<void> findPrevious() override {
        calls.push_back("findPrevious");
        co_return;
    }
    platform::Task<void> replaceNext() override {
        calls.push_back("replaceNext");
        co_return;
    }
    platform::Task<void> replaceAll() override {
        calls.push_back("replaceAll");
        co_return;
    }
    platform::Task<void> focusEditor() override {
        calls.push_back("focusEditor");
        co_return;
    }
    platform::Task<SelectionRange> getSelectionRange() override {
        // The co_return below makes this function a coroutine, so the exception goes to the task's
        // promise and not straight to the caller, as a failing page call would.
        if (fail) throw std::runtime_error("page failed");
        co_return selection;
    }
    // Neither this read nor the selection read is recorded, so tests that count calls see just the
    // commands sent to the page.
    platform::Task<std::string> getEditorText() override { co_return text; }
};

// Refuses both replacing and search options, so a test can see the state switch these off while
// the handler is attached and back on afterwards.
class RecordingHandler : public FindBarSearchHandling {
public:
    std::vector<std::string> calls;
    std::optional<std::string> selection;
    bool supportsReplace() const override { return false; }
    bool supportsSearchOptions() const override { return false; }
    void updateSearch(const std::string& query, bool caseSensitive) override {
        calls.push_back("update [" + query + "]" + (caseSensitive ? " case" : ""));
    }
    void clearSearch() override { calls.push_back("clear"); }
    void findNext() override { calls.push_back("next"); }
    void findPrevious() override { calls.push_back("previous"); }
    void focusSearchTarget() override { calls.push_back("focus"); }
    std::optional<std::string> selectedText() const override { return selection; }
};

// Stands in for the view that had the focus before the bar opened. Counting the grabs shows both a
// missing and a repeated one.
class RecordingFocusTarget : public FocusTarget {
public:
    bool inWindow = true;
    bool editorView = false;
    int grabs = 0;
    bool isInWindow() const override { return inWindow; }
    void grabFocus() override { ++grabs; }
    bool isEditorView() const override { return editorView; }
};

struct Fixture {
    // Declared before the state because the options point to it: members are destroyed in reverse
    // order, so the fixture lets go of the state first.
    FindText findText;
    std::shared_ptr<RecordingFindEditing> page = std::make_shared<RecordingFindEditing>();
    std::shared_ptr<FindBarState> state;
    Fixture() {
        FindBarState::Options options;
        // Short enough to keep the tests quick, yet long enough for several calls in a row to fall
        // within one delay.
        options.queryDelay = 30ms;
        options.findText = &findText;
        state = FindBarState::create(options);
        // The lambda captures the fixture's address, so a fixture must stay where it was built and
        // not be copied or moved.
        state->bridgeProvider = [this] { return page; };
    }
    // Lets every started task run to its end.
    void settle() {
        // Waits out the delayed query first, then runs the main loop a little longer for what was
        // queued behind it, such as a findNext.
        runBlocking(state->waitForPendingQuery());
        test::runMainLoopFor(20ms);
    }
};

} // namespace

TEST(FindBarStateTests, ThreeQuickLettersSendOneQueryOfTheLastGeneration) {
    Fixture f;
    std::vector<std::string> published;
    for (const char* typed : {"a", "ab", "abc"}) {
        f.state->editSearchText(typed);
        published.push_back(f.findText.text());
    }
    EXPECT_EQ(published, (std::vector<std::string>{"a", "ab", "abc"}));
    EXPECT_TRUE(f.page->calls.empty()); // nothing per keystroke
    // The generation rises with every edit and not with every send: three edits make it 3 although
    // nothing has gone out yet. The single query that follows carries that last number.
    EXPECT_EQ(f.state->queryGeneration(), 3);
    f.settle();
    EXPECT_EQ(f.page->calls, std::vector<std::string>{"query 3 [abc]"});
}

TEST(FindBarStateTests, EmptyingTheFieldSendsAnEmptyQueryAndKeepsTheFindText) {
    Fixture f;
    f.state->editSearchText("word");
    f.settle();
    f.state->editSearchText("");
    f.settle();
    // Emptying the field is an edit like the others: it takes generation 2 and reaches the page,
    // which would otherwise keep searching for "word". Just the shared find text ignores it.
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"query 1 [word]", "query 2 []"}));
    EXPECT_EQ(f.findText.text(), "word");
}

TEST(FindBarStateTests, FindNextRightAfterTypingReachesThePageAfterTheQuery) {
    Fixture f;
    f.state->editSearchText("x");
    // Called while the query delay is still running. The step has to wait for the query, or the
    // page would move through the matches of the previous search.
    f.state->findNext();
    f.state->findPrevious();
    f.settle();
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"query 1 [x]", "findNext", "findPrevious"}));
}

TEST(FindBarStateTests, OptionsAndTheReplacementInTheQuery) {
    Fixture f;
    // Changing the options takes generation 1 and the edit below takes 2. Both fall within one
    // delay, so a single query numbered 2 carries them together.
    f.state->setOptions(true, true, true);
    f.state->editSearchText("a+");
    f.settle();
    // With the replace row shown an empty replacement still goes along.
    f.state->setShowsReplaceRow(true);
    f.state->followFindMode(FindMode::replace);
    f.settle();
    f.state->editReplaceText("b");
    f.settle();
    // Search mode is switched on before the query that belongs to it. Showing the row and entering
    // replace mode cost one generation between them, so the edit of the replacement is number 4.
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"query 2 [a+] case regexp word", "setSearchState on",
                                                       "query 3 [a+] case regexp word replace []",
                                                       "query 4 [a+] case regexp word replace [b]"}));
}

TEST(FindBarStateTests, ReplaceAfterEditingTheReplacementSendsTheNewOneFirst) {
    Fixture f;
    f.state->setShowsReplaceRow(true);
    f.state->followFindMode(FindMode::replace);
    f.state->editSearchText("cat");
    f.state->editReplaceText("dog");
    f.settle();
    // The setup has used up generations 1 to 3, so the next edit goes out as 4. Clearing the
    // record leaves just the calls of the step under test.
    f.page->calls.clear();
    f.state->editReplaceText("bird");
    // The new replacement is still waiting for its delay here. Were the replace sent first, the
    // page would put in "dog" instead of "bird".
    f.state->replaceNext();
    f.settle();
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"query 4 [cat] replace [bird]", "replaceNext"}));
    // Replace with nothing: the emptied field goes to the page before Replace All.
    f.page->calls.clear();
    f.state->editReplaceText("");
    f.state->replaceAll();
    f.settle();
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"query 5 [cat] replace []", "replaceAll"}));
}

TEST(FindBarStateTests, AnAttachedHandlerGetsTheSearchWithReplaceAndOptionsOff) {
    Fixture f;
    auto handler = std::make_shared<RecordingHandler>();
    // Set before the handler is attached, to show that the option is suspended and not lost: the
    // handler's update carries no "case", but the page query after detaching does.
    f.state->setCaseSensitive(true);
    f.state->attachSearchHandler(handler);
    EXPECT_FALSE(f.state->supportsReplace());
    EXPECT_FALSE(f.state->supportsSearchOptions());
    f.state->editSearchText("pdf");
    f.state->findNext();
    f.state->findPrevious();
    f.state->replaceNext();
    f.state->replaceAll();
    f.state->focusSearchTarget();
    f.state->activateEditorSearch();
    f.state->deactivateSearch();
    f.settle();
    // Five of the eight actions arrive: the edit, both steps, the focus request, and deactivating,
    // which shows as "clear". The two replace actions and the activation leave no trace in either
    // record.
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"update [pdf]", "next", "previous", "focus", "clear"}));
    EXPECT_TRUE(f.page->calls.empty());
    // The find text is shared whoever does the searching, so a search taken by the handler is
    // published as well.
    EXPECT_EQ(f.findText.text(), "pdf");
    // Detached: the flag applies again.
    f.state->detachSearchHandler();
    f.state->updateSearch();
    f.settle();
    EXPECT_EQ(f.page->calls, std::vector<std::string>{"query 1 [pdf] case"});
}

TEST(FindBarStateTests, AfterResetEveryEditorOperationDoesNothing) {
    Fixture f;
    auto handler = std::make_shared<RecordingHandler>();
    f.state->attachSearchHandler(handler);
    f.state->applySearchCounter(4, 2);
    // Reset clears the handler's search, lets go of the handler, zeroes the counter and cuts off
    // the page. The calls further down check that later actions reach neither.
    f.state->reset();
    EXPECT_EQ(handler->calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(f.state->matchCount(), 0);
    // True again because the handler that refused replacing is no longer attached.
    EXPECT_TRUE(f.state->supportsReplace());
    f.state->activateEditorSearch();
    f.state->editSearchText("q");
    f.state->findNext();
    f.state->findPrevious();
    f.state->replaceNext();
    f.state->focusSearchTarget();
    f.settle();
    EXPECT_TRUE(f.page->calls.empty());
    // The edit after the reset did not advance the generation, since there is no target to send a
    // query to.
    EXPECT_EQ(f.state->queryGeneration(), 0);
    // Without a target deactivating only cancels; the counter keeps its values.
    f.state->applySearchCounter(3, 1);
    f.state->deactivateSearch();
    EXPECT_EQ(f.state->matchCount(), 3);
}

TEST(FindBarStateTests, CounterReportsOfAnOlderQueryAreDropped) {
    Fixture f;
    f.state->editSearchText("a");
    f.settle();
    // Gives the number of matches, then the index of the current one. This report names no
    // generation and is accepted because no query is waiting.
    f.state->applySearchCounter(5, 1);
    EXPECT_EQ(f.state->matchCount(), 5);
    // From here until the fixture settles, generation 2 is waiting to be sent. Reports are dropped
    // in that time whether or not they name a generation, because the page can just know about
    // "a".
    f.state->editSearchText("ab");
    f.state->applySearchCounter(9, 9); // still about "a"
    EXPECT_EQ(f.state->matchCount(), 5);
    f.state->applySearchCounter(9, 9, 1); // names "a" while "ab" waits to be sent
    EXPECT_EQ(f.state->matchCount(), 5);
    f.settle();
    f.state->applySearchCounter(2, 1, 1); // names generation 1
    EXPECT_EQ(f.state->matchCount(), 5);
    // Names generation 2, the one last sent, so it replaces the old count of 5.
    f.state->applySearchCounter(2, 1, 2);
    EXPECT_EQ(f.state->matchCount(), 2);
    EXPECT_EQ(f.state->currentMatchIndex(), 1);
    // A page that had no query yet when it counted (it names generation 0), as when the bar
    // opens while the first query is on its way.
    f.state->applySearchCounter(0, 0, 0);
    EXPECT_EQ(f.state->matchCount(), 2);
}

TEST(FindBarStateTests, ShowAndHideOrder) {
    Fixture f;
    auto remembered = std::make_shared<RecordingFocusTarget>();
    // Setting the text this way sends nothing by itself while the bar is hidden. The query goes
    // out once find mode is entered, after search mode has been switched on.
    f.state->setSearchText("s");
    f.state->setResponderToRestore(remembered);
    f.state->followFindMode(FindMode::find);
    f.settle();
    f.state->applySearchCounter(3, 2);
    f.state->followFindMode(FindMode::hidden);
    f.settle();
    // There is no "focusEditor" at the end: the remembered view took the focus and is not the
    // editor. Hiding also zeroes the counter, so the next opening does not show old numbers.
    EXPECT_EQ(f.page->calls, (std::vector<std::string>{"setSearchState on", "query 1 [s]", "setSearchState off"}));
    EXPECT_EQ(f.state->matchCount(), 0);
    EXPECT_EQ(f.state->currentMatchIndex(), 0);
    EXPECT_EQ(remembered->grabs, 1);
    EXPECT_FALSE(f.state->hasResponderToRestore());
}

TEST(FindBarStateTests, RestoreFocusInAndOutOfItsWindow) {
    struct Case {
        const char* name;
        bool remember;
        bool inWindow;
        bool editorView;
        int grabs;
        bool focusEditor;
    };
    // The remembered view grabs the focus if it is still in its window. The page is asked to focus
    // the editor when that view is the editor itself, or when nothing could be grabbed. So the
    // editor row expects both: one grab and the page call.
    for (const Case& c :
         {Case{"a view in its window", true, true, false, 1, false}, Case{"the editor view", true, true, true, 1, true},
          Case{"a view that left its window", true, false, false, 0, true},
          Case{"nothing remembered", false, false, false, 0, true}}) {
        Fixture f;
        auto target = std::make_shared<RecordingFocusTarget>();
        target->inWindow = c.inWindow;
        target->editorView = c.editorView;
        if (c.remember) f.state->setResponderToRestore(target);
        f.state->restoreFocus();
        f.settle();
        EXPECT_EQ(target->grabs, c.grabs) << c.name;
        EXPECT_EQ(f.page->calls == std::vector<std::string>{"focusEditor"}, c.focusEditor) << c.name;
        // The remembered view is dropped in every row, even where it could not be used, so a later
        // restore cannot go back to a stale one.
        EXPECT_FALSE(f.state->hasResponderToRestore()) << c.name;
    }
}

// Covers the conversion from the page's UTF-16 offsets to a UTF-8 string, then the whole way from
// selection to query. The literals are split before "b" because a hex escape takes in every hex
// digit that follows, and b is one.
TEST(FindBarStateTests, UseSelectionForFindInUtf16Offsets) {
    // "a😀b": a, the emoji as a surrogate pair, b; four UTF-16 units.
    const std::string text = "a\xF0\x9F\x98\x80"
                             "b";
    struct Case {
        const char* name;
        std::int64_t from, to;
        std::optional<std::string> expected;
    };
    // Offsets are put in order and limited to 0..4; an empty range gives no text. For example
    // 3..99 becomes 3..4, "b", while 50..99 collapses to nothing. An offset inside the surrogate
    // pair moves outwards so that the emoji stays whole: 2..4 starts at 1, and 0..2 ends at 3.
    const std::vector<Case> table = {
        {"the emoji", 1, 3, "\xF0\x9F\x98\x80"},
        {"everything", 0, 4, text},
        {"reversed", 3, 1, "\xF0\x9F\x98\x80"},
        {"end past the text", 3, 99, "b"},
        {"both past the text", 50, 99, std::nullopt},
        {"no selection", 2, 2, std::nullopt},
        {"start inside the pair", 2, 4,
         "\xF0\x9F\x98\x80"
         "b"},
        {"end inside the pair", 0, 2, "a\xF0\x9F\x98\x80"},
        {"negative start", -5, 1, "a"},
    };
    for (const auto& c : table) EXPECT_EQ(textInUtf16Range(text, c.from, c.to), c.expected) << c.name;

    for (bool shown : {false, true}) {
        Fixture f;
        f.page->text = text;
        // Units 1 to 3 are the emoji, which takes four bytes in UTF-8. Treating the offsets as
        // bytes would cut it in the middle.
        f.page->selection = {1, 3};
        f.state->useSelectionForFind(shown);
        // The selection is fetched by a task, so there may be no pending query to wait for yet.
        // The text has to arrive before settling means anything.
        ASSERT_TRUE(runMainLoopUntil([&] { return !f.state->searchText().empty(); }));
        f.settle();
        EXPECT_EQ(f.state->searchText(), "\xF0\x9F\x98\x80");
        EXPECT_EQ(f.findText.text(), "\xF0\x9F\x98\x80");
        // With the bar hidden nothing is sent; shown, the query goes out.
        EXPECT_EQ(f.page->calls.size(), shown ? 1u : 0u);
    }
    // A page that cannot answer leaves the query alone.
    Fixture f;
    f.state->setSearchText("kept");
    // Makes the selection read throw. The failure has to end inside the task and leave the search
    // text as it was.
    f.page->fail = true;
    f.state->useSelectionForFind(true);
    f.settle();
    EXPECT_EQ(f.state->searchText(), "kept");
}

TEST(FindBarStateTests, UseSelectionFromAHandler) {
    Fixture f;
    auto handler = std::make_shared<RecordingHandler>();
    f.state->attachSearchHandler(handler);
    f.state->useSelectionForFind(true);
    EXPECT_TRUE(handler->calls.empty()); // no selection
    handler->selection = "chosen";
    // False stands for a hidden bar: the selection becomes the search text, but the handler is not
    // asked to search. No settling is needed, because a handler's selection is read directly.
    f.state->useSelectionForFind(false);
    EXPECT_EQ(f.state->searchText(), "chosen");
    EXPECT_TRUE(handler->calls.empty());
    f.state->useSelectionForFind(true);
    EXPECT_EQ(handler->calls, std::vector<std::string>{"update [chosen]"});
}

} // namespace findBarStateTests
