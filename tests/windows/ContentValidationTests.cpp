/*
 * Checks validateToolbarItem against a table of toolbar states. A row starts from a default
 * ToolbarValidationState, lets its lambda change the fields that matter, and compares enabled flag
 * and optional selection in one equality check. Fields a row leaves alone keep their defaults, so
 * changing a default in the state can fail rows that never mention that field.
 */
#include "windows/ToolbarItemValidation.h"

#include <gtest/gtest.h>

namespace contentValidationTests {

using namespace penvarro::windows;
using penvarro::editor::EditorRenderMode;
using penvarro::model::AppearanceMode;
using penvarro::model::FileOpenability;
using penvarro::model::HTMLDisplayMode;
using penvarro::model::PDFDarkModePreference;

namespace {

// The name also becomes the suffix of the generated test name, so it must be unique and made of
// letters and digits. The item is a view that owns no text; it has to point at storage that
// outlives the table, as the toolbar constants do.
struct Case {
    const char* name;
    std::string_view item;
    bool isGroup;
    std::function<void(ToolbarValidationState&)> setUp;
    ToolbarItemValidation expected;
};

class ContentValidationTest : public testing::TestWithParam<Case> {};

// Leaving out the second argument expects no selection at all, which differs from an expected
// selection of false: enabled(true) and enabled(true, false) do not compare equal.
ToolbarItemValidation enabled(bool on, std::optional<bool> selected = std::nullopt) {
    return {on, selected};
}

} // namespace

TEST_P(ContentValidationTest, Validates) {
    auto& c = GetParam();
    ToolbarValidationState state;
    // Calling an empty std::function throws, so a row without a set-up is validated on the default
    // state.
    if (c.setUp) c.setUp(state);
    EXPECT_EQ(validateToolbarItem(c.item, c.isGroup, state), c.expected) << c.name;
}

// The trailing lambda names the instances after their rows, so a failure shows up as
// Validates/ReadingOn rather than under an index.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentValidationTest,
    testing::Values(
        Case{"ReadingOn", toolbar::readingMode, true, [](auto& s) { s.readingMode = true; }, enabled(true, true)},
        Case{"ReadingOnButForcedEditable", toolbar::readingMode, true,
             [](auto& s) {
                 // Forced editing overrides the selection but leaves the item enabled, so the
                 // button can still be pressed.
                 s.readingMode = true;
                 s.forceEditable = true;
             },
             enabled(true, false)},
        Case{"ReadingNotAGroupLeavesSegment", toolbar::readingMode, false, [](auto& s) { s.readingMode = true; },
             enabled(true)},
        Case{"FullWidthMarkdown", toolbar::fullWidth, true,
             [](auto& s) {
                 // Both fields are needed: with code or no editor the expected result is disabled
                 // and unselected.
                 s.renderMode = EditorRenderMode::markdown;
                 s.fullWidth = true;
             },
             enabled(true, true)},
        Case{"FullWidthCode", toolbar::fullWidth, true, [](auto& s) { s.renderMode = EditorRenderMode::code; },
             enabled(false, false)},
        Case{"FullWidthNoEditor", toolbar::fullWidth, true, [](auto&) {}, enabled(false, false)},
        Case{"BackAtIndexZero", toolbar::navigateBack, false,
             [](auto& s) {
                 // Three entries exist, but none lies before index 0.
                 s.historyIndex = 0;
                 s.historyCount = 3;
             },
             enabled(false)},
        Case{"BackEmptyHistory", toolbar::navigateBack, false,
             [](auto& s) {
                 // An empty history has index -1, which must not count as a place to go back from.
                 s.historyIndex = -1;
                 s.historyCount = 0;
             },
             enabled(false)},
        Case{"BackAtOne", toolbar::navigateBack, false,
             [](auto& s) {
                 s.historyIndex = 1;
                 s.historyCount = 3;
             },
             enabled(true)},
        Case{"ForwardAtLast", toolbar::navigateForward, false,
             [](auto& s) {
                 // Index 2 is the last of three entries: the next would be 3, which is not below
                 // the count.
                 s.historyIndex = 2;
                 s.historyCount = 3;
             },
             enabled(false)},
        Case{"ForwardEmptyHistory", toolbar::navigateForward, false,
             [](auto& s) {
                 // The step after -1 is 0, which is not below a count of 0, so an empty history
                 // has no way forward.
                 s.historyIndex = -1;
                 s.historyCount = 0;
             },
             enabled(false)},
        Case{"ForwardInTheMiddle", toolbar::navigateForward, false,
             [](auto& s) {
                 s.historyIndex = 1;
                 s.historyCount = 3;
             },
             enabled(true)},
        Case{"HTMLPreview", toolbar::htmlDisplayMode, true,
             [](auto& s) {
                 // The chained assignment sets both flags. With hasFile alone, the HTMLNotHTML row
                 // expects no selection instead of false.
                 s.hasFile = s.fileIsHTML = true;
                 s.htmlDisplayMode = HTMLDisplayMode::preview;
             },
             enabled(true, true)},
        Case{"HTMLLoading", toolbar::htmlDisplayMode, true,
             [](auto& s) {
                 // While the preview loads the group is disabled and reports unselected.
                 s.hasFile = s.fileIsHTML = true;
                 s.htmlPreviewLoading = true;
             },
             enabled(false, false)},
        Case{"HTMLNotHTML", toolbar::htmlDisplayMode, true, [](auto& s) { s.hasFile = true; }, enabled(false)},
        Case{
            "DiffWithChanges", toolbar::toggleDiff, true,
            [](auto& s) { s.hasGitStateForCurrentFile = s.currentFileHasUncommittedChanges = s.gitDiffEnabled = true; },
            enabled(true, true)},
        Case{"DiffWithoutGitState", toolbar::toggleDiff, true, [](auto& s) { s.gitDiffEnabled = true; },
             enabled(false, false)},
        Case{"DiffClean", toolbar::toggleDiff, true,
             [](auto& s) {
                 // A clean file disables the toggle yet keeps it selected; without Git state, the
                 // row above loses the selection too.
                 s.hasGitStateForCurrentFile = true;
                 s.gitDiffEnabled = true;
             },
             enabled(false, true)},
        Case{"PDFNightLight", toolbar::pdfDarkMode, true,
             [](auto& s) {
                 // An explicit light mode wins over a dark system.
                 s.openability = FileOpenability::pdfViewer;
                 s.appearanceMode = AppearanceMode::light;
                 s.systemAppearanceIsDark = true;
             },
             enabled(false, false)},
        Case{"PDFNightDarkMode", toolbar::pdfDarkMode, true,
             [](auto& s) {
                 s.openability = FileOpenability::pdfViewer;
                 s.appearanceMode = AppearanceMode::dark;
             },
             enabled(true, true)},
        Case{"PDFNightFollowDarkSystem", toolbar::pdfDarkMode, true,
             [](auto& s) {
                 // The appearance mode stays at its default here, so the system's dark setting
                 // decides; the next row leaves that flag out and expects the opposite.
                 s.openability = FileOpenability::pdfViewer;
                 s.systemAppearanceIsDark = true;
             },
             enabled(true, true)},
        Case{"PDFNightFollowLightSystem", toolbar::pdfDarkMode, true,
             [](auto& s) { s.openability = FileOpenability::pdfViewer; }, enabled(false, false)},
        Case{"PDFNightOff", toolbar::pdfDarkMode, true,
             [](auto& s) {
                 // Dark appearance enables the item, while the preference alone turns its
                 // selection off.
                 s.openability = FileOpenability::pdfViewer;
                 s.appearanceMode = AppearanceMode::dark;
                 s.pdfDarkModePreference = PDFDarkModePreference::off;
             },
             enabled(true, false)},
        Case{"PDFNightTextFile", toolbar::pdfDarkMode, true,
             [](auto& s) {
                 // The selection follows appearance and preference even when the file is no PDF;
                 // just the enabled flag depends on the viewer.
                 s.openability = FileOpenability::textEditor;
                 s.appearanceMode = AppearanceMode::dark;
             },
             enabled(false, true)},
        Case{"SidebarToggle", toolbar::toggleSidebar, false, [](auto&) {}, enabled(true)},
        Case{"SidebarToggleInVersionBrowser", toolbar::toggleSidebar, false,
             [](auto& s) { s.sidebarStateCache = false; }, enabled(false)},
        Case{"OtherItem", toolbar::newDocument, true, [](auto&) {}, enabled(true)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace contentValidationTests
