#include "EditorHostTestSupport.h"
#include "EditorWebViewHostTestAccess.h"

#include "detail/EditorContentLoadCommitPlan.h"
#include "model/LaunchTracer.h"

namespace editorHostLoadTests {

using namespace penvarro;
using namespace penvarro::test::host;
using editor::EditorAppearance;

namespace {

using EditorHostLoadTest = EditorHostFixture;

// Looks through the shared tracer's samples for an exact name and stops at the first match, so a
// true result says nothing about how often or in which order samples came.
bool hasSample(const std::string& name) {
    for (const auto& s : model::LaunchTracer::shared().samples()) {
        if (s.name == name) return true;
    }
    return false;
}

} // namespace

// Both pane calls run here without a turn of the main loop between them, so the update meets a
// load that has begun but not committed. What keeps it from loading again is the reload token the
// session noted when the load began.
TEST_F(EditorHostLoadTest, WarmAcquireLoadsInMakeAndTheFollowingUpdateLoadsNothingAgain) {
    make();
    // The page was ready: the first load began inside make.
    EXPECT_EQ(state(), State::loading());
    // Load versions count from 1 in a new host, and the reload further down gets 2.
    EXPECT_EQ(editor->begins, std::vector<std::uint64_t>{1});
    EXPECT_FALSE(session().pendingFile);
    EXPECT_TRUE(logs.contains("[EditorView] making the editor view for: a.md"));
    EXPECT_EQ(reloadActionsHandedOver, 1);
    // The load is recorded as answering the item's reload token.
    EXPECT_EQ(session().loadState.appliedReloadToken, inputs.file.reloadToken());

    // The pane's update right after (or any later refresh of the same item) starts no second
    // load: one that came after typing would replace the typed text with the file's.
    update();
    EXPECT_EQ(editor->begins, std::vector<std::uint64_t>{1});
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    ASSERT_EQ(editor->commits.size(), 1u);
    EXPECT_EQ(editor->commits[0].version, 1u);
    // The text comes from the document port, which holds "# Document", and not from the disk,
    // where the fixture wrote "text\n" under this name.
    EXPECT_EQ(editor->commits[0].text, "# Document");
    EXPECT_EQ(editor->commits[0].filename, "a.md");
    // Reaching healthy for the first time counts as a recovery for the pane, so tests that recover
    // later expect 2.
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(session().loadState.loadedFileID, inputs.file.id());
    EXPECT_EQ(container->count("scrollToTop"), 0) << "an initial load scrolled to the top";

    // A new reload token for the same file does load it again.
    inputs.file = inputs.file.withNewReloadToken();
    // The id is unchanged and the token differs, which is enough for a second load with version 2.
    update();
    EXPECT_EQ(editor->begins, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    EXPECT_EQ(session().loadState.appliedReloadToken, inputs.file.reloadToken());

    EXPECT_TRUE(hasSample("EditorView.makeView ENTER"));
    EXPECT_TRUE(hasSample("EditorPool.acquire"));
    EXPECT_TRUE(hasSample("Editor first content committed (healthy)"));
}

TEST_F(EditorHostLoadTest, ColdAcquireWaitsAndLoadsTheLastPendingFileAsInitial) {
    // Must be set before make, which takes the ready path or the waiting path by what the editor
    // answers at that moment.
    editor->ready = false;
    make();
    EXPECT_EQ(state(), State::idle());
    EXPECT_TRUE(editor->begins.empty());
    // becomeReady does nothing without an installed handler, so a missing one would otherwise show
    // up as a timeout much further down.
    ASSERT_TRUE(editor->readyHandler) << "no ready action installed";

    inputs.file = file("b.md");
    update();
    EXPECT_TRUE(logs.contains("[EditorView] updateView PENDING (not ready): b.md"));
    inputs.file = file("c.md");
    inputs.appearance.fontSize = 19;
    update();
    // Two updates have replaced the pending file and the font size, and neither reached the
    // editor: while it is not ready the host just remembers the latest inputs.
    EXPECT_TRUE(editor->begins.empty());
    EXPECT_TRUE(editor->appearanceCalls.empty());

    // The handler runs inside this call, so the load has already begun on the next line, before
    // the main loop turns.
    editor->becomeReady();
    EXPECT_EQ(state(), State::loading());
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    ASSERT_EQ(editor->commits.size(), 1u);
    EXPECT_EQ(editor->commits[0].filename, "c.md");
    // The size set while waiting travels inside the commit, which is why no separate appearance
    // call was expected above.
    EXPECT_EQ(editor->commits[0].appearance.fontSize, 19);
    EXPECT_EQ(container->count("scrollToTop"), 0) << "an initial load scrolled to the top";

    // A later refresh of the same item (a Git status or folder refresh after a save) loads
    // nothing again: a second load would replace what was typed since.
    update();
    EXPECT_EQ(editor->begins.size(), 1u);
    EXPECT_EQ(editor->commits.size(), 1u);
}

TEST_F(EditorHostLoadTest, TwoQuickLoadsCommitOnlyTheSecond) {
    makeLoaded();
    // Counted after the first document is in, so that the comparison below covers the two switches
    // alone.
    auto before = editor->commits.size();
    inputs.file = file("b.md");
    update();
    inputs.file = file("c.md");
    update();
    // The count is part of the condition so that the wait cannot end on the healthy state left by
    // a.md.
    ASSERT_TRUE(settleUntil([&] { return editor->commits.size() > before && state() == State::healthy(); }));
    // Gives a late commit of b.md time to appear before the exact count is checked.
    settle();
    ASSERT_EQ(editor->commits.size(), before + 1);
    EXPECT_EQ(editor->commits.back().filename, "c.md");
    EXPECT_TRUE(logs.contains("Discarding stale load"));
}

TEST_F(EditorHostLoadTest, LoadDecisionTable) {
    struct Case {
        const char* name;
        bool newToken;
        bool newFile;
        std::optional<editor::DiffModeType> diffMode;
        bool loads;
        bool leavesDiff;
        bool scrollsToTop;
    };
    // The rows give the rule: the same id and token load nothing, a new token reloads in place and
    // keeps an inline diff but leaves a split one, and a new file leaves either diff and scrolls
    // to the top.
    const Case cases[] = {
        {"same id and token", false, false, std::nullopt, false, false, false},
        {"same id and token in diff mode", false, false, editor::DiffModeType::split, false, false, false},
        {"new token", true, false, std::nullopt, true, false, false},
        {"new token keeps inline diff", true, false, editor::DiffModeType::inline_, true, false, false},
        {"new token leaves split diff", true, false, editor::DiffModeType::split, true, true, false},
        {"new file", false, true, std::nullopt, true, false, true},
        {"new file leaves inline diff", false, true, editor::DiffModeType::inline_, true, true, true},
        {"new file leaves split diff", false, true, editor::DiffModeType::split, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own editor and container so that counts start from zero. The fixture's
        // services read these members when the host asks for them, so they have to be replaced
        // before makeLoaded. The window link is set again because SetUp did that for the first
        // container alone.
        editor = std::make_shared<ScriptedEditor>();
        container = std::make_shared<ScriptedContainer>();
        container->window = window;
        inputs.file = file("a.md");
        makeLoaded();
        auto begins = editor->begins.size();
        auto commits = editor->commits.size();
        // The initial load has recorded calls of its own, among them layouts, which would spoil
        // the order check below.
        container->calls.clear();
        // Set directly and not through enterDiffMode, so diffCalls stays empty until the host
        // itself leaves the diff.
        editor->diffMode = c.diffMode;
        if (c.newFile) inputs.file = file("b.md");
        if (c.newToken) inputs.file = inputs.file.withNewReloadToken();
        update();
        ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
        // A row that loads nothing is healthy from the start and the wait above ends at once;
        // these extra turns let an unwanted load show itself.
        settle();
        EXPECT_EQ(editor->begins.size(), begins + (c.loads ? 1 : 0));
        EXPECT_EQ(editor->commits.size(), commits + (c.loads ? 1 : 0));
        EXPECT_EQ(editor->diffCalls.size(), c.leavesDiff ? 1u : 0u);
        EXPECT_EQ(container->count("scrollToTop"), c.scrollsToTop ? 1 : 0);
        if (c.scrollsToTop) {
            // Scrolled to the top before the document is laid out.
            auto top = std::find(container->calls.begin(), container->calls.end(), "scrollToTop");
            auto layout = std::find(container->calls.begin(), container->calls.end(), "layoutDocument:sync");
            EXPECT_LT(top, layout);
        }
        if (c.newFile) {
            ASSERT_FALSE(editor->imageDocuments.empty());
            // Relative images are resolved against the document, so the base has to move along
            // with the file.
            EXPECT_EQ(editor->imageDocuments.back(), inputs.file.url());
            EXPECT_EQ(editor->commits.back().filename, "b.md");
        }
        // Ends the host while the fixture still holds this row's editor. The subscription the host
        // holds refers to that editor by plain pointer and writes into its listener list when
        // released.
        host.reset();
    }
}

TEST_F(EditorHostLoadTest, FileKindsDecideTheEditorMode) {
    struct Case {
        std::optional<std::string> name; // none: untitled
        bool codeMode;
        std::string filename;
    };
    // The upper-case extension of notes.MDX still counts as Markdown, and the name is committed as
    // written. Plain text is shown in code mode like source code.
    const Case cases[] = {
        // The page reads the name: an untitled document is Markdown.
        {std::nullopt, false, "Untitled.md"},
        {"notes.MDX", false, "notes.MDX"},
        {"readme.markdown", false, "readme.markdown"},
        {"plain.txt", true, "plain.txt"},
        {"main.cpp", true, "main.cpp"},
    };
    // One editor serves all rows, which the totals after the loop depend on.
    makeLoaded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("untitled"));
        // Start from the opposite mode, so that a change is visible.
        container->codeMode = !c.codeMode;
        container->calls.clear();
        inputs.file = c.name ? file(*c.name) : model::FileItem::untitled();
        update();
        // Healthy alone could be left over from the row before. The loaded id ties the wait to
        // this file, and the commit's version ties it to the latest load.
        ASSERT_TRUE(settleUntil([&] {
            return state() == State::healthy() && session().loadState.loadedFileID == inputs.file.id() &&
                   editor->commits.back().version == session().loadState.loadGeneration;
        }));
        EXPECT_EQ(container->codeMode, c.codeMode);
        // One mode switch refreshes the forwarding once; the calls were cleared after the mode was
        // forced, so forcing it is not counted.
        EXPECT_EQ(container->count("updateScrollWheelForwarding"), 1);
        EXPECT_EQ(editor->commits.back().filename, c.filename);
        EXPECT_EQ(editor->imageDocuments.back(), inputs.file.url()) << "image base";
        if (!c.name) {
            EXPECT_FALSE(editor->imageDocuments.back()) << "an untitled document has no image base";
            EXPECT_TRUE(logs.contains("[EditorView] Loading: Untitled.md"));
        }
    }
    // Every load cleared the diff bar and the image cache.
    EXPECT_GE(editor->imageCacheClears, 6);
    EXPECT_TRUE(container->markers.empty());
    EXPECT_EQ(editor->resolversSet, 1) << "the image resolver is installed once per editor";
}

TEST_F(EditorHostLoadTest, AppearanceSendsOnlyWhatChanged) {
    makeLoaded();
    // Drops what the initial load sent, so that the indexes below start at 0.
    editor->appearanceCalls.clear();
    editor->readOnlyCalls.clear();

    // Reading mode alone: the page's read-only state, no appearance call.
    inputs.appearance.readingMode = true;
    update();
    EXPECT_EQ(editor->readOnlyCalls, std::vector<bool>{true});
    EXPECT_TRUE(editor->appearanceCalls.empty());

    // Font size alone: one call with the font size and nothing else.
    inputs.appearance.fontSize = 21;
    update();
    ASSERT_EQ(editor->appearanceCalls.size(), 1u);
    // Refers into the recorded vector, so it is good just until another appearance call is
    // recorded, which may move the elements.
    const auto& values = editor->appearanceCalls[0];
    EXPECT_EQ(values.fontSize, 21);
    EXPECT_FALSE(values.isDark || values.mdTheme || values.codeTheme || values.editorFont || values.codeFont ||
                 values.fullWidth);
    // Reading mode is still on and was already sent, so the font change does not send it again.
    EXPECT_EQ(editor->readOnlyCalls.size(), 1u);

    // Nothing changed: nothing sent.
    update();
    EXPECT_EQ(editor->appearanceCalls.size(), 1u);

    inputs.appearance.isDark = true;
    // Flipped instead of set, so that it is a change whatever the starting value. Both changes go
    // out in one call, which makes two calls in all.
    inputs.appearance.fullWidth = !inputs.appearance.fullWidth;
    update();
    ASSERT_EQ(editor->appearanceCalls.size(), 2u);
    EXPECT_EQ(editor->appearanceCalls[1].isDark, true);
    EXPECT_EQ(editor->appearanceCalls[1].fullWidth, inputs.appearance.fullWidth);
    // Size 21 is already applied and is left out of the call.
    EXPECT_FALSE(editor->appearanceCalls[1].fontSize);
}

TEST_F(EditorHostLoadTest, AnAppearanceAppliedWhileALoadWaitsWinsInTheCommit) {
    makeLoaded();
    inputs.file = file("b.md");
    update(); // the load task waits for the next turn
    inputs.appearance.fontSize = 30;
    inputs.appearance.mdTheme = "night";
    update(); // same file and token now: only the appearance
    // The load began with the old appearance and had not committed when the second update came.
    // The commit takes the appearance applied last, so the page does not fall back to the older
    // font size and theme.
    ASSERT_TRUE(settleUntil([&] { return editor->commits.back().filename == "b.md" && state() == State::healthy(); }));
    EXPECT_EQ(editor->commits.back().appearance.fontSize, 30);
    EXPECT_EQ(editor->commits.back().appearance.mdTheme, "night");
    EXPECT_EQ(session().applied->fontSize, 30);
}

TEST(EditorContentLoadCommitPlanTest, TakesTheAppliedAppearanceWhenThereIsOne) {
    EditorAppearance load = EditorAppearance::fallback();
    EditorAppearance applied = load;
    applied.fontSize = 12;
    applied.fullWidth = true;
    applied.readingMode = true;
    // The applied appearance replaces the load's as a whole, reading mode included, and the plan's
    // own fields follow it: 12 and full width here.
    auto plan = detail::EditorContentLoadCommitPlan::make(load, applied);
    EXPECT_EQ(plan.appearance, applied);
    EXPECT_EQ(plan.fontSize, 12);
    EXPECT_TRUE(plan.fullWidth);
    // With nothing applied yet, the load's own appearance is used.
    auto own = detail::EditorContentLoadCommitPlan::make(load, std::nullopt);
    EXPECT_EQ(own.appearance, load);
    EXPECT_FALSE(own.fullWidth);
    EXPECT_EQ(own.codeFont, "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace");
    EXPECT_NE(plan, own);
}

TEST_F(EditorHostLoadTest, AnchorAndDocumentHeader) {
    std::vector<std::string> asked;
    inputs.consumePendingAnchor = [&](const platform::FileURL& url) -> std::optional<std::string> {
        asked.push_back(url.lastPathComponent());
        return std::string("intro");
    };
    inputs.documentHeaderHeight = 40;
    makeLoaded();
    // The pane is asked once although make and update both ran with these inputs; a second
    // question could use up an anchor meant for a later load.
    EXPECT_EQ(asked, std::vector<std::string>{"a.md"});
    EXPECT_EQ(editor->headings, std::vector<std::string>{"intro"});
    ASSERT_FALSE(container->headers.empty());
    // A height of 40 was given but no header view, and the container gets height 0, so no empty
    // band is reserved above the text.
    EXPECT_EQ(container->headers.back().view, nullptr);
    EXPECT_EQ(container->headers.back().height, 0);

    // The container's scroll offset reaches the pane's current one.
    auto newerPane = std::make_shared<RecordingPane>();
    std::vector<double>& offsets = newerPane->offsets;
    inputs.pane = newerPane;
    update();
    ASSERT_TRUE(container->onScroll);
    container->onScroll(12.5);
    EXPECT_EQ(offsets, std::vector<double>{12.5});
    // The fixture still holds the first pane, so an offset sent to the wrong one would be seen
    // here.
    EXPECT_TRUE(pane->offsets.empty());
}

TEST_F(EditorHostLoadTest, DismantleStopsTheWorkAndUnhooksTheEditor) {
    make();
    update();
    // The load has begun and its commit is still to come, as the main loop has not turned since
    // make.
    host->dismantle();
    settle(100);
    EXPECT_TRUE(editor->commits.empty()) << "a load ran after dismantle";
    EXPECT_FALSE(editor->keyHandler);
    EXPECT_FALSE(editor->readyHandler);
    EXPECT_FALSE(container->onScroll);
    // Releasing the subscription empties the editor's slot, so a page event after this reaches no
    // listener.
    for (auto& weak : editor->listeners) EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(detail::internals(host).coordinator()->gitStateLoop);
}

} // namespace editorHostLoadTests
