/*
 * Loads PDFs written into a temporary folder and checks what comes back: the page count and sizes
 * of a readable file, or the reason a load is refused. Each test goes through the fixture's load,
 * which waits for the asynchronous loader and passes the standard byte limit unless told
 * otherwise.
 */
#include "preview/PDFDocument.h"
#include "PDFTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pDFDocumentTests {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

class PDFDocumentTest : public ::testing::Test {
protected:
    PDFLoadResult load(const std::string& name, std::uint64_t limit = kPDFMaximumFileBytes) {
        return platform::runBlocking(PDFDocument::load(platform::FileURL(dir / name), limit));
    }
    test::TempDir dir;
};

} // namespace

TEST_F(PDFDocumentTest, OpensPagesWithTheirSizes) {
    test::writeSizedPDF(dir / "sizes.pdf", {{612, 792}, {300, 200}, {200000, 200000}});
    auto loaded = load("sizes.pdf");
    ASSERT_TRUE(loaded);
    ASSERT_EQ((*loaded)->pageCount(), 3);
    EXPECT_EQ((*loaded)->pageSizes()[0], (PDFPageSize{612, 792}));
    EXPECT_EQ((*loaded)->pageSizes()[1], (PDFPageSize{300, 200}));
    // Poppler may clamp what the file declares; the size is only read, never trusted.
    EXPECT_GT((*loaded)->pageSizes()[2].width, 0);
}

TEST_F(PDFDocumentTest, SaysWhyAFileIsNotShown) {
    test::writeTextPDF(dir / "good.pdf", {{"one"}, {"two"}});
    const std::string good = test::fileBytes(dir / "good.pdf");
    dir.write("empty.pdf", "");
    dir.write("garbage.pdf", "this is not a PDF at all\n");
    // Twenty bytes keep the header and lose the objects and the cross-reference table, so the file
    // starts like a PDF but cannot be opened.
    dir.write("truncated-head.pdf", good.substr(0, 20));
    dir.write("locked.pdf", test::lockedPDFBytes(dir / "good.pdf"));
    std::filesystem::create_directory(dir / "folder.pdf");
    // Opening a FIFO for plain reading waits until a writer appears, and none does here, so a
    // loader that did that would hang the test instead of returning unreadable.
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);

    struct Case {
        std::string name;
        PDFLoadError reason;
    };
    const std::vector<Case> cases = {
        {"missing.pdf", PDFLoadError::unreadable}, {"empty.pdf", PDFLoadError::unreadable},
        {"garbage.pdf", PDFLoadError::unreadable}, {"truncated-head.pdf", PDFLoadError::unreadable},
        {"folder.pdf", PDFLoadError::unreadable},  {"fifo.pdf", PDFLoadError::unreadable},
        {"locked.pdf", PDFLoadError::encrypted},
    };
    for (const auto& c : cases) {
        auto loaded = load(c.name);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), c.reason) << c.name;
    }
}

TEST_F(PDFDocumentTest, RefusesAFileLargerThanTheLimitUnread) {
    test::writeTextPDF(dir / "doc.pdf", {{"words"}});
    const auto size = std::filesystem::file_size(dir / "doc.pdf");
    // The limit is inclusive: one byte under the file's size refuses it, the exact size lets it
    // load. The reason must be tooLarge rather than unreadable, since the file itself is good.
    auto refused = load("doc.pdf", size - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PDFLoadError::tooLarge);
    EXPECT_TRUE(load("doc.pdf", size));
    EXPECT_EQ(kPDFMaximumFileBytes, std::uint64_t{512} * 1024 * 1024);
}

} // namespace pDFDocumentTests
