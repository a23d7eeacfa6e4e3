#include "editing/EditorFindBarModel.h"
#include "editing/FindBarHostCoordinator.h"
#include "editing/FindBarState.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace editorFindBarTests {

using namespace penvarro;
using namespace penvarro::editing;
using model::KeyEvent;
using model::KeyModifiers;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t keyEscape = 0xff1b;
constexpr std::uint32_t keyTab = 0xff09;
// Shift+Tab may arrive as this key value or as a plain Tab with the shift modifier; the routing
// table below tries both.
constexpr std::uint32_t keyLeftTab = 0xfe20;
constexpr std::uint32_t keyReturn = 0xff0d;

// Records what the model asks of the widgets.
class RecordingBarView : public EditorFindBarView {
public:
    std::vector<std::string> calls;
    bool reducedMotion = false;
    // The number of the latest fade-out. A test hands it back to counterFadedOut to play the end
    // of that animation, or keeps an older one to play a late completion.
    std::uint64_t lastFade = 0;

    void showSearchText(const std::string& text) override { calls.push_back("search [" + text + "]"); }
    void showReplaceText(const std::string& text) override { calls.push_back("replace [" + text + "]"); }
    void showReplaceRow(bool shown) override { calls.push_back(shown ? "row on" : "row off"); }
    void showReplaceControls(bool shown) override { calls.push_back(shown ? "controls on" : "controls off"); }
    void rebuildSearchMenu() override { calls.push_back("menu"); }
    void showCounterText(const std::string& text) override { calls.push_back("counter [" + text + "]"); }
    // Only notes the request. The fade stays unfinished until the test reports its end, so further
    // updates can be placed in between.
    void fadeCounterOut(std::uint64_t generation) override {
        lastFade = generation;
        calls.push_back("fade out " + std::to_string(generation));
    }
    void fadeCounterIn(const std::string& text) override { calls.push_back("fade in [" + text + "]"); }
    void focusField(FindBarField field) override {
        calls.push_back(field == FindBarField::search ? "focus search" : "focus replace");
    }
    void selectSearchText() override { calls.push_back("select all"); }
    bool prefersReducedMotion() const override { return reducedMotion; }
};

// Stands on the receiving side of the bar's user actions, in place of the host, so that the bar
// can be tested by itself.
class RecordingDelegate : public EditorFindBarDelegate {
public:
    std::vector<std::string> calls;
    void searchTextDidChange(const std::string& text) override { calls.push_back("text [" + text + "]"); }
    void replaceTextDidChange(const std::string& text) override { calls.push_back("replacement [" + text + "]"); }
    void searchOptionsDidChange() override { calls.push_back("options"); }
    void findNext() override { calls.push_back("next"); }
    void findPrevious() override { calls.push_back("previous"); }
    void replaceNext() override { calls.push_back("replace"); }
    void replaceAll() override { calls.push_back("all"); }
    void replaceRowToggled(bool shown) override { calls.push_back(shown ? "row toggled on" : "row toggled off"); }
    void closeFindBar() override { calls.push_back("close"); }
    void focusSearchTarget() override { calls.push_back("target"); }
};

struct BarFixture {
    RecordingBarView view;
    // The bar is built on the view and reports to it, so the view has to be declared first and
    // outlive it.
    EditorFindBarModel bar{view};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    BarFixture() { bar.setDelegate(delegate); }
};

} // namespace

// --- Counter ---

TEST(FindBarCounterTest, TextForEachKindOfReport) {
    struct Case {
        std::int64_t count;
        std::int64_t index;
        bool hasQuery;
        const char* text;
    };
    // A count of 0 reads "No results" only when there is a query. Negative counts and an index
    // outside 0 to count give an empty text, as with 4 of 3. Totals above 999 are cut to "999+",
    // so 999 is still exact and 1000 is not; an index of 0 is valid and shown.
    const Case cases[] = {
        {0, 0, true, "No results"},
        {0, 0, false, ""},
        {-1, 0, true, ""},
        {-5, 2, true, ""},
        {3, 1, true, "1 of 3"},
        {12, 3, true, "3 of 12"},
        {999, 999, true, "999 of 999"},
        {1000, 3, true, "3 of 999+"},
        {250000, 7, true, "7 of 999+"},
        {3, 4, true, ""},
        {3, -1, true, ""},
        {3, 0, true, "0 of 3"},
    };
    for (const auto& c : cases) {
        // All cases share one test body, so the inputs are printed to tell which one failed.
        EXPECT_EQ(EditorFindBarModel::counterText(c.count, c.index, c.hasQuery), c.text)
            << c.count << " " << c.index << " " << c.hasQuery;
    }
}

TEST(FindBarCounterTest, FromAndToEmptyIsImmediateOtherChangesFade) {
    BarFixture f;
    f.bar.searchFieldEdited("cat");
    f.view.calls.clear();
    // The label is empty before this, so the text appears at once. The change from "1 of 3" to "2
    // of 3" further down has text on both sides and therefore fades.
    f.bar.updateCounter(3, 1);
    f.bar.updateCounter(3, 1); // unchanged: nothing
    f.bar.updateCounter(3, 2);
    EXPECT_EQ(f.bar.counterShown(), "1 of 3") << "until the fade-out ends";
    // The new text comes in only on this report, and only because the number matches the fade now
    // running.
    f.bar.counterFadedOut(f.view.lastFade);
    f.bar.updateCounter(-1, 0);
    EXPECT_EQ(f.view.calls,
              (std::vector<std::string>{"counter [1 of 3]", "fade out 2", "fade in [2 of 3]", "counter []"}));
    // With reduced motion nothing fades.
    f.view.reducedMotion = true;
    f.bar.updateCounter(3, 1);
    // The update before this one starts from an empty label and would be immediate anyway. This
    // one goes from text to text, so it is the one that shows the effect of reduced motion.
    f.bar.updateCounter(3, 3);
    EXPECT_EQ(f.view.calls.back(), "counter [3 of 3]");
}

TEST(FindBarCounterTest, AFadeOvertakenByALaterUpdateShowsTheLaterText) {
    BarFixture f;
    f.bar.searchFieldEdited("cat");
    f.bar.updateCounter(3, 1);
    f.bar.updateCounter(3, 2);
    const auto first = f.view.lastFade;
    // Two changes within one fade: only the later text comes in.
    f.bar.updateCounter(3, 3);
    // The third update started a fade with a new number, so the end of the first one is ignored
    // and the label keeps its old text.
    f.bar.counterFadedOut(first);
    EXPECT_EQ(f.bar.counterShown(), "1 of 3");
    f.bar.counterFadedOut(f.view.lastFade);
    EXPECT_EQ(f.bar.counterShown(), "3 of 3");

    // An immediate update during a fade: the fade's completion does not bring "1 of 3" back.
    f.bar.updateCounter(3, 1);
    const auto running = f.view.lastFade;
    // The query has to be emptied first: with "cat" still in the field, a count of 0 would read
    // "No results" instead of an empty text.
    f.bar.searchFieldEdited("");
    f.bar.updateCounter(0, 0);
    f.bar.counterFadedOut(running);
    EXPECT_EQ(f.bar.counterShown(), "");
    EXPECT_EQ(f.view.calls.back(), "counter []");

    // Back to the text the label still shows while fading out: it stays, at full opacity.
    f.bar.searchFieldEdited("cat");
    f.bar.updateCounter(3, 1);
    f.bar.updateCounter(3, 2);
    const auto stale = f.view.lastFade;
    f.bar.updateCounter(3, 1);
    // The return to "1 of 3" made the running fade obsolete. If its completion were still
    // accepted, "2 of 3" would come in over the correct text.
    f.bar.counterFadedOut(stale);
    EXPECT_EQ(f.bar.counterShown(), "1 of 3");
    EXPECT_EQ(f.view.calls.back(), "counter [1 of 3]");
}

// --- Keys ---

TEST(FindBarKeyRoutingTest, KeysInTheFields) {
    struct Case {
        FindBarField field;
        KeyEvent key;
        bool replaceRow;
        const char* delegateCall; // nullptr: none
        const char* viewCall;     // nullptr: none
        bool handled;
    };
    const auto search = FindBarField::search;
    const auto replace = FindBarField::replace;
    // Tab walks from search to replace to the searched target, skipping replace while its row is
    // closed, and Shift+Tab walks back the same way. Escape closes from both fields. Return finds
    // or replaces depending on the field, and shift turns a find backwards. Ctrl+Tab and ordinary
    // letters are reported as not handled, with no call made to either side.
    const Case cases[] = {
        {search, {keyEscape, 0}, false, "close", nullptr, true},
        {replace, {keyEscape, 0}, true, "close", nullptr, true},
        {search, {keyTab, 0}, true, nullptr, "focus replace", true},
        {search, {keyTab, 0}, false, "target", nullptr, true},
        {replace, {keyTab, 0}, true, "target", nullptr, true},
        {replace, {keyLeftTab, KeyModifiers::shift}, true, nullptr, "focus search", true},
        {replace, {keyTab, KeyModifiers::shift}, true, nullptr, "focus search", true},
        {search, {keyLeftTab, KeyModifiers::shift}, true, "target", nullptr, true},
        {replace, {keyReturn, 0}, true, "replace", nullptr, true},
        {search, {keyReturn, 0}, false, "next", nullptr, true},
        {search, {keyReturn, KeyModifiers::shift}, false, "previous", nullptr, true},
        {search, {'a', 0}, false, nullptr, nullptr, false},
        {search, {keyTab, KeyModifiers::ctrl}, false, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        BarFixture f;
        f.bar.setShowReplace(c.replaceRow);
        // Opening the row above is itself logged by the view and would otherwise count as an
        // effect of the key.
        f.view.calls.clear();
        EXPECT_EQ(f.bar.handleKey(c.field, c.key), c.handled) << c.key.keyval;
        // This log was not cleared, so an exact match also shows that setShowReplace, unlike a
        // click on the toggle, tells the delegate nothing.
        EXPECT_EQ(f.delegate->calls,
                  c.delegateCall ? std::vector<std::string>{c.delegateCall} : std::vector<std::string>{})
            << c.key.keyval;
        EXPECT_EQ(f.view.calls, c.viewCall ? std::vector<std::string>{c.viewCall} : std::vector<std::string>{})
            << c.key.keyval;
    }
}

TEST(FindBarKeyRoutingTest, ReturnRemembersTheSearchInTheMenu) {
    BarFixture f;
    for (const char* text : {"one", "two", "one"}) {
        f.bar.searchFieldEdited(text);
        f.bar.handleKey(FindBarField::search, {keyReturn, 0});
    }
    // The newest search comes first and a repeated one moves up instead of appearing twice: "one",
    // then "two, one", then "one, two".
    EXPECT_EQ(f.bar.recentSearches(), (std::vector<std::string>{"one", "two"}));
    // The index counts from the newest entry, so 1 is "two". Choosing it must reach the delegate
    // just as typed text does, or the field would change without a new search.
    f.bar.chooseRecentSearch(1);
    EXPECT_EQ(f.bar.searchText(), "two");
    EXPECT_EQ(f.delegate->calls.back(), "text [two]");
    f.bar.clearRecentSearches();
    EXPECT_TRUE(f.bar.recentSearches().empty());
}

TEST(FindBarKeyRoutingTest, WithoutReplaceControlsTheRowNeverOpens) {
    BarFixture f;
    f.bar.setShowReplace(true);
    // Taking the controls away also closes a row that is open, which gives "row off" before
    // "controls off" in the log below.
    f.bar.setShowsReplaceControls(false);
    EXPECT_FALSE(f.bar.showReplace());
    EXPECT_EQ(f.bar.height(), 32);
    // Refused without any view call, which is why the log holds only one "row on".
    f.bar.setShowReplace(true);
    EXPECT_FALSE(f.bar.showReplace());
    // Turning options off clears the flags.
    f.bar.setOptions(true, true, true);
    f.bar.setShowsSearchOptions(false);
    EXPECT_FALSE(f.bar.caseSensitive() || f.bar.useRegex() || f.bar.wholeWord());
    // The two "menu" entries come from setting the options and from hiding them; each changes what
    // the search menu has to show.
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"row on", "row off", "controls off", "menu", "menu"}));
}

// --- Host ---

namespace {

// Plays whatever had the focus before the bar opened; the count tells whether the focus was given
// back.
class RecordingFocus : public FocusTarget {
public:
    bool inWindow = true;
    int grabs = 0;
    bool isInWindow() const override { return inWindow; }
    void grabFocus() override { ++grabs; }
    bool isEditorView() const override { return false; }
};

// A search target that offers neither replacing nor search options, so the bar has to hide both.
// Its search methods do nothing, because the tests supply the counter themselves.
class RecordingTarget : public FindBarSearchHandling {
public:
    bool supportsReplace() const override { return false; }
    bool supportsSearchOptions() const override { return false; }
    void updateSearch(const std::string&, bool) override {}
    void clearSearch() override {}
    void findNext() override {}
    void findPrevious() override {}
    void focusSearchTarget() override {}
    std::optional<std::string> selectedText() const override { return std::nullopt; }
};

struct HostFixture {
    // The state's options take the address of this object, so it is declared before the state and
    // destroyed after it.
    FindText findText;
    std::shared_ptr<FindBarState> state;
    RecordingBarView view;
    EditorFindBarModel bar{view};
    FindMode mode = FindMode::hidden;
    // Steps the host puts off until later, as an event loop would. They run only in runPosted.
    std::deque<std::function<void()>> posted;
    std::shared_ptr<RecordingFocus> focus = std::make_shared<RecordingFocus>();
    std::shared_ptr<FindBarHostCoordinator> host;

    HostFixture() {
        FindBarState::Options options;
        options.findText = &findText;
        state = FindBarState::create(options);
        FindBarHostCoordinator::Ports ports;
        ports.findMode = [this] { return mode; };
        // Storing the mode does not apply it to the bar. A test that wants the bar to follow calls
        // applyMode itself, which keeps the request and its effect apart.
        ports.setFindMode = [this](FindMode m) { mode = m; };
        ports.currentFocus = [this] { return focus; };
        ports.post = [this](std::function<void()> step) { posted.push_back(std::move(step)); };
        host = FindBarHostCoordinator::create(state, std::move(ports));
        // Makes the host the bar's delegate. The ports above capture this fixture's address, so it
        // must stay where it was built.
        host->attach(bar);
    }
    void runPosted() {
        while (!posted.empty()) {
            auto step = std::move(posted.front());
            // Each step leaves the queue before it runs, so a step may post further ones; the loop
            // goes on until those have run too.
            posted.pop_front();
            step();
        }
    }
};

} // namespace

TEST(FindBarHostSyncTest, TheStateReachesTheBarOnlyWhereItDiffers) {
    HostFixture f;
    f.host->syncFromState();
    EXPECT_TRUE(f.view.calls.empty()) << "an empty state matches a new bar";
    f.state->setSearchText("cat");
    f.state->setReplaceText("dog");
    f.state->setCaseSensitive(true);
    f.state->applySearchCounter(3, 1);
    f.host->syncFromState();
    // A second sync with nothing changed in between must add no calls, so the log below is the
    // result of the first one alone.
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"search [cat]", "replace [dog]", "menu", "counter [1 of 3]"}));
    EXPECT_TRUE(f.bar.caseSensitive());
}

TEST(FindBarHostSyncTest, TheCounterWaitsForTheTargetsAnswer) {
    HostFixture f;
    // Typing sends a query; until it is answered a count of 0 means nothing yet.
    f.state->editSearchText("cat");
    // The counter in the state is still 0 here while the query is not empty, which alone would
    // read "No results" for a search nobody has answered.
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"search [cat]"})) << "no \"No results\" before the answer";
    f.state->applySearchCounter(3, 1);
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls.back(), "counter [1 of 3]");

    // A refined query keeps the earlier answer on screen until its own arrives.
    f.view.calls.clear();
    f.state->editSearchText("cats");
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"search [cats]"}));
    f.state->applySearchCounter(0, 0);
    f.host->syncFromState();
    // Going from "1 of 3" to "No results" is a fade, and no one has reported its end, so the new
    // text is pending and not yet shown.
    EXPECT_EQ(f.bar.counterPending(), "No results");

    // An emptied field clears the counter at once.
    f.state->editSearchText("");
    f.host->syncFromState();
    EXPECT_EQ(f.bar.counterShown(), "");

    // Closing clears it too: the next opening starts blank until its query is answered.
    f.state->editSearchText("cat");
    f.state->applySearchCounter(3, 2);
    f.host->syncFromState();
    EXPECT_EQ(f.bar.counterShown(), "2 of 3");
    // The state follows the mode before the sync and applyMode come after it, so the sync already
    // sees a closed bar. The opening below keeps the same order.
    f.state->followFindMode(FindMode::hidden);
    f.host->syncFromState();
    f.host->applyMode(FindMode::hidden);
    EXPECT_EQ(f.bar.counterShown(), "");
    f.state->followFindMode(FindMode::find);
    f.host->syncFromState();
    f.host->applyMode(FindMode::find);
    // The count of 3 from the previous opening must not reappear, since it answered a query sent
    // before the bar was closed.
    EXPECT_EQ(f.bar.counterShown(), "");
    f.state->applySearchCounter(3, 1);
    f.host->syncFromState();
    EXPECT_EQ(f.bar.counterShown(), "1 of 3");
}

TEST(FindBarHostSyncTest, TextBeingComposedIsNotOverwritten) {
    HostFixture f;
    // Replacing the text under an input method would break the composition in progress. Only the
    // composing field is held back; the replacement text and the counter still go through.
    f.bar.setComposing(FindBarField::search, true);
    f.state->setSearchText("ka");
    f.state->setReplaceText("x");
    f.state->applySearchCounter(2, 1);
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"replace [x]", "counter [1 of 2]"}));
    f.bar.setComposing(FindBarField::search, false);
    // The state kept the withheld text and the bar still differs from it, so the next sync after
    // the composition delivers it.
    f.host->syncFromState();
    EXPECT_EQ(f.view.calls.back(), "search [ka]");
}

TEST(FindBarHostSyncTest, FocusAndSelectAllOncePerOpening) {
    HostFixture f;
    f.state->setSearchText("cat");
    f.host->syncFromState();
    f.view.calls.clear();
    f.host->applyMode(FindMode::find);
    // Applying the same mode again is not a new opening. A second focus and selection would
    // disturb a user who has already begun typing.
    f.host->applyMode(FindMode::find);
    f.runPosted();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"focus search", "select all"}));
    EXPECT_TRUE(f.state->hasResponderToRestore()) << "what had the focus is remembered";

    // Opening the replace row does not move the focus.
    f.host->applyMode(FindMode::replace);
    f.runPosted();
    EXPECT_EQ(f.view.calls.back(), "row on");

    // Closing gives the focus back; the next opening takes it again.
    f.state->restoreFocus();
    EXPECT_EQ(f.focus->grabs, 1);
    // Passing through hidden ends the opening; without it the next find mode would count as a
    // repeat and leave the focus alone.
    f.host->applyMode(FindMode::hidden);
    f.state->setSearchText("");
    f.view.calls.clear();
    f.host->applyMode(FindMode::find);
    f.runPosted();
    EXPECT_EQ(f.view.calls, (std::vector<std::string>{"focus search"})) << "no selection of nothing";
}

TEST(FindBarHostSyncTest, ATargetWithoutReplaceHidesTheReplaceRow) {
    HostFixture f;
    f.mode = FindMode::replace;
    f.host->applyMode(FindMode::replace);
    EXPECT_TRUE(f.bar.showReplace());
    auto target = std::make_shared<RecordingTarget>();
    f.state->attachSearchHandler(target);
    f.host->syncFromState();
    // The same mode is applied three times in this test and only the target differs, so it is the
    // target's answer to supportsReplace that closes the row here.
    f.host->applyMode(FindMode::replace);
    EXPECT_FALSE(f.bar.showReplace());
    EXPECT_FALSE(f.bar.showsReplaceControls());
    EXPECT_FALSE(f.bar.showsSearchOptions());
    // With no target attached the controls are available again, and the replace mode can open the
    // row once more.
    f.state->detachSearchHandler();
    f.host->syncFromState();
    f.host->applyMode(FindMode::replace);
    EXPECT_TRUE(f.bar.showReplace());
}

TEST(FindBarHostSyncTest, BarActionsBecomeStateOperationsAndModeChanges) {
    HostFixture f;
    f.mode = FindMode::find;
    // No sync is needed in this direction: the host passes the edit to the state as soon as the
    // bar reports it.
    f.bar.searchFieldEdited("cat");
    EXPECT_EQ(f.state->searchText(), "cat");
    // The click asks for a mode through the setFindMode port, so the mode stays the one source for
    // whether the row is open.
    f.bar.replaceToggleClicked(true);
    EXPECT_EQ(f.mode, FindMode::replace);
    f.bar.replaceFieldEdited("dog");
    EXPECT_EQ(f.state->replaceText(), "dog");
    f.bar.toggleOption(EditorFindBarModel::Option::wholeWord);
    EXPECT_TRUE(f.state->wholeWord());
    f.bar.handleKey(FindBarField::search, {keyEscape, 0});
    EXPECT_EQ(f.mode, FindMode::hidden);
}

} // namespace editorFindBarTests
