// PDFs and images through the built program: started as a child process on the test's X
// display with a fresh home folder and a private session bus, checked by its log and its
// memory.

#include <cstdint>
#include <fstream>
#include <string>

#include "../../preview/PDFTestSupport.h"
#include "../LocalHTTPServer.h"
#include "AppEndToEndSupport.h"

#include <glib.h>

namespace appPreviewEndToEndTests {

namespace {

struct AppPreviewEndToEndTest : AppEndToEndTest {
    std::unique_ptr<Program> launch(const fs::path& file) { return AppEndToEndTest::launch({file.string()}); }
};

} // namespace

TEST_F(AppPreviewEndToEndTest, AnHTMLFileShowsItsLivePreviewWhichReachesNoServer) {
    penvarro::test::LocalHTTPServer server;
    server.respond(200, "reached", "text/plain");
    auto writePage = [&](const std::string& title) {
        std::ofstream(files / "page.html", std::ios::binary | std::ios::trunc)
            << "<!doctype html><html><head><link rel='stylesheet' href='style.css'></head><body>"
               "<p>Preview of "
            << title << "</p><script>fetch('" << server.url("/probe") << "').catch(() => {}); document.title = '"
            << title << "';</script></body></html>";
    };
    std::ofstream(files / "style.css") << "body { color: rgb(1, 2, 3); }";
    writePage("first");
    auto program = launch(files / "page.html");
    const std::string loaded = "[HTMLPreview] Loaded page.html";
    ASSERT_TRUE(eventuallyServing([&] { return count(program->log(), loaded) >= 1 || !program->running(); }))
        << program->log();
    ASSERT_TRUE(program->running()) << program->log();
    // Another program changes the file: the preview follows.
    writePage("second, a longer title");
    ASSERT_TRUE(eventuallyServing([&] { return count(program->log(), loaded) >= 2 || !program->running(); }))
        << program->log();
    // Whatever the page's script tried has had its turn by now.
    eventuallyServing([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(program->running()) << program->log();
}

TEST_F(AppPreviewEndToEndTest, APDFShowsItsPagesAndReloadsWhenRenamedOver) {
    penvarro::test::writeTextPDF(files / "doc.pdf", {{"one"}, {"two"}, {"three"}});
    auto program = launch(files / "doc.pdf");
    ASSERT_TRUE(program->logs("[PDFView] Showing doc.pdf: 3 pages")) << program->log();
    // Another program saves a new version by renaming it over the old one.
    penvarro::test::writeTextPDF(files / ".doc.pdf.new", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    fs::rename(files / ".doc.pdf.new", files / "doc.pdf");
    ASSERT_TRUE(program->logs("[PDFView] Showing doc.pdf: 5 pages")) << program->log();
    EXPECT_TRUE(program->running());
}

TEST_F(AppPreviewEndToEndTest, ALockedPDFShowsThePasswordMessageAndTheProgramGoesOn) {
    penvarro::test::writeTextPDF(files / "plain.pdf", {{"secret words"}});
    std::ofstream(files / "locked.pdf", std::ios::binary) << penvarro::test::lockedPDFBytes(files / "plain.pdf");
    auto program = launch(files / "locked.pdf");
    ASSERT_TRUE(program->logs("Password-protected PDFs are not supported in this preview.")) << program->log();
    EXPECT_TRUE(program->running()) << program->log();
}

TEST_F(AppPreviewEndToEndTest, AnImageDeclaringTenBillionPixelsIsNeverDecoded) {
    // A PNG header declaring 100,000 × 100,000 pixels and almost nothing after it.
    auto bigEndian = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string ihdr = "IHDR" + bigEndian(100000) + bigEndian(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : ihdr) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    std::ofstream(files / "huge.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + ihdr + bigEndian(~crc);
    auto program = launch(files / "huge.png");
    ASSERT_TRUE(program->logs("Cannot load image")) << program->log();
    EXPECT_TRUE(program->running());
    const long kilobytes = program->residentKilobytes();
    EXPECT_GT(kilobytes, 0);
    EXPECT_LT(kilobytes, 300 * 1024) << "resident memory in kB";
}

} // namespace appPreviewEndToEndTests
