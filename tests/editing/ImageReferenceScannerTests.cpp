/*
 * Builds small folder trees and checks how many Markdown files in them the scanner finds referring
 * to one image. Each test writes documents around the shared assets/a.png, runs a scan from a root
 * folder and compares the result, which is a count of referring files, none, or a timeout. The
 * deadline and the clock are passed in, so running out of time is tested without waiting. A last
 * test covers the canonical paths by which the scanner's callers name a document to exclude.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "editing/ImageReferenceScanner.h"
#include "platform/Log.h"
#include "TestSupport.h"

namespace imageReferenceScannerTests {

using namespace penvarro;
using editing::ImageReferenceScanner;
using Result = editing::ImageReferenceScanner::ScanResult;
using platform::FileURL;

namespace {

class ImageReferenceScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("assets/a.png", "PNG");
        image = FileURL(dir / "assets/a.png");
        abs = (dir / "assets/a.png").string();
    }

    // Scans the whole temporary folder on the real clock. Thirty seconds is far more than these
    // trees need, so a timeout here points to a scan that does not end.
    Result scanAll(std::optional<std::string> excluded = std::nullopt) {
        return ImageReferenceScanner::scan(image, FileURL(dir.path()), excluded,
                                           ImageReferenceScanner::Clock::now() + std::chrono::seconds(30));
    }

    test::TempDir dir;
    FileURL image;
    // The image's absolute path as text, for documents that refer to it by a full path or a file
    // address.
    std::string abs;
};

} // namespace

TEST_F(ImageReferenceScannerTest, CountsEachReferringMarkdownFileOnce) {
    // Referring files.
    dir.write("notes/relative.md", "text ![](../assets/a.png) text");
    // As a document writes a path that may hold a space: percent-encoded.
    g_autofree char* encoded = g_uri_escape_string(abs.c_str(), "/", TRUE);
    // The escaping above leaves slashes as they are, so the result is still a path, with only
    // other special characters encoded.
    dir.write("notes/absolute.md", "![x](" + std::string(encoded) + ")");
    dir.write("notes/fileurl.md", "![](file://" + std::string(encoded) + ")");
    dir.write("notes/thrice.md", "![](../assets/a.png)\n![](../assets/a.png)\n![b](../assets/a.png)");
    dir.write("notes/title.md", "![a](../assets/a.png \"The title\")");
    dir.write("notes/size.md", "![a](../assets/a.png =300x200)");
    dir.write("notes/emptysize.md", "![a](../assets/a.png =x)");
    // The encoded slash must be decoded before the path is resolved; otherwise "..%2Fassets" would
    // be taken for the name of a folder.
    dir.write("notes/escaped.md", "![a](..%2Fassets/a.png)");
    dir.write("notes/UPPER.MD", "![](../assets/a.png)");
    // The same image reached through a linked folder: the reference counts because paths are
    // compared after links are resolved, not as written.
    std::filesystem::create_directory_symlink(dir / "assets", dir / "linked");
    dir.write("notes/throughlink.md", "![](../linked/a.png)");
    // Not referring.
    dir.write("notes/forms.md",
              "![a](../assets/a.png 'single')\n![a][ref]\n[ref]: ../assets/a.png\n<img src=\"../assets/a.png\">\n"
              "![[a.png]]\n![a](../assets/a b.png)\n");
    // The first address has a path that looks like the image's, and the second an upper-case
    // scheme; both are web targets and must not be taken for files.
    dir.write("notes/web.md", "![](http://localhost/assets/a.png) ![](HTTPS://example.com/assets/a.png)");
    dir.write("notes/other.md", "![](../assets/b.png)");
    dir.write("notes/wrongext.markdown", "![](../assets/a.png)");
    dir.write("notes/.hidden.md", "![](../assets/a.png)");
    dir.write(".git/inside.md", "![](../assets/a.png)");
    // The reference is well formed, but FF FE is not valid UTF-8, and such a file is not counted.
    dir.write("notes/bad.md", std::string("![](../assets/a.png) \xff\xfe"));
    // A folder whose name ends in .md must not be read as a document.
    std::filesystem::create_directories(dir / "notes/folder.md");
    // Links to folders are not entered, so a loop ends.
    std::filesystem::create_directory_symlink(dir.path(), dir / "notes/loop");

    // The ten are the documents from relative.md to throughlink.md; thrice.md counts once despite
    // its three references.
    EXPECT_EQ(scanAll(), Result::stillReferenced(10));
}

TEST_F(ImageReferenceScannerTest, ExcludedDocumentIsNotCounted) {
    dir.write("notes/current.md", "![](../assets/a.png)");
    dir.write("notes/other.md", "![](../assets/a.png)");
    // The exclusion is given as a canonical path, so the document is recognised however the scan
    // reaches it.
    const std::string excluded = ImageReferenceScanner::canonicalPath(FileURL(dir / "notes/current.md"));
    EXPECT_EQ(scanAll(excluded), Result::stillReferenced(1));
    std::filesystem::remove(dir / "notes/other.md");
    EXPECT_EQ(scanAll(excluded), Result::none());
    // Reached through a link to its folder, it is still the same document.
    std::filesystem::create_directory_symlink(dir / "notes", dir / "notes-link");
    // The root itself may be a link and is followed, unlike linked folders met further down.
    EXPECT_EQ(ImageReferenceScanner::scan(image, FileURL(dir / "notes-link"), excluded,
                                          ImageReferenceScanner::Clock::now() + std::chrono::seconds(30)),
              Result::none());
}

TEST_F(ImageReferenceScannerTest, EmptyFilesAndWebTargetsDoNotRefer) {
    dir.write("notes/n.md", "![](../assets/a.png) ![](../assets/a.png) ![](b.png)");
    dir.write("notes/empty.md", "");
    dir.write("notes/web.md", "![](https://x/a.png)");
    EXPECT_EQ(scanAll(), Result::stillReferenced(1));
}

TEST_F(ImageReferenceScannerTest, DeadlineGivesTimeout) {
    dir.write("notes/a.md", "![](../assets/a.png)");
    dir.write("notes/b.md", "x");
    platform::LogCapture capture;
    using Clock = ImageReferenceScanner::Clock;
    // An arbitrary start for the test's own clock. With the deadline equal to the clock's reading,
    // the first check also shows that reaching the deadline already counts as past it.
    const auto start = Clock::time_point(std::chrono::seconds(1000));
    // Already past: timeout at the first entry.
    EXPECT_EQ(ImageReferenceScanner::scan(image, FileURL(dir.path()), std::nullopt, start, [&] { return start; }),
              Result::timeout());
    EXPECT_TRUE(capture.contains("scan timeout in " + dir.path().string()));
    // The clock moves a second per entry: a two-second deadline passes within the tree.
    int ticks = 0;
    // The clock reads 1000, 1001, 1002, and the deadline is 1002, so the third reading ends the
    // scan. The tree has five entries, two folders and three files, so it cannot finish first.
    EXPECT_EQ(ImageReferenceScanner::scan(image, FileURL(dir.path()), std::nullopt, start + std::chrono::seconds(2),
                                          [&] { return start + std::chrono::seconds(ticks++); }),
              Result::timeout());
    // An empty tree answers none even past the deadline.
    test::TempDir empty;
    // The time is looked at per entry, and here there is none.
    EXPECT_EQ(ImageReferenceScanner::scan(image, FileURL(empty.path()), std::nullopt, start, [&] { return start; }),
              Result::none());
}

TEST_F(ImageReferenceScannerTest, UnreadableRootKeepsTheImage) {
    platform::LogCapture capture;
    // A folder that cannot be read gives no knowledge of its documents. Answering none would claim
    // that nothing refers to the image, so the scan reports a timeout instead.
    EXPECT_EQ(ImageReferenceScanner::scan(image, FileURL(dir / "missing"), std::nullopt,
                                          ImageReferenceScanner::Clock::now() + std::chrono::seconds(30)),
              Result::timeout());
}

TEST(ImageReferenceScannerPaths, CanonicalPath) {
    test::TempDir dir;
    dir.write("real/a.png", "");
    std::filesystem::create_directory_symlink(dir / "real", dir / "alias");
    EXPECT_EQ(ImageReferenceScanner::canonicalPath(FileURL(dir / "alias/a.png")),
              ImageReferenceScanner::canonicalPath(FileURL(dir / "real/a.png")));
    // The leading "/private" is removed although the path does not exist, so this cannot come from
    // resolving links. A path that is just "/private" is kept, as nothing would be left of it.
    EXPECT_EQ(ImageReferenceScanner::canonicalPath(FileURL("/private/nonexistent-penvarro/x.png")),
              "/nonexistent-penvarro/x.png");
    EXPECT_EQ(ImageReferenceScanner::canonicalPath(FileURL("/private")), "/private");
}

} // namespace imageReferenceScannerTests
