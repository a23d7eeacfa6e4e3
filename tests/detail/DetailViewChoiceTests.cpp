/*
 * Checks which view the detail pane picks for a window's file. The choice is tested from a whole
 * item and from a URL with an openability: no item gives the placeholder, an item without a URL
 * gives the editor, and otherwise the openability decides, with HTML names split off from other
 * text. The Markdown test on URLs is checked at the end.
 */
#include <gtest/gtest.h>

#include "detail/DetailViewChoice.h"

namespace detailViewChoiceTests {

using namespace penvarro;
using detail::DetailViewKind;
using model::FileOpenability;
using platform::FileURL;

namespace {

// Lets the tables hold plain paths, which need not exist on disk.
FileURL url(const std::string& path) {
    return FileURL::fromPath(path);
}

} // namespace

TEST(DetailViewChoiceTest, AWindowWithoutAFileShowsThePlaceholder) {
    EXPECT_EQ(detail::chooseDetailView(std::optional<model::FileItem>()), DetailViewKind::placeholder);
}

TEST(DetailViewChoiceTest, AnUntitledItemAlwaysShowsTheEditor) {
    // Without a URL the openability is not consulted, so even external gives the editor. This call
    // takes an empty URL, while the placeholder test passes an empty item.
    for (auto openability : {FileOpenability::textEditor, FileOpenability::imageViewer, FileOpenability::pdfViewer,
                             FileOpenability::external}) {
        EXPECT_EQ(detail::chooseDetailView(std::nullopt, openability), DetailViewKind::editor)
            << "openability " << static_cast<int>(openability);
    }
    EXPECT_EQ(detail::chooseDetailView(model::FileItem::untitled()), DetailViewKind::editor);
}

TEST(DetailViewChoiceTest, FilesWithAURLFollowTheirOpenability) {
    struct Case {
        const char* path;
        FileOpenability openability;
        DetailViewKind expected;
    };
    // The extension counts in any letter case, but only a real extension: "/notes/html" has none
    // and goes to the editor.
    const Case cases[] = {
        {"/notes/INDEX.HTML", FileOpenability::textEditor, DetailViewKind::html},
        {"/notes/page.htm", FileOpenability::textEditor, DetailViewKind::html},
        {"/notes/page.Html", FileOpenability::textEditor, DetailViewKind::html},
        {"/notes/readme.md", FileOpenability::textEditor, DetailViewKind::editor},
        {"/notes/main.py", FileOpenability::textEditor, DetailViewKind::editor},
        {"/notes/html", FileOpenability::textEditor, DetailViewKind::editor},
        {"/notes/photo.png", FileOpenability::imageViewer, DetailViewKind::image},
        {"/notes/paper.pdf", FileOpenability::pdfViewer, DetailViewKind::pdf},
        {"/notes/archive.zip", FileOpenability::external, DetailViewKind::unopenable},
        // An HTML name that is not opened as text is not the HTML presentation.
        {"/notes/page.html", FileOpenability::external, DetailViewKind::unopenable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::chooseDetailView(url(c.path), c.openability), c.expected) << c.path;
    }
}

TEST(DetailViewChoiceTest, ItemsClassifiedByNameReachTheirViews) {
    // Here the item works out its own openability from the name, so the whole path from name to
    // view is covered. The files do not exist.
    EXPECT_EQ(detail::chooseDetailView(model::FileItem::forFile(url("/nowhere/INDEX.HTML"))), DetailViewKind::html);
    EXPECT_EQ(detail::chooseDetailView(model::FileItem::forFile(url("/nowhere/notes.md"))), DetailViewKind::editor);
    EXPECT_EQ(detail::chooseDetailView(model::FileItem::forFile(url("/nowhere/photo.png"))), DetailViewKind::image);
    EXPECT_EQ(detail::chooseDetailView(model::FileItem::forFile(url("/nowhere/paper.pdf"))), DetailViewKind::pdf);
}

TEST(DetailViewChoiceTest, MarkdownIsJudgedByTheLowerCasedExtension) {
    for (const char* path : {"/a/x.md", "/a/x.MD", "/a/x.markdown", "/a/x.mdown", "/a/x.mkd", "/a/x.MDX"}) {
        EXPECT_TRUE(detail::isMarkdownURL(url(path))) << path;
    }
    // Near misses: "md" as a whole name has no extension, and "x.md.bak" ends in bak.
    for (const char* path : {"/a/x.txt", "/a/x.py", "/a/md", "/a/x.md.bak", "/a/x.html"}) {
        EXPECT_FALSE(detail::isMarkdownURL(url(path))) << path;
    }
    // A missing URL stands for an untitled document and counts as Markdown.
    EXPECT_TRUE(detail::isMarkdownOrUntitled(std::nullopt));
}

} // namespace detailViewChoiceTests
