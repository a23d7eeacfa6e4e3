/*
 * Tests the document menu model by feeding it MoreMenuInputs through update and reading the
 * resulting items back by tag. The same model is updated more than once where a test is about what
 * survives a refresh, chiefly the colour tag row and its build value. The tests near the end leave
 * the model and exercise the tag functions on a real file's extended attributes.
 */
#include "windows/MoreMenuModel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>

#include "TestSupport.h"
#include "filetree/FileTagStore.h"
#include "model/FileTagSet.h"

namespace moreMenuTests {

using namespace penvarro::windows;
using penvarro::editor::EditorRenderMode;
using penvarro::model::AppShortcut;
using penvarro::model::DiffViewStyle;
using penvarro::platform::FileURL;
namespace tag = moreMenuTag;

namespace {

// Inputs for a saved file at a fixed path, which is not read from disk as long as the label reader
// is a stub. An empty mode stands for a document without an editor, so hasEditorWebView is derived
// from it and the two cannot disagree.
MoreMenuInputs fileInputs(std::optional<EditorRenderMode> mode) {
    MoreMenuInputs in;
    in.fileURL = FileURL::fromPath("/notes/plan.md");
    in.renderMode = mode;
    in.hasEditorWebView = mode.has_value();
    return in;
}

// A reader that reports no labels, for tests in which the tag row's content does not matter.
MoreMenuModel::LabelReader noLabels() {
    return [](const FileURL&) { return std::set<int>{}; };
}

} // namespace

// One menu position serves two commands: code files get the soft wrap title, action, shortcut and
// state, the others get full width. The rows set fullWidth and softWrap to different values where
// that shows which one is read: CodeNoWrap has full width on and still expects no check.
TEST(MoreMenuTests, WidthItemFollowsTheFileKind) {
    struct Case {
        const char* name;
        std::optional<EditorRenderMode> mode;
        bool fullWidth;
        bool softWrap;
        std::string title;
        std::string action;
        bool checked;
        bool enabled;
    };
    const Case cases[] = {
        {"MarkdownFullWidthOn", EditorRenderMode::markdown, true, false, "Full Width", "toggleFullWidth", true, true},
        {"MarkdownFullWidthOff", EditorRenderMode::markdown, false, true, "Full Width", "toggleFullWidth", false, true},
        {"CodeSoftWrap", EditorRenderMode::code, true, true, "Soft Wrap Lines", "toggleSoftWrap", true, true},
        {"CodeNoWrap", EditorRenderMode::code, true, false, "Soft Wrap Lines", "toggleSoftWrap", false, true},
        // Image, PDF and an HTML page shown as a preview have no editor.
        {"NoEditor", std::nullopt, true, true, "Full Width", "toggleFullWidth", false, false},
    };
    for (const auto& c : cases) {
        MoreMenuModel menu;
        // A copy per row, so the changes below do not leak into the next case.
        auto in = fileInputs(c.mode);
        in.fullWidth = c.fullWidth;
        in.softWrap = c.softWrap;
        menu.update(in, false, noLabels());
        const auto* item = menu.item(tag::widthOrWrap);
        // Stops the test before a null item is dereferenced below.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, c.title) << c.name;
        EXPECT_EQ(item->action, c.action) << c.name;
        EXPECT_EQ(item->checked, c.checked) << c.name;
        EXPECT_EQ(item->enabled, c.enabled) << c.name;
        // Without an editor the mode is nullopt, which differs from code, so the full width
        // shortcut is expected there too.
        EXPECT_EQ(item->shortcut, c.mode == EditorRenderMode::code ? AppShortcut(AppShortcut::softWrap)
                                                                   : AppShortcut(AppShortcut::fullWidth))
            << c.name;
        // Source Mode only for Markdown.
        EXPECT_EQ(menu.item(tag::sourceMode)->enabled, c.mode == EditorRenderMode::markdown) << c.name;
    }
}

// The second update runs on the same model, so it also shows that a check mark set earlier is
// taken away again.
TEST(MoreMenuTests, ReadingModeUncheckedWhileForcedEditable) {
    MoreMenuModel menu;
    auto in = fileInputs(EditorRenderMode::markdown);
    in.readingMode = true;
    menu.update(in, false, noLabels());
    EXPECT_EQ(menu.item(tag::readingMode)->checked, true);
    in.forceEditable = true;
    menu.update(in, false, noLabels());
    EXPECT_EQ(menu.item(tag::readingMode)->checked, false);
}

// Visibility needs both a file and Git state; uncommitted changes just decide whether the diff
// item is enabled. Untitled has Git state and changes but no URL, and stays hidden.
TEST(MoreMenuTests, DiffItemsFollowGitState) {
    struct Case {
        const char* name;
        bool hasURL;
        bool git;
        bool changes;
        DiffViewStyle style;
        bool hidden;
        bool enabled;
        // The title names the style a click switches to, not the current one: split expects the
        // inline title. It is set even while the item is hidden.
        std::string styleTitle;
    };
    const Case cases[] = {
        {"NoGit", true, false, false, DiffViewStyle::split, true, true, "Switch to Inline Diff"},
        {"GitClean", true, true, false, DiffViewStyle::split, false, false, "Switch to Inline Diff"},
        {"GitChanged", true, true, true, DiffViewStyle::inline_, false, true, "Switch to Side by Side Diff"},
        {"Untitled", false, true, true, DiffViewStyle::split, true, true, "Switch to Inline Diff"},
    };
    for (const auto& c : cases) {
        MoreMenuModel menu;
        auto in = fileInputs(EditorRenderMode::markdown);
        if (!c.hasURL) in.fileURL.reset();
        in.hasGitState = c.git;
        in.hasUncommittedChanges = c.changes;
        in.gitDiffEnabled = true;
        in.diffViewStyle = c.style;
        menu.update(in, false, noLabels());
        // The separator is hidden together with its two items, so no stray line is left in the
        // menu.
        for (int t : {tag::diffSeparator, tag::showDiff, tag::diffStyle})
            EXPECT_EQ(menu.item(t)->hidden, c.hidden) << c.name << " tag " << t;
        // The enabled and checked states are compared for visible items; for hidden rows the
        // table's enabled value is not looked at.
        if (c.git && c.hasURL) {
            EXPECT_EQ(menu.item(tag::showDiff)->enabled, c.enabled) << c.name;
            // Checked follows gitDiffEnabled, also for a clean file whose item is disabled.
            EXPECT_EQ(menu.item(tag::showDiff)->checked, true) << c.name;
        }
        EXPECT_EQ(menu.item(tag::diffStyle)->title, c.styleTitle) << c.name;
    }
}

// The first update gives the model a tag row, so the second one proves that losing the URL removes
// an existing row rather than merely not creating one.
TEST(MoreMenuTests, UntitledDisablesFileCommandsAndHasNoTagRow) {
    MoreMenuModel menu;
    menu.update(fileInputs(EditorRenderMode::markdown), true, noLabels());
    EXPECT_TRUE(menu.fileTagRow());
    auto in = fileInputs(EditorRenderMode::markdown);
    in.fileURL.reset();
    menu.update(in, true, noLabels());
    for (int t : {tag::copyPath, tag::copyFile, tag::moveToTrash, tag::showInFileManager, tag::revealInSidebar})
        EXPECT_FALSE(menu.item(t)->enabled) << t;
    EXPECT_FALSE(menu.fileTagRow());
    EXPECT_EQ(menu.item(tag::showInFileManager)->title, "Show in File Manager");
}

// The second argument of update forces a rebuild, as on opening; with false the row is kept while
// the file is the same. The build value tells a rebuilt row from a kept one even when the labels
// are equal.
TEST(MoreMenuTests, TagRowRebuiltOnOpeningKeptOnRefreshReplacedForAnotherFile) {
    MoreMenuModel menu;
    int reads = 0;
    // Counts the calls, because a refresh must not read the file's tags again.
    auto reader = [&](const FileURL&) {
        ++reads;
        return std::set<int>{6};
    };
    auto in = fileInputs(EditorRenderMode::markdown);
    menu.update(in, true, reader); // opening
    ASSERT_TRUE(menu.fileTagRow());
    auto first = menu.fileTagRow()->build;
    EXPECT_EQ(menu.fileTagRow()->selectedLabelNumbers, std::set<int>{6});
    menu.update(in, true, reader); // opening again: rebuilt
    EXPECT_NE(menu.fileTagRow()->build, first);
    auto second = menu.fileTagRow()->build;
    menu.update(in, false, reader); // refresh, same file: kept
    EXPECT_EQ(menu.fileTagRow()->build, second);
    // Two openings, two reads: the refresh added none.
    EXPECT_EQ(reads, 2);
    in.fileURL = FileURL::fromPath("/notes/other.md");
    menu.update(in, false, reader); // refresh after a file change: replaced
    EXPECT_EQ(menu.fileTagRow()->url, *in.fileURL);
    EXPECT_NE(menu.fileTagRow()->build, second);
}

// Two missing URLs count as the same file, a missing one and a real one do not, and forcing beats
// equality.
TEST(MoreMenuTests, FileTagRowIsCurrentOnlyUnforcedForTheSameFile) {
    auto a = FileURL::fromPath("/a.md"), b = FileURL::fromPath("/b.md");
    EXPECT_TRUE(MoreMenuModel::fileTagRowIsCurrent(a, a, false));
    EXPECT_TRUE(MoreMenuModel::fileTagRowIsCurrent(std::nullopt, std::nullopt, false));
    EXPECT_FALSE(MoreMenuModel::fileTagRowIsCurrent(a, a, true));
    EXPECT_FALSE(MoreMenuModel::fileTagRowIsCurrent(a, b, false));
    EXPECT_FALSE(MoreMenuModel::fileTagRowIsCurrent(std::nullopt, a, false));
}

// Read from a model that was never updated, so order and these shortcuts are there from
// construction. Tag 0 appears twice, so items with that tag cannot be told apart by it.
TEST(MoreMenuTests, MenuOrderAndShortcuts) {
    MoreMenuModel menu;
    std::vector<int> tags;
    for (const auto& item : menu.items()) tags.push_back(item.tag);
    EXPECT_EQ(tags, (std::vector<int>{tag::readingMode, tag::sourceMode, tag::widthOrWrap, tag::diffSeparator,
                                      tag::showDiff, tag::diffStyle, 0, tag::copyPath, tag::copyFile, tag::moveToTrash,
                                      0, tag::showInFileManager, tag::revealInSidebar}));
    EXPECT_EQ(menu.item(tag::readingMode)->shortcut, AppShortcut(AppShortcut::readingMode));
    EXPECT_EQ(menu.item(tag::showDiff)->shortcut, AppShortcut(AppShortcut::toggleDiff));
    EXPECT_EQ(menu.item(tag::diffStyle)->shortcut, AppShortcut(AppShortcut::toggleDiffStyle));
}

TEST(MoreMenuTests, ColourPickAddsAndRemovesTheLabelTag) {
    penvarro::test::TempDir dir;
    auto path = dir.write("tagged.md", "x");
    // Writes the four bytes of the tag without a terminator. Just an unsupported file system skips
    // the test; another error falls through and shows up in the expectations. errno is read
    // directly after the failed call, before anything can change it.
    if (setxattr(path.c_str(), "user.xdg.tags", "Work", 4, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "no user extended attributes on " << dir.path();
    auto url = FileURL::fromPath(path);
    std::vector<FileURL> refreshed;
    // The second argument is the label set now on the file, and it decides the direction: 6 is
    // absent, so the pick adds it. The callback receives the changed files.
    auto errors = handleFileTagColorPick(6, commonFileTagLabelNumbers({url}), {url},
                                         [&](const std::vector<FileURL>& urls) { refreshed = urls; });
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(refreshed, std::vector<FileURL>{url});
    // The existing tag stays first and the colour is appended under its name.
    EXPECT_EQ(penvarro::filetree::FileTagStore::read(path.string()).names(), (std::vector<std::string>{"Work", "Red"}));
    EXPECT_EQ(commonFileTagLabelNumbers({url}), std::set<int>{6});
    // The labels are read afresh and now hold 6, so the same pick removes it and leaves the other
    // tag. A null callback is accepted.
    handleFileTagColorPick(6, commonFileTagLabelNumbers({url}), {url}, nullptr);
    EXPECT_EQ(penvarro::filetree::FileTagStore::read(path.string()).names(), std::vector<std::string>{"Work"});
}

// A file that cannot be read gives an empty set instead of an error.
TEST(MoreMenuTests, UnreadableTagsShowNoCheckedColour) {
    EXPECT_TRUE(commonFileTagLabelNumbers({FileURL::fromPath("/no/such/file.md")}).empty());
}

} // namespace moreMenuTests
