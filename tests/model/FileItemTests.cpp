/*
 * Checks what identifies a file item, how its name decides where it opens, and the records that
 * describe a request to open files. Items for the same file are equal and hash alike, while the
 * reload token and the openability stay out of the comparison. A request refers to its anchor
 * window weakly, so the window can go away while the request still exists.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileItem.h"
#include "model/OpenRequest.h"

namespace fileItemTests {

using namespace penvarro::model;
using penvarro::platform::FileURL;

TEST(FileItemTests, ItemsForTheSameFileAreEqual) {
    penvarro::test::TempDir dir;
    auto path = dir.write("note.md", "# hi");
    auto a = FileItem::forFile(FileURL(path));
    // The "." component makes a different path string for the same file, so equality depends on
    // the path being normalised.
    auto b = FileItem::forFile(FileURL(dir.path() / "." / "note.md"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a.reloadToken(), b.reloadToken());
    EXPECT_EQ(std::hash<FileItem>()(a), std::hash<FileItem>()(b));
    EXPECT_EQ(a.id(), FileURL(path).absoluteString());
    EXPECT_EQ(a.openability(), FileOpenability::textEditor);

    // Only the token changes, so the copy still matches the original in comparisons and hashed
    // containers.
    auto reloaded = a.withNewReloadToken();
    EXPECT_EQ(reloaded, a);
    EXPECT_NE(reloaded.reloadToken(), a.reloadToken());

    auto image = FileItem::forFile(FileURL(dir.path() / "x.png"));
    EXPECT_EQ(image.openability(), FileOpenability::imageViewer);
    // A file saved from the editor opens as text even when its name says image, and it still
    // equals the item whose openability came from the name.
    auto saved = FileItem::forSavedFile(FileURL(dir.path() / "x.png"));
    EXPECT_EQ(saved.openability(), FileOpenability::textEditor);
    EXPECT_EQ(saved, image);
}

// An item is made where a file opens, on the main thread: its name decides, the file is never
// read (the read that follows looks at a file whose name decides nothing).
TEST(FileItemTests, AnItemIsDecidedByItsNameAlone) {
    penvarro::test::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        FileOpenability openability;
    };
    // Names and bytes contradict each other on purpose. A name that decides nothing, such as blob,
    // gives the text editor even though the content has a zero byte.
    const Case cases[] = {
        {"blob", std::string("\0\x01\x02", 3), FileOpenability::textEditor},
        {"data.qqzx", std::string("\0\x01\x02", 3), FileOpenability::textEditor},
        {"photo.png", "only words", FileOpenability::imageViewer},
        {"notes.zip", "only words", FileOpenability::external},
        {"a.md", std::string("\0\x01\x02", 3), FileOpenability::textEditor},
    };
    // Starts as a PDF, an openability that none of the cases expects, so each relocation has to
    // show a change.
    const auto moved = FileItem::forFile(FileURL(dir.write("first.pdf", "words")));
    EXPECT_EQ(moved.openability(), FileOpenability::pdfViewer);
    for (const auto& c : cases) {
        const auto path = dir.write(c.name, c.bytes);
        EXPECT_EQ(FileItem::forFile(FileURL(path)).openability(), c.openability) << c.name;
        const auto relocated = moved.relocated(FileURL(path));
        EXPECT_EQ(relocated.openability(), c.openability) << c.name;
        // The id stays that of first.pdf although the openability follows the new name.
        EXPECT_EQ(relocated.id(), moved.id()) << c.name;
    }
}

TEST(FileItemTests, UntitledAndHTML) {
    auto u1 = FileItem::untitled();
    auto u2 = FileItem::untitled();
    EXPECT_NE(u1, u2);
    EXPECT_TRUE(u1.isUntitled());
    EXPECT_FALSE(u1.isHTML());
    EXPECT_EQ(u1.openability(), FileOpenability::textEditor);
    EXPECT_TRUE(UUID::fromString(u1.id()));

    struct Case {
        const char* name;
        bool html;
    };
    // Only the last extension counts, in either case: a.HTML is HTML, a.html.txt is not, and
    // neither is xhtml.
    const Case cases[] = {{"a.HTML", true},   {"a.htm", true},       {"a.html", true},
                          {"a.xhtml", false}, {"a.html.txt", false}, {"README", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FileItem::forSavedFile(FileURL(std::filesystem::path("/p") / c.name)).isHTML(), c.html) << c.name;
}

TEST(OpenRequestTests, AnchorIsWeakAndCaseNames) {
    struct Window : WindowControllerHandle {};
    OpenRequest request;
    request.source = OpenRequest::Source::cliActivate;
    request.preference = OpenRequest::Preference::window;
    {
        // This is the only owner, so the end of the block destroys the window and anchor() then
        // returns null.
        auto window = std::make_shared<Window>();
        request.anchorWindow = window;
        EXPECT_EQ(request.anchor(), window);
    }
    EXPECT_EQ(request.anchor(), nullptr);
    EXPECT_TRUE(request.urls.empty());
    EXPECT_EQ(caseName(OpenRequest::Source::sidebarNewWindow), "sidebarNewWindow");
    EXPECT_EQ(caseName(OpenRequest::Source::dockReopen), "dockReopen");
    EXPECT_EQ(caseName(OpenRequest::Preference::replaceCurrent), "replaceCurrent");
    EXPECT_EQ(caseName(PlannedItem::Action::Kind::openStandaloneWindow), "openStandaloneWindow");
    auto window = std::make_shared<Window>();
    PlannedItem item{std::nullopt, PlannedItem::Action::activateExisting(window), true};
    EXPECT_EQ(item.action.window, window);
    EXPECT_EQ(item.action.kind, PlannedItem::Action::Kind::activateExisting);
}

} // namespace fileItemTests
