#include "editor/EditorImageResolver.h"
#include "platform/ImagePixels.h"
#include "platform/Log.h"
#include "PictureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "../app/LocalHTTPServer.h"

namespace imageResolverTests {

using penvarro::editor::EditorImageResolver;
using penvarro::editor::ImageLoaderError;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::platform::LogLevel;
using penvarro::test::TempDir;

namespace {

// Real pictures, each of its own size and colour, so a test can tell which one was served.
const std::string kCat = penvarro::test::pictureFile("png", 2, 3, 0xC08040);
const std::string kPhoto = penvarro::test::pictureFile("jpeg", 5, 4, 0x3070B0);
const std::string kSpaced = penvarro::test::pictureFile("gif", 3, 2, 0x20A060);
const std::string kSecret = penvarro::test::pictureFile("png", 1, 1, 0x902030);

// Checks that `served` shows what the picture file `file` shows, as a file the program made of the
// decoder's pixels (a JPEG for a photo, a BMP for another opaque picture, a PNG for one with
// transparency): never the file's own bytes, which the page's own decoder would read.
void expectServed(const penvarro::editor::ImagePayload& served, const std::string& file, const std::string& what) {
    const auto expected = penvarro::test::decodedPicture(file);
    ASSERT_TRUE(expected) << what << ": the fixture is no picture";
    EXPECT_NE(served.data, file) << what << ": the file's own bytes were served";
    EXPECT_TRUE(penvarro::test::madeForThePage(served.data, served.mimeType)) << what << ": " << served.mimeType;
    const auto shown = penvarro::test::decodedPicture(served.data);
    ASSERT_TRUE(shown) << what << ": what was served is no picture";
    EXPECT_EQ(shown->width, expected->width) << what;
    EXPECT_EQ(shown->height, expected->height) << what;
    EXPECT_TRUE(penvarro::test::nearColour(shown->middle, expected->middle))
        << what << std::hex << ": " << shown->middle << " for " << expected->middle;
}

class ImageResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("notes/note.md", "# note");
        dir.write("notes/pics/cat.png", kCat);
        dir.write("notes/Photo.JPG", kPhoto);
        dir.write("notes/with space.gif", kSpaced);
        dir.write("secret/key.png", kSecret);
        std::filesystem::create_directories(dir / "notes/folder.png");
        document = FileURL(dir / "notes/note.md");
    }

    TempDir dir;
    FileURL document;
    EditorImageResolver resolver;
};

} // namespace

TEST_F(ImageResolverTest, ReadsImagesOfTheDocumentsFolder) {
    struct Case {
        std::string path;
        std::string data;
    } cases[] = {
        {"pics/cat.png", kCat},
        {"./pics/cat.png", kCat},
        {"pics/../Photo.JPG", kPhoto},
        {"with space.gif", kSpaced},
        {(dir / "notes/pics/cat.png").string(), kCat},
        {"file://" + (dir / "notes/pics/cat.png").string(), kCat},
    };
    for (const auto& c : cases) {
        auto result = resolver.loadEditorImage(document, c.path);
        ASSERT_TRUE(result.hasValue()) << c.path;
        expectServed(*result, c.data, c.path);
    }
}

// Web images are fetched (from 127.0.0.1 here) and inline data: images decoded, and both pass
// the pixel check a file does: the page never decodes one unchecked.
TEST_F(ImageResolverTest, WebAndInlineImagesPassThePixelCheck) {
    // 1 × 1 on its logical screen, 23000 × 23000 in its only frame.
    const std::string gifBomb = std::string("GIF89a\1\0\1\0\0\0\0", 13) +
                                std::string(",\0\0\0\0\xd8\x59\xd8\x59\0", 10) + std::string("\2\1\x44\0;", 5);
    const auto base64 = [](const std::string& bytes) {
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        std::string out(encoded);
        g_free(encoded);
        return out;
    };
    const std::string svgBomb = "<svg xmlns='http://www.w3.org/2000/svg'><image href='data:image/gif;BASE&#54;4," +
                                base64(gifBomb) + "'/></svg>";
    penvarro::test::LocalHTTPServer server;
    server.respond(404, "", "image/png");
    server.respondAt("/cat.png", 200, kCat);
    server.respondAt("/bomb.gif", 200, gifBomb);
    server.respondAt("/bomb.svg", 200, svgBomb);
    server.respondAt("/moved.png", 302, "", {{"Location", "/bomb.gif"}});
    server.respondAt("/elsewhere.png", 302, "", {{"Location", "file:///etc/passwd"}});
    struct Case {
        std::string path;
        std::optional<std::string> data; // nothing: not found
        std::string logged;
    };
    const std::vector<Case> cases{
        {server.url("/cat.png"), kCat, ""},
        {server.url("/bomb.gif"), std::nullopt, "23000 x 23000 pixels, more than"},
        {server.url("/moved.png"), std::nullopt, "23000 x 23000 pixels, more than"},
        {server.url("/bomb.svg"), std::nullopt, "23000 x 23000 pixels, more than"},
        {server.url("/elsewhere.png"), std::nullopt, "redirected off the web"},
        {server.url("/missing.png"), std::nullopt, "HTTP status 404"},
        {"data:image/png;base64," + base64(kCat), kCat, ""},
        {"DATA:image/gif;BASE64," + base64(gifBomb), std::nullopt, "23000 x 23000 pixels, more than"},
        {"data:image/svg+xml;base64," + base64(svgBomb), std::nullopt, "23000 x 23000 pixels, more than"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        // The fetch blocks its thread; the server answers on this one.
        auto result = std::async(std::launch::async, [&] { return resolver.loadEditorImage(document, c.path); });
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            g_main_context_iteration(nullptr, FALSE);
        const auto loaded = result.get();
        if (c.data) {
            ASSERT_TRUE(loaded.hasValue()) << c.path;
            expectServed(*loaded, *c.data, c.path);
        } else {
            ASSERT_TRUE(loaded.hasError()) << c.path;
            // Refused for its size when it declares too many pixels, else not found.
            const bool tooLarge = c.logged.find("pixels, more than") != std::string::npos;
            EXPECT_EQ(loaded.error(), tooLarge ? ImageLoaderError::tooLarge : ImageLoaderError::notFound) << c.path;
            EXPECT_TRUE(capture.contains(LogLevel::Error, c.logged)) << c.path;
        }
    }
}

// Every picture reaches the page as a file made of what the capped decoder made of it, in each
// format a note holds (a photo as a JPEG again); a GIF whose frame no reading of its blocks finds, which the page's own
// decoder would allocate 2 GB for, reaches it not at all.
TEST_F(ImageResolverTest, PicturesReachThePageOnlyAsTheDecodersPixels) {
    using penvarro::test::pictureFile;
    const std::string hidden = penvarro::test::gifWithHiddenFrame(23000);
    ASSERT_TRUE(penvarro::platform::ImagePixels::decodable(hidden)) << "the scan alone no longer lets it through";
    const struct {
        std::string name;
        std::string bytes;
        std::string served; // the type the page is given
    } pictures[] = {
        {"shot.png", pictureFile("png", 40, 30, 0xE0157A), "image/bmp"},
        {"photo.jpg", pictureFile("jpeg", 64, 48, 0x15A0E0), "image/jpeg"},
        {"moving.gif", pictureFile("gif", 33, 17, 0x7030C0), "image/bmp"},
        // Four bytes after its end: without them, what the program makes of it is this very file.
        {"old.bmp", pictureFile("bmp", 20, 10, 0x2FD02F) + std::string(4, '\0'), "image/bmp"},
        {"named-wrongly.gif", pictureFile("png", 7, 9, 0x804020), "image/bmp"},
        {"glass.png", pictureFile("png", 12, 8, 0x336699, 0x80), "image/png"},
    };
    for (const auto& picture : pictures) {
        dir.write("notes/" + picture.name, picture.bytes);
        auto result = resolver.loadEditorImage(document, picture.name);
        ASSERT_TRUE(result.hasValue()) << picture.name;
        expectServed(*result, picture.bytes, picture.name);
        EXPECT_EQ(result->mimeType, picture.served) << picture.name;
    }
    dir.write("notes/hidden.gif", hidden);
    LogCapture capture;
    auto result = resolver.loadEditorImage(document, "hidden.gif");
    ASSERT_TRUE(result.hasError()) << "served " << result->data.size() << " bytes";
    EXPECT_EQ(result.error(), ImageLoaderError::notFound);
    EXPECT_TRUE(capture.contains(LogLevel::Error, "hidden.gif: ")) << "no reason logged";
}

// A page is given no picture larger than the largest screen shows it: a larger one comes scaled
// down to fit, keeping its shape (a drawing too); a smaller one as it is.
TEST_F(ImageResolverTest, APageIsGivenNoPictureLargerThanTheScreen) {
    using penvarro::editor::pagePictureBox;
    using penvarro::editor::setPagePictureBox;
    const auto before = pagePictureBox();
    setPagePictureBox({64, 48});
    dir.write("notes/wide.png", penvarro::test::pictureFile("png", 200, 100, 0x2060A0));
    dir.write("notes/small.png", penvarro::test::pictureFile("png", 20, 10, 0x2060A0));
    dir.write("notes/tall.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='400'><rect width='100' "
                                "height='400' fill='#2060a0'/></svg>");
    dir.write("notes/icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='8'><rect width='16' "
                                "height='8' fill='#2060a0'/></svg>");
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {{"wide.png", 64, 32}, {"small.png", 20, 10}, {"tall.svg", 12, 48}, {"icon.svg", 16, 8}};
    for (const auto& c : cases) {
        auto result = resolver.loadEditorImage(document, c.name);
        ASSERT_TRUE(result.hasValue()) << c.name;
        const auto shown = penvarro::test::decodedPicture(result->data);
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->width, c.width) << c.name;
        EXPECT_EQ(shown->height, c.height) << c.name;
        EXPECT_EQ(result->pixelBytes, std::uint64_t(c.width) * std::uint64_t(c.height) * 4) << c.name;
    }
    setPagePictureBox(before);
}

// WebP (still or animated) and AVIF pictures reach the page only as the decoder's pixels, as every
// other format does (an animation as its first frame); one the decoder cannot read is not shown
// at all, never as its own bytes; one that declares too many pixels is refused for its size.
TEST_F(ImageResolverTest, WebPAndAVIFPicturesReachThePageOnlyAsTheDecodersPixels) {
    const std::string webp = penvarro::test::webpOfOneColour(40, 30, 0xFF3070A0);
    const std::string moving = penvarro::test::animatedWebP(64, 48, 3);
    const std::string avif = penvarro::test::pictureFile("avif", 24, 16, 0x20A060);
    for (const auto& [name, bytes] :
         {std::pair{"flat.webp", webp}, std::pair{"moving.webp", moving}, std::pair{"photo.avif", avif}}) {
        dir.write(std::string("notes/") + name, bytes);
        auto result = resolver.loadEditorImage(document, name);
        ASSERT_TRUE(result.hasValue()) << name << " is not shown";
        expectServed(*result, bytes, name);
        EXPECT_EQ(result->mimeType, "image/bmp") << name;
    }
    // The stream's first code says two symbols where it has one: no decoder reads it.
    std::string broken = webp;
    broken[25] = static_cast<char>(broken[25] ^ 0x10);
    dir.write("notes/broken.webp", broken);
    LogCapture capture;
    auto result = resolver.loadEditorImage(document, "broken.webp");
    ASSERT_TRUE(result.hasError()) << "served " << result->mimeType;
    EXPECT_EQ(result.error(), ImageLoaderError::notFound);
    EXPECT_TRUE(capture.contains(LogLevel::Error, "broken.webp: ")) << "no reason logged";
    // One declaring 16384 × 16384 is refused before any of this.
    dir.write("notes/huge.webp", penvarro::test::webpOfOneColour(16384, 16384, 0xFF3070A0));
    result = resolver.loadEditorImage(document, "huge.webp");
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(result.error(), ImageLoaderError::tooLarge);
}

TEST_F(ImageResolverTest, PathsOutsideTheAllowedFolderAreRefused) {
    std::filesystem::create_symlink(dir / "secret/key.png", dir / "notes/link.png");
    std::filesystem::create_symlink(dir / "secret", dir / "notes/linkdir");
    for (std::string path :
         {std::string("../secret/key.png"), (dir / "secret/key.png").string(), std::string("link.png"),
          std::string("linkdir/key.png"), std::string("/etc/passwd"), std::string("../secret/missing.png")}) {
        LogCapture capture;
        auto result = resolver.loadEditorImage(document, path);
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error(), ImageLoaderError::noPermission) << path;
        EXPECT_TRUE(capture.contains("image outside boundary: target=")) << path;
    }
}

TEST_F(ImageResolverTest, ALinkedFolderThatStaysInsideIsFine) {
    // The document reached through a linked folder: both sides are compared resolved.
    std::filesystem::create_directory_symlink(dir / "notes", dir / "alias");
    auto result = resolver.loadEditorImage(FileURL(dir / "alias/note.md"), "pics/cat.png");
    ASSERT_TRUE(result.hasValue());
    expectServed(*result, kCat, "pics/cat.png");
}

TEST_F(ImageResolverTest, MissingFoldersAndSpecialFilesAreNotFound) {
    mkfifo((dir / "notes/pipe.png").c_str(), 0600);
    for (const char* path : {"missing.png", "folder.png", "pipe.png", "", "file://remotehost/x.png"}) {
        LogCapture capture;
        auto result = resolver.loadEditorImage(document, path);
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error(), ImageLoaderError::notFound) << path;
        EXPECT_TRUE(capture.contains(LogLevel::Error, "image read failed: ")) << path;
    }
}

TEST_F(ImageResolverTest, ABoundaryAboveTheDocumentsFolderWidensWhatMayBeRead) {
    const penvarro::platform::Logger log{"com.penvarro.app", "ImageResolverTests"};
    const FileURL boundary(dir.path());
    auto result = penvarro::editor::readImageInside(FileURL(dir / "notes/../secret/key.png"), boundary, log);
    ASSERT_TRUE(result.hasValue());
    expectServed(*result, kSecret, "key.png");
    auto outside = penvarro::editor::readImageInside(FileURL(dir / "notes/../../x.png"), boundary, log);
    ASSERT_TRUE(outside.hasError());
    EXPECT_EQ(outside.error(), ImageLoaderError::noPermission);
}

TEST_F(ImageResolverTest, TheResolverCallbackIsACopyOfTheRules) {
    auto callback = resolver.resolver();
    auto result = callback(document, "pics/cat.png");
    ASSERT_TRUE(result.hasValue());
    expectServed(*result, kCat, "pics/cat.png");
}

namespace {

// The process's peak resident memory so far, in bytes (VmHWM).
std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

} // namespace

TEST_F(ImageResolverTest, ImagesOverTheLimitAreRefusedBeforeReading) {
    // A 2 GiB sparse "image": refused with one log line, memory stays flat.
    const auto big = dir / "notes/big.png";
    ASSERT_EQ(::truncate(dir.write("notes/big.png", "").c_str(), off_t{2} << 30), 0);
    // Exactly at the limit is still an image.
    const std::string edgePNG = penvarro::test::paddedPNG(kCat, EditorImageResolver::maximumImageSize);
    dir.write("notes/edge.png", edgePNG);
    const auto before = peakResidentBytes();
    LogCapture capture;
    auto result = resolver.loadEditorImage(document, "big.png");
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(result.error(), ImageLoaderError::notFound);
    EXPECT_EQ(capture.lines("ImageLoader").size(), 1u);
    EXPECT_TRUE(capture.contains(LogLevel::Error, "big.png: larger than 64 MiB"));
    EXPECT_LT(peakResidentBytes() - before, std::uint64_t{16} << 20);

    auto edge = resolver.loadEditorImage(document, "edge.png");
    ASSERT_TRUE(edge.hasValue());
    expectServed(*edge, edgePNG, "edge.png");
}

// Pixels, not bytes: a small file declaring a huge image never reaches the page, nor does one
// whose size cannot be read.
TEST_F(ImageResolverTest, ImagesDeclaringTooManyPixelsAreRefused) {
    const std::string bomb = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x59\xd8\0\0\x59\xd8\x08\0\0\0\0", 29);
    dir.write("notes/bomb.png", bomb);
    dir.write("notes/opaque.png", "not an image at all");
    LogCapture capture;
    for (const auto& [path, error] :
         {std::pair{"bomb.png", ImageLoaderError::tooLarge}, std::pair{"opaque.png", ImageLoaderError::notFound}}) {
        auto result = resolver.loadEditorImage(document, path);
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error(), error) << path;
    }
    EXPECT_TRUE(capture.contains(LogLevel::Error, "bomb.png: 23000 x 23000 pixels, more than 100000000 are decoded"));
    EXPECT_TRUE(capture.contains(LogLevel::Error, "opaque.png: not an image whose size can be read"));
}

} // namespace imageResolverTests
