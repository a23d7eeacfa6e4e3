// Versions through the built program: File ▸ Browse All Versions… shows the document beside its
// stored version with the version chip, whose Revert is one edit the editor can undo and the
// document's usual save path writes.

#include "AppEndToEndSupport.h"

namespace appVersionsEndToEndTests {

namespace {

struct AppVersionsEndToEndTest : AppEndToEndTest {};

// Saving a typed word stores the text it replaced as a version; the compare shows that version
// with the chip holding the keyboard; the chip's Revert (Tab, Return) puts the version's text
// into the document without writing the file; Ctrl+S saves it as any edit, Ctrl+Z takes it back.
TEST_F(AppVersionsEndToEndTest, BrowseAllVersionsShowsTheCompareAndRevertIsOneUndoableEdit) {
    const std::string original = "# Notes\n\nfirst draft\n";
    const auto notes = file("notes.md", original);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // Nothing stored yet: the items are off ("Compare with Version..." is hidden with its action).
    EXPECT_EQ(actionEnabled("browseVersions"), false);
    EXPECT_EQ(actionEnabled("compareWithVersion"), false);

    keyboard.type("typed ");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) != original; })) << program->log();
    const std::string edited = readText(notes);
    ASSERT_NE(edited.find("typed "), std::string::npos) << edited;
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();
    EXPECT_EQ(actionEnabled("compareWithVersion"), true);

    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[VersionCompare] Comparing notes.md with its version of ")) << program->log();
    ASSERT_TRUE(program->logs("[VersionCompare] Chip shown for notes.md")) << program->log();
    // The chip shows its picker again once the page has computed the diff; Tab waits until the
    // picker is on screen with the keyboard, as a user sees it.
    ASSERT_TRUE(program->logs("[ModuleDiff] Compare session: ready")) << program->log();
    ASSERT_TRUE(eventually([&] {
        const auto log = program->log();
        const auto picker = log.find("[VersionCompare] Chip shows picker",
                                     log.find("[ModuleDiff] Compare session: ready"));
        return picker != std::string::npos &&
               log.find("[VersionCompare] Chip's picker has the keyboard", picker) != std::string::npos;
    })) << program->log();

    // From the picker to Revert; the document has no unsaved changes, so nothing is asked.
    keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(program->logs("[VersionCompare] Reverted notes.md to its version of ")) << program->log();
    // Nothing writes the file behind the document's back.
    EXPECT_EQ(readText(notes), edited);

    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == original; })) << readText(notes) << "\n" << program->log();

    keyboard.press({XK_Control_L}, XK_z);
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == edited; })) << readText(notes) << "\n" << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace appVersionsEndToEndTests
