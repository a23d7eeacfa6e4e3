/*
 * Runs the View menu's commands on scripted windows and compares settings, window state and
 * recorded telemetry afterwards. A test chooses what a command sees by assigning `current` (the
 * window) and `editor` (its live editor), both of which may be left unset, then runs it by name
 * through activate() or directly through view(). Results come back in the fixture's `events`,
 * `toolbarRefreshes`, `reapplied` and similar records, which add up within a test unless it clears
 * them. Diff tests also need a real git repository on disk, and must run the main loop until the
 * window's tracker has reported before they send the command.
 */
#include "MenuActionsTestSupport.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"

#include "../git/GitTestSupport.h"

#include <set>

namespace menuActionsViewTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;
using editor::DiffModeType;
using editor::EditorRenderMode;
using model::DiffViewStyle;
using model::PDFDarkModePreference;
using platform::TelemetryProperties;

namespace {

// changedFilesInRepository() has to run before windowForChangedFile(), which looks for its file
// under the same root/repo folder.
struct MenuActionsViewTests : MenuActionsFixture {
    // A repository in which each of `names` has uncommitted changes.
    void changedFilesInRepository(const std::vector<std::string>& names) {
        (void)test::gittest::kIsolatedGitEnvironment;
        const fs::path repo = root / "repo";
        test::gittest::git(root, {"init", "-q", repo.string()});
        for (const auto& name : names) tmp.write("repo/" + name, "first\n");
        test::gittest::git(repo, {"add", "-A"});
        test::gittest::git(repo, {"commit", "-q", "-m", "first"});
        // Written after the commit, so each file is tracked and differs from it by one added line.
        // Written any earlier, the change would be committed too and the files would count as
        // unchanged.
        for (const auto& name : names) tmp.write("repo/" + name, "first\nchanged\n");
    }
    // A window showing `name` of that repository, once its tracker has the file's state.
    std::shared_ptr<TestWindow> windowForChangedFile(const std::string& name) {
        auto window = addWindow(item("repo/" + name));
        // The sync comes before the tracker is fetched, because the wait below watches that one
        // tracker object.
        window->state->services().syncCurrentFileServices({});
        const auto tracker = window->state->services().currentFileGitTracker();
        const platform::FileURL url(root / "repo" / name);
        // The state can be null at first, and a state for another path would not do, so the
        // revision and the standardized URL are both checked. EXPECT is used because the ASSERT
        // macros return nothing and cannot stand in a function that returns a value; after a
        // timeout the window is still returned.
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto state = tracker->state();
            return state && state->revision() >= 1 && state->fileURL() == url.standardized();
        }));
        return window;
    }
};

TEST_F(MenuActionsViewTests, PDFNightModeTreatsTheApplicationDefaultAsOn) {
    ASSERT_EQ(appearance.pdfDarkModePreference(), PDFDarkModePreference::appDefault);
    // From appDefault the first toggle gives off, which is what shows that the default counts as
    // on. From there it goes on and off and does not return to appDefault.
    const std::pair<PDFDarkModePreference, bool> steps[] = {
        {PDFDarkModePreference::off, false},
        {PDFDarkModePreference::on, true},
        {PDFDarkModePreference::off, false},
    };
    for (const auto& [preference, enabled] : steps) {
        // Cleared for each step, so events[0] belongs to the activation just made.
        events.clear();
        actions->activate("togglePDFDarkMode");
        EXPECT_EQ(appearance.pdfDarkModePreference(), preference);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "view.pdf_dark_mode_toggled");
        EXPECT_EQ(events[0].properties, (TelemetryProperties{{"enabled", enabled}}));
    }
    // Not reset in the loop: three activations, one validation each.
    EXPECT_EQ(menuValidations, 3);
}

TEST_F(MenuActionsViewTests, FullWidthAndReadingModeFlipSaveAndSend) {
    // The starting values are read and not assumed, so the test holds whichever way the settings
    // begin.
    const bool fullWidth = appearance.fullWidth();
    actions->activate("toggleFullWidth");
    EXPECT_EQ(appearance.fullWidth(), !fullWidth);
    const bool readingMode = appearance.readingMode();
    actions->activate("toggleReadingMode");
    EXPECT_EQ(appearance.readingMode(), !readingMode);

    // A second settings object on the same defaults sees only what was saved there. A flip kept
    // just in the memory of `appearance` would fail here.
    model::AppearanceSettings reread{[](const model::FilePreviewAppearance&) {}, defaults};
    EXPECT_EQ(reread.fullWidth(), !fullWidth);
    EXPECT_EQ(reread.readingMode(), !readingMode);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "view.full_width_toggled");
    EXPECT_EQ(events[0].properties, (TelemetryProperties{{"enabled", !fullWidth}}));
    EXPECT_EQ(events[1].name, "view.reading_mode_toggled");
    EXPECT_EQ(events[1].properties, (TelemetryProperties{{"enabled", !readingMode}}));
}

TEST_F(MenuActionsViewTests, ReadingModeEndsEveryWindowsExemptionAlsoWhileNaming) {
    auto editing = addWindow(item("a.md"));
    auto naming = addWindow(item("Untitled.md"));
    auto plain = addWindow(item("c.md"));
    editing->state->setForceEditable(true);
    // This window is both in a naming session and exempt, the combination that could be passed
    // over when the exemptions end.
    naming->state->naming().beginNewDocumentNamingSession(platform::FileURL(root / "Untitled.md"));
    naming->state->setForceEditable(true);
    // The current window has no exemption itself, so the other two can only lose theirs if the
    // command goes through all open windows.
    current = plain;

    actions->view().toggleReadingMode();

    for (const auto& window : {editing, naming, plain}) EXPECT_FALSE(window->state->forceEditable());
    // One refresh for each of the three windows.
    EXPECT_EQ(toolbarRefreshes, 3);
}

TEST_F(MenuActionsViewTests, SoftWrapOnlyForCodeWithALiveEditor) {
    auto markdown = addWindow(item("notes.md"));
    auto code = addWindow(item("main.py"));
    // The second value is soft wrap, off to begin with.
    code->state->setEditorModeState({EditorRenderMode::code, false});

    // No window, a Markdown document, no editor: nothing happens and nothing is sent.
    actions->view().toggleSoftWrap();
    current = markdown;
    // The Markdown window gets a live editor, so its document type is the only thing left to stop
    // the command. The code window then loses the editor for the opposite reason.
    editor = std::make_shared<TestEditor>();
    actions->view().toggleSoftWrap();
    current = code;
    editor = nullptr;
    actions->view().toggleSoftWrap();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(code->state->editorModeState().softWrap);
    EXPECT_EQ(toolbarRefreshes, 0);

    // A new editor starts with an empty softWraps list. Three toggles from off give on, off, on,
    // so an odd number leaves the wrap on, and the third event reports enabled as true.
    editor = std::make_shared<TestEditor>();
    actions->activate("toggleSoftWrap");
    actions->activate("toggleSoftWrap");
    actions->activate("toggleSoftWrap");
    EXPECT_TRUE(code->state->editorModeState().softWrap);
    EXPECT_EQ(code->state->editorModeState().mode, EditorRenderMode::code);
    EXPECT_EQ(editor->softWraps, (std::vector<bool>{true, false, true})) << "the page is told each time";
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "view.soft_wrap_toggled");
    EXPECT_EQ(events[2].properties, (TelemetryProperties{{"enabled", true}}));
    EXPECT_FALSE(markdown->state->editorModeState().softWrap) << "the state is the window's own";
}

TEST_F(MenuActionsViewTests, SourceModeOnlyFromMarkdownAndForTheWholeApplication) {
    auto markdown = addWindow(item("notes.md"));
    auto code = addWindow(item("main.py"));
    code->state->setEditorModeState({EditorRenderMode::code, false});

    // A code document with the flag off: the command must not turn source mode on from here.
    current = code;
    actions->activate("toggleSourceMode");
    EXPECT_FALSE(appState->isSourceModeEnabled());
    EXPECT_TRUE(events.empty());

    current = markdown;
    actions->activate("toggleSourceMode");
    EXPECT_TRUE(appState->isSourceModeEnabled());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "view.source_mode_toggled");
    EXPECT_EQ(events[0].properties, (TelemetryProperties{{"enabled", true}}));
    EXPECT_EQ(toolbarRefreshes, 0) << "no refresh here: the windows follow the flag";

    // The page shows the Markdown document as code now; the switch turns off from there.
    markdown->state->setEditorModeState({EditorRenderMode::code, false});
    // The render mode is code, as in the refused case above, but the flag is now on. The command
    // therefore has to look at the flag as well as the mode, or source mode could not be left
    // again.
    actions->activate("toggleSourceMode");
    EXPECT_FALSE(appState->isSourceModeEnabled());
}

TEST_F(MenuActionsViewTests, HTMLDisplayModeSwitchesOnlyForHTMLAndBecomesTheDefault) {
    auto markdown = addWindow(item("notes.md"));
    auto page = addWindow(item("page.html"));
    current = markdown;
    actions->activate("changeHTMLDisplayMode");
    EXPECT_EQ(toolbarRefreshes, 0);

    current = page;
    // Only a change from the starting mode is checked, so the test does not depend on which mode
    // an HTML file opens in.
    const auto before = page->state->html().htmlDisplayMode();
    actions->activate("changeHTMLDisplayMode");
    const auto after = page->state->html().htmlDisplayMode();
    EXPECT_NE(after, before);
    EXPECT_EQ(model::HTMLDisplayModeDefault::read(defaults), after) << "kept as the default for HTML files";
    // Two windows are open and one switch was made, so the Markdown window is refreshed too. The
    // refused command before it added nothing.
    EXPECT_EQ(toolbarRefreshes, 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(MenuActionsViewTests, ShowDiffOnlyForUncommittedChangesOutsideTheHTMLPreview) {
    // No window; a file outside any repository.
    actions->view().toggleDiff();
    // This file lies directly under the root, which is not a repository itself; the repository is
    // made later in a folder below it.
    current = addWindow(item("loose.md"));
    actions->view().toggleDiff();
    EXPECT_FALSE(appState->isGitDiffEnabled());

    // The HTML preview of a changed file.
    changedFilesInRepository({"page.html", "notes.md"});
    auto page = windowForChangedFile("page.html");
    // Both preconditions are asserted first. The file does have changes, so the active preview is
    // the only reason left for the command to do nothing.
    ASSERT_TRUE(page->state->services().currentFileHasUncommittedChanges());
    page->state->html().switchHTMLDisplayMode(model::HTMLDisplayMode::preview, false);
    ASSERT_TRUE(page->state->html().isHTMLPreviewActive());
    current = page;
    actions->view().toggleDiff();
    EXPECT_FALSE(appState->isGitDiffEnabled());
    EXPECT_TRUE(events.empty());

    // A changed Markdown file.
    current = windowForChangedFile("notes.md");
    ASSERT_TRUE(current->state->services().currentFileHasUncommittedChanges());
    // Split is set because the style starts as inline: the events then prove that they carry the
    // current setting and not a fixed word.
    appearance.setDiffViewStyle(DiffViewStyle::split);
    actions->activate("toggleDiff");
    EXPECT_TRUE(appState->isGitDiffEnabled());
    actions->activate("toggleDiff");
    EXPECT_FALSE(appState->isGitDiffEnabled());
    // Only the two accepted toggles are counted; the three refused ones before them sent nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "diff.toggled");
    EXPECT_EQ(events[0].properties, (TelemetryProperties{{"source", "git"}, {"enabled", true}, {"style", "split"}}));
    EXPECT_EQ(events[1].properties, (TelemetryProperties{{"source", "git"}, {"enabled", false}, {"style", "split"}}));
}

TEST_F(MenuActionsViewTests, ShowDiffNeedsChangesNotJustARepository) {
    (void)test::gittest::kIsolatedGitEnvironment;
    // The file is committed and then left alone, so there is a git state but no change in it.
    const fs::path repo = root / "clean";
    test::gittest::git(root, {"init", "-q", repo.string()});
    tmp.write("clean/a.md", "same\n");
    test::gittest::git(repo, {"add", "-A"});
    test::gittest::git(repo, {"commit", "-q", "-m", "first"});
    current = addWindow(item("clean/a.md"));
    current->state->services().syncCurrentFileServices({});
    const auto tracker = current->state->services().currentFileGitTracker();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto state = tracker->state();
        return state && state->revision() >= 1;
    }));
    // Without this check the test could pass merely because the git state had not arrived yet.
    ASSERT_TRUE(current->state->services().hasGitStateForCurrentFile());

    actions->view().toggleDiff();
    EXPECT_FALSE(appState->isGitDiffEnabled());
    EXPECT_TRUE(events.empty());
}

TEST_F(MenuActionsViewTests, DiffStyleWithoutAWindowStillSavesAndSends) {
    ASSERT_EQ(appearance.diffViewStyle(), DiffViewStyle::inline_);
    // `current` is unset here, so there is no diff on screen to update, only the setting and the
    // event.
    actions->activate("toggleDiffStyle");
    EXPECT_EQ(appearance.diffViewStyle(), DiffViewStyle::split);
    // Has to be read between the two toggles. After the second one the style is inline again, as
    // at the start, and would say nothing about saving.
    model::AppearanceSettings reread{[](const model::FilePreviewAppearance&) {}, defaults};
    EXPECT_EQ(reread.diffViewStyle(), DiffViewStyle::split);
    actions->activate("toggleDiffStyle");
    EXPECT_EQ(appearance.diffViewStyle(), DiffViewStyle::inline_);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "diff.style_changed");
    EXPECT_EQ(events[0].properties, (TelemetryProperties{{"style", "split"}}));
    EXPECT_EQ(events[1].properties, (TelemetryProperties{{"style", "inline"}}));
}

TEST_F(MenuActionsViewTests, DiffStyleIsReappliedOnlyToTheSameFileStillShown) {
    auto window = addWindow(item("notes.md"));
    current = window;
    editor = std::make_shared<TestEditor>();

    // Each row changes one condition of the first, which is the only one where the diff is applied
    // again.
    struct Case {
        const char* name;
        std::optional<DiffModeType> shown; // the editor's diff before the command
        bool untitled;
        bool switchFileBeforeTheTask;
        bool reapplied;
    };
    const Case cases[] = {
        {"an inline diff of a saved file", DiffModeType::inline_, false, false, true},
        {"no diff shown", std::nullopt, false, false, false},
        {"the diff already in the new style", DiffModeType::split, false, false, false},
        {"an untitled document", DiffModeType::inline_, true, false, false},
        {"another file by the time the task runs", DiffModeType::inline_, false, true, false},
    };
    for (const auto& c : cases) {
        // One window and one editor serve all the cases, so style, file and shown diff are put
        // back each time. Starting from inline means that the command asks for split in every row.
        appearance.setDiffViewStyle(DiffViewStyle::inline_);
        window->state->setFile(c.untitled ? model::FileItem::untitled() : item("notes.md"));
        editor->diff->mode = c.shown;
        // Cleared after the setup above, so anything the setup caused is not counted as the
        // command's work.
        reapplied.clear();
        events.clear();

        actions->view().toggleDiffStyle();
        // The reapplication is a task that runs later, inside settle(). Changing the file between
        // the two calls shows that the task compares the file again when it runs, and does not put
        // the old file's diff on the new one.
        if (c.switchFileBeforeTheTask) window->state->setFile(item("other.md"));
        settle();

        // Saving and sending do not depend on the reapplication: both are expected in the rows
        // that reapply nothing as well.
        EXPECT_EQ(appearance.diffViewStyle(), DiffViewStyle::split) << c.name;
        EXPECT_EQ(eventsNamed("diff.style_changed").size(), 1u) << c.name;
        if (c.reapplied) {
            ASSERT_EQ(reapplied.size(), 1u) << c.name;
            EXPECT_EQ(reapplied[0].first, platform::FileURL(root / "notes.md")) << c.name;
            EXPECT_EQ(reapplied[0].second, DiffModeType::split) << c.name;
        } else {
            EXPECT_TRUE(reapplied.empty()) << c.name;
        }
    }
}

TEST_F(MenuActionsViewTests, DiffStyleDoesNothingInTheHTMLPreview) {
    auto page = addWindow(item("page.html"));
    page->state->html().switchHTMLDisplayMode(model::HTMLDisplayMode::preview, false);
    current = page;
    actions->view().toggleDiffStyle();
    // The style is still the one it started with, so neither the setting nor the telemetry was
    // touched.
    EXPECT_EQ(appearance.diffViewStyle(), DiffViewStyle::inline_);
    EXPECT_TRUE(events.empty());
}

TEST_F(MenuActionsViewTests, NavigationAndAuxiliaryWindows) {
    actions->activate("navigateBack");
    EXPECT_TRUE(navigations.empty()) << "no window";
    current = addWindow(item("a.md"));
    actions->activate("navigateBack");
    actions->activate("navigateForward");
    EXPECT_EQ(navigations, (std::vector<std::string>{"back", "forward"}));

    actions->activate("showSettings");
    actions->activate("showOpenSourceLicenses");
    actions->activate("showFeedback");
    EXPECT_EQ(shown, (std::vector<std::string>{"settings", "licenses", "feedback"}));
    // Three windows were opened but only two events sent: the licenses window reports nothing, and
    // neither does navigation.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "settings.opened");
    EXPECT_EQ(events[1].name, "feedback.opened");
}

TEST_F(MenuActionsViewTests, EveryRowOfTheTableIsItsOwnAction) {
    std::set<std::string_view> names;
    for (const auto& row : MenuActions::table()) {
        // insert() reports false for a name already in the set, which catches two rows sharing one
        // name.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Addresses are compared, so the lookup must return the table's own row and not a copy or
        // an earlier row of the same name.
        EXPECT_EQ(MenuActions::action(row.name), &row);
        EXPECT_NE(row.run, nullptr) << row.name;
    }
    // The names the window toolbar and the placeholder pane activate.
    for (const char* name : {"toggleDiff", "toggleReadingMode", "newDocument", "changeHTMLDisplayMode",
                             "placeholderNewDocument", "openDocument"}) {
        EXPECT_NE(MenuActions::action(name), nullptr) << name;
    }
    // An unknown name is answered with false.
    EXPECT_FALSE(actions->activate("noSuchAction"));
}

} // namespace

} // namespace menuActionsViewTests
