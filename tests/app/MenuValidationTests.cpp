/*
 * Feeds hand-built contexts to the menu validation functions and compares the results field by
 * field. Most rules sit in one table, where each row pairs an action name and a set of window
 * facts with the expected enabled flag, check state, hidden flag and title. The other tests cover
 * the layout item, which swaps its whole identity with the render mode, the undo titles, and
 * source mode on a Markdown document shown as code. Contexts are plain values: each variant is a
 * changed copy of the Markdown window or of the empty context, so no test state carries over
 * between rows.
 */
#include "app/MenuValidation.h"
#include "MenuValidationContexts.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace menuValidationTests {

using namespace penvarro;
using namespace penvarro::app;
using editor::EditorRenderMode;
using testContexts::markdownWindow;

namespace {

// A value-initialised context: every fact keeps its default, and the rows that use it rely on
// those defaults describing an application with no window open.
MenuValidationContext noWindow() {
    return {};
}

// The defaults describe an enabled, visible item without a check state or a new title, so a row
// names only what differs. An empty state is not the same as false: empty means the item carries
// no check mark at all, false means it is unchecked. An empty title means validation leaves the
// item's present title alone.
MenuValidationResult result(bool enabled, std::optional<bool> state = std::nullopt, bool hidden = false,
                            std::optional<std::string> title = std::nullopt) {
    MenuValidationResult r;
    r.isEnabled = enabled;
    r.state = state;
    r.isHidden = hidden;
    r.title = std::move(title);
    return r;
}

TEST(MenuValidationTests, TheRuleTableOverActionsAndFacts) {
    // Takes the context by value, so the change lands on a copy and the base can serve for further
    // variants.
    auto with = [](MenuValidationContext c, auto change) {
        change(c);
        return c;
    };
    const auto md = markdownWindow();
    const auto code = with(md, [](auto& c) {
        c.editorRenderMode = EditorRenderMode::code;
        c.isSoftWrapEnabled = true;
    });
    // Clearing the render mode makes this neither Markdown nor code, while the document, URL and
    // Git facts of the base stay set. A disabled row for the preview therefore can't be explained
    // by a missing document.
    const auto preview = with(md, [](auto& c) {
        c.isHTMLPreviewActive = true;
        c.editorRenderMode.reset();
    });
    // Starts from the empty context rather than from the Markdown one, so the editor facts stay at
    // their defaults and the find rows have to pass on the PDF fact.
    const auto pdf = with(noWindow(), [](auto& c) {
        c.hasDocumentWindow = true;
        c.isPDFFile = true;
    });
    const auto clean = with(md, [](auto& c) { c.hasUncommittedChanges = false; });
    // Both URL facts go, but the Git facts stay set. The hidden diff items in these rows thus come
    // from the missing URL and not from a lack of changes.
    const auto untitled = with(md, [](auto& c) {
        c.fileHasURL = false;
        c.documentHasFileURL = false;
    });
    // Sets the style and the switch together, so one context serves both the check mark of the
    // diff item and the title of the style item.
    const auto split = with(md, [](auto& c) {
        c.diffViewStyle = model::DiffViewStyle::split;
        c.isGitDiffEnabled = true;
    });
    // Both switches are on, and the expected result is enabled but unchecked: being force-editable
    // overrides the reading mode check mark without disabling the item.
    const auto forced = with(md, [](auto& c) {
        c.isReadingModeEnabled = true;
        c.isForceEditable = true;
    });
    const auto reading = with(md, [](auto& c) { c.isReadingModeEnabled = true; });
    const auto closedTabs = with(noWindow(), [](auto& c) { c.hasClosedTabs = true; });
    const auto edited = with(md, [](auto& c) { c.isDocumentEdited = true; });
    const auto sidebar = with(md, [](auto& c) { c.isSidebarVisible = true; });
    const auto versioned = with(md, [](auto& c) { c.hasStoredVersions = true; });

    struct Case {
        const char* name;
        const char* action; // null: an item without an action
        MenuValidationContext context;
        MenuValidationResult expected;
    };
    // Disabled and hidden are separate outcomes. For the diff item, a clean file gives a visible,
    // greyed item, `result(false, false)`, while an untitled document gives `result(false, false,
    // true)`, which takes it out of the menu. Names without a rule, such as "newDocument", have to
    // come back enabled even with no window.
    const Case cases[] = {
        {"no action", nullptr, noWindow(), result(true)},
        {"save without window", "saveDocument", noWindow(), result(false)},
        {"save as with a document", "saveDocumentAs", md, result(true)},
        {"browse versions of an untitled document", "browseVersions", untitled, result(false)},
        {"browse versions without stored versions", "browseVersions", md, result(false)},
        {"browse versions with stored versions", "browseVersions", versioned, result(true)},
        {"compare with version hides without stored versions", "compareWithVersion", md,
         result(false, std::nullopt, true)},
        {"compare with version shows with stored versions", "compareWithVersion", versioned, result(true)},
        {"revert needs edits", "revertToSaved", md, result(false)},
        {"revert with edits", "revertToSaved", edited, result(true)},
        {"print in the preview", "printDocument", preview, result(false)},
        {"export in the preview", "exportPDF", preview, result(false)},
        {"insert image in the preview", "insertImage", preview, result(false)},
        {"insert image in Markdown", "insertImage", md, result(true)},
        {"export without window", "exportPDF", noWindow(), result(false)},
        {"sidebar without window keeps its title", "toggleSidebar", noWindow(), result(false)},
        {"sidebar shown", "toggleSidebar", sidebar, result(true, std::nullopt, false, "Hide Sidebar")},
        {"sidebar hidden", "toggleSidebar", md, result(true, std::nullopt, false, "Show Sidebar")},
        {"reading mode without window is off", "toggleReadingMode",
         with(noWindow(), [](auto& c) { c.isReadingModeEnabled = true; }), result(false, false)},
        {"reading mode on", "toggleReadingMode", reading, result(true, true)},
        {"reading mode while force-editable", "toggleReadingMode", forced, result(true, false)},
        {"full width in Markdown", "toggleFullWidth", with(md, [](auto& c) { c.isFullWidthEnabled = true; }),
         result(true, true)},
        {"full width in code", "toggleFullWidth", code, result(false, false)},
        {"soft wrap in code", "toggleSoftWrap", code, result(true, true)},
        {"soft wrap in Markdown", "toggleSoftWrap", md, result(false, false)},
        {"source mode in Markdown", "toggleSourceMode", md, result(true, false)},
        {"source mode in the preview", "toggleSourceMode", preview, result(false, false)},
        {"back at the first entry", "navigateBack", md, result(false)},
        {"forward with entries ahead", "navigateForward", with(md, [](auto& c) { c.canNavigateForward = true; }),
         result(true)},
        {"show diff with changes", "toggleDiff", md, result(true, false)},
        {"show diff on", "toggleDiff", split, result(true, true)},
        {"show diff without changes", "toggleDiff", clean, result(false, false)},
        {"show diff of an untitled document", "toggleDiff", untitled, result(false, false, true)},
        {"show diff in the preview", "toggleDiff", preview, result(false, false, true)},
        {"show diff without window", "toggleDiff", noWindow(), result(false, false, true)},
        {"diff style inline", "toggleDiffStyle", md, result(true, std::nullopt, false, "Switch to Side by Side Diff")},
        {"diff style split", "toggleDiffStyle", split, result(true, std::nullopt, false, "Switch to Inline Diff")},
        {"diff style unavailable", "toggleDiffStyle", untitled, result(false, std::nullopt, true)},
        {"open without window", "openDocument", noWindow(), result(false)},
        {"enclosing folder with window", "enclosingFolder", md, result(true)},
        {"reopen with closed tabs and no window", "reopenClosedTab", closedTabs, result(true)},
        {"find in the preview", "showFind", preview, result(true)},
        {"find next in the preview", "findNext", preview, result(true)},
        {"find in a PDF without editor", "showFind", pdf, result(true)},
        {"use selection in a PDF", "useSelectionForFind", pdf, result(true)},
        {"use selection in the preview", "useSelectionForFind", preview, result(false)},
        {"replace in the preview", "showFindReplace", preview, result(false)},
        {"replace in a PDF", "showFindReplace", pdf, result(false)},
        {"replace in Markdown", "showFindReplace", md, result(true)},
        {"new document is never touched", "newDocument", noWindow(), result(true)},
        {"text size is never touched", "increaseFontSize", noWindow(), result(true)},
    };
    for (const auto& c : cases) {
        // The null check has to come first, because building a string_view from a null pointer is
        // undefined behaviour.
        const auto actual = validationResult(c.action ? std::optional<std::string_view>(c.action) : std::nullopt,
                                             c.context);
        // Non-fatal checks let the remaining rows run after a mismatch, and the row name in the
        // message tells which one failed.
        EXPECT_EQ(actual.isEnabled, c.expected.isEnabled) << c.name;
        // Compares the optionals themselves, so an empty state where false is expected counts as a
        // failure.
        EXPECT_EQ(actual.state, c.expected.state) << c.name;
        EXPECT_EQ(actual.isHidden, c.expected.isHidden) << c.name;
        EXPECT_EQ(actual.title, c.expected.title) << c.name;
    }
}

// The layout item is a single menu entry whose title, action and shortcut change together, so each
// step checks them as a set.
TEST(MenuValidationTests, TheLayoutItemFollowsTheFileInFront) {
    auto md = markdownWindow();
    md.isFullWidthEnabled = true;
    auto layout = validateEditorLayoutToggle(md);
    EXPECT_EQ(layout.title, "Full Width");
    EXPECT_EQ(layout.action, "toggleFullWidth");
    EXPECT_EQ(layout.shortcut, model::AppShortcut::fullWidth);
    EXPECT_TRUE(layout.state);
    EXPECT_TRUE(layout.isEnabled);

    // The copy keeps full width switched on. The unchecked state expected below therefore shows
    // that the item now reads soft wrap and ignores the full width setting.
    auto code = md;
    code.editorRenderMode = EditorRenderMode::code;
    code.isSoftWrapEnabled = false;
    layout = validateEditorLayoutToggle(code);
    EXPECT_EQ(layout.title, "Soft Wrap Lines");
    EXPECT_EQ(layout.action, "toggleSoftWrap");
    EXPECT_EQ(layout.shortcut, model::AppShortcut::softWrap);
    EXPECT_FALSE(layout.state);

    // With no render mode to go by, the item falls back to the full width form, unchecked and
    // disabled.
    layout = validateEditorLayoutToggle(noWindow());
    EXPECT_EQ(layout.title, "Full Width");
    EXPECT_FALSE(layout.state);
    EXPECT_FALSE(layout.isEnabled);

    // The second argument picks Redo over Undo. An empty action name gives the bare verb, with no
    // trailing space.
    EXPECT_EQ(undoMenuTitle("", false), "Undo");
    EXPECT_EQ(undoMenuTitle("Rename “a.md”", false), "Undo Rename “a.md”");
    EXPECT_EQ(undoMenuTitle("Typing", true), "Redo Typing");
}

} // namespace

// Source mode shows a Markdown document as code: the switch still turns off there, and a code
// file never offers it.
TEST(MenuValidationTests, SourceModeStaysAvailableWhileItShowsMarkdownAsCode) {
    auto c = markdownWindow();
    c.editorRenderMode = EditorRenderMode::code;
    c.isSourceModeEnabled = true;
    c.showsMarkdownDocument = true;
    auto shown = validationResult("toggleSourceMode", c);
    EXPECT_TRUE(shown.isEnabled);
    EXPECT_EQ(shown.state, std::optional<bool>(true));
    // Only the document kind changes here, and the switch itself stays on. Availability in code
    // rendering therefore depends on a Markdown document lying underneath, not on source mode
    // being active.
    c.showsMarkdownDocument = false;
    EXPECT_FALSE(validationResult("toggleSourceMode", c).isEnabled);
}

} // namespace menuValidationTests
