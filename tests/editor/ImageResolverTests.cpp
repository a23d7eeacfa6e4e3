#include "editor/EditorImageResolver.h"
#include "platform/Log.h"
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

// Image headers the resolver can read the size of (the page gets nothing it cannot measure).
const std::string kCat = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\2\0\0\0\2\x08\2\0\0\0", 29) + "cat";
const std::string kPhoto = std::string("\xFF\xD8\xFF\xC0\0\x11\x08\0\2\0\3\3\1\x22\0", 15) + "photo";
const std::string kSpaced = std::string("GIF89a\2\0\2\0\0\0", 12);
const std::string kSecret = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\1\0\0\0\1\x08\2\0\0\0", 29) + "secret";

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
        std::string mime;
    } cases[] = {
        {"pics/cat.png", kCat, "image/png"},
        {"./pics/cat.png", kCat, "image/png"},
        {"pics/../Photo.JPG", kPhoto, "image/jpeg"},
        {"with space.gif", kSpaced, "image/gif"},
        {(dir / "notes/pics/cat.png").string(), kCat, "image/png"},
        {"file://" + (dir / "notes/pics/cat.png").string(), kCat, "image/png"},
    };
    for (const auto& c : cases) {
        auto result = resolver.loadEditorImage(document, c.path);
        ASSERT_TRUE(result.hasValue()) << c.path;
        EXPECT_EQ(result->data, c.data) << c.path;
        EXPECT_EQ(result->mimeType, c.mime) << c.path;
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
            EXPECT_EQ(loaded->data, *c.data) << c.path;
            EXPECT_EQ(loaded->mimeType, "image/png") << c.path;
        } else {
            ASSERT_TRUE(loaded.hasError()) << c.path;
            EXPECT_EQ(loaded.error(), ImageLoaderError::notFound) << c.path;
            EXPECT_TRUE(capture.contains(LogLevel::Error, c.logged)) << c.path;
        }
    }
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
    EXPECT_EQ(result->data, kCat);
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
    EXPECT_EQ(result->data, kSecret);
    auto outside = penvarro::editor::readImageInside(FileURL(dir / "notes/../../x.png"), boundary, log);
    ASSERT_TRUE(outside.hasError());
    EXPECT_EQ(outside.error(), ImageLoaderError::noPermission);
}

TEST_F(ImageResolverTest, TheResolverCallbackIsACopyOfTheRules) {
    auto callback = resolver.resolver();
    auto result = callback(document, "pics/cat.png");
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result->data, kCat);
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
    ASSERT_EQ(::truncate(dir.write("notes/edge.png", kCat).c_str(),
                         static_cast<off_t>(EditorImageResolver::maximumImageSize)),
              0);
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
    EXPECT_EQ(edge->data.size(), EditorImageResolver::maximumImageSize);
}

// Pixels, not bytes: a small file declaring a huge image never reaches the page, nor does one
// whose size cannot be read.
TEST_F(ImageResolverTest, ImagesDeclaringTooManyPixelsAreRefused) {
    const std::string bomb = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x59\xd8\0\0\x59\xd8\x08\0\0\0\0", 29);
    dir.write("notes/bomb.png", bomb);
    dir.write("notes/opaque.png", "not an image at all");
    LogCapture capture;
    for (const char* path : {"bomb.png", "opaque.png"}) {
        auto result = resolver.loadEditorImage(document, path);
        ASSERT_TRUE(result.hasError()) << path;
        EXPECT_EQ(result.error(), ImageLoaderError::notFound) << path;
    }
    EXPECT_TRUE(capture.contains(LogLevel::Error, "bomb.png: 23000 x 23000 pixels, more than 100000000 are decoded"));
    EXPECT_TRUE(capture.contains(LogLevel::Error, "opaque.png: not an image whose size can be read"));
}

} // namespace imageResolverTests
