/*
 * Checks how an image reference in a Markdown document becomes a file path, and which of those
 * files the editor may show. The plain tests cover path resolution and the choice of pinned folder
 * without loading an image. The fixture builds a scratch tree with one document, real PNGs and
 * links leading outside, then loads references against a boundary: the pin holding the document
 * or, without one, the document's own folder. Results are judged by decoded pixels, by error kind
 * and by captured log lines, since a refusal and a missing file must stay distinguishable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "../app/LocalHTTPServer.h"

#include "editing/ImageResolver.h"
#include "platform/Log.h"
#include "../editor/PictureFixtures.h"
#include "TestSupport.h"

namespace imageResolverTests {

using namespace penvarro;
using editing::loadEditorImage;
using editing::resolveImageReference;
using editor::ImageLoaderError;
using platform::FileURL;
using platform::LogCapture;
using platform::LogLevel;

// Resolution works on the text alone, and none of these paths has to exist. The reference is
// trimmed, percent-decoded and joined to the document's folder unless it is absolute, and dot
// segments are folded: "../shared/x.png" from /p/sub gives /p/shared/x.png. Decoding comes before
// the absolute check, so "%2Fetc%2Fpasswd" is an absolute path.
TEST(ImageResolve, ReferenceTable) {
    const FileURL doc("/notes/doc.md");
    const FileURL pinned("/p/sub/doc.md");
    struct Case {
        std::string reference;
        FileURL document;
        std::optional<std::string> expected;
    };
    // A malformed escape leaves the text as written, while a NUL, raw or encoded, yields no path
    // at all. The raw NUL case passes its length of 7 because a plain literal would end after "a".
    const std::vector<Case> table = {
        {"images/a%20b.png", doc, "/notes/images/a b.png"},
        {"../shared/x.png", pinned, "/p/shared/x.png"},
        {" \timg.png\t ", doc, "/notes/img.png"},
        {"./pics/../img.png", doc, "/notes/img.png"},
        {"/abs/pic.png", doc, "/abs/pic.png"},
        {"%2Fetc%2Fpasswd", doc, "/etc/passwd"},
        {"a%zzb.png", doc, "/notes/a%zzb.png"},
        {"FILE:///x/y%20z.png", doc, "/x/y z.png"},
        {"file:///x/y.png", doc, "/x/y.png"},
        {"file://localhost/x/y.png", doc, "/x/y.png"},
        {"file://LocalHost/x/y.png", doc, "/x/y.png"},
        {"file://evil.example/x/y.png", doc, std::nullopt},
        {"file://evil.example", doc, std::nullopt},
        // A file URL that does not parse is read as a path below the document's folder.
        {"file:///a%zz.png", doc, "/notes/file:/a%zz.png"},
        {"", doc, std::nullopt},
        {"   \t", doc, std::nullopt},
        {"a%00b.png", doc, std::nullopt},
        {std::string("a\0b.png", 7), doc, std::nullopt},
        {"file:///a%00b.png", doc, std::nullopt},
    };
    for (const auto& c : table) {
        auto found = resolveImageReference(c.reference, c.document);
        if (!c.expected) {
            EXPECT_EQ(found, std::nullopt) << "[" << c.reference << "]";
        } else {
            ASSERT_TRUE(found.has_value()) << "[" << c.reference << "]";
            EXPECT_EQ(found->path(), *c.expected) << "[" << c.reference << "]";
        }
    }
}

namespace {

// A real PNG told apart by `tag`: its width is the tag's length, its colour the tag's first letters.
std::string png(const std::string& tag) {
    // The index wraps so that a tag shorter than three letters still fills all three colour bytes;
    // an empty tag would divide by zero. "SHARED" gives a 6 by 2 picture of colour 0x534841, and
    // "SECRET" has the same size but another colour.
    const auto letter = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(tag[i % tag.size()])); };
    return test::pictureFile("png", int(tag.size()), 2, (letter(0) << 16) | (letter(1) << 8) | letter(2));
}

// Whether `served` shows the picture `file` as a file made of the decoder's pixels (never the
// file's own bytes, which the page's own decoder would read).
bool shows(const editor::ImagePayload& served, const std::string& file) {
    const auto expected = test::decodedPicture(file);
    const auto shown = test::decodedPicture(served.data);
    return expected && shown && served.data != file && test::madeForThePage(served.data, served.mimeType) &&
           shown->width == expected->width && shown->height == expected->height && shown->middle == expected->middle;
}

} // namespace

namespace {

class EditorImageServing : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("p/sub/doc.md", "# doc");
        dir.write("p/shared/x.png", png("SHARED"));
        dir.write("p/sub/images/a b.png", png("SPACED"));
        dir.write("p/sub/local.png", png("LOCAL"));
        dir.write("outside/secret.png", png("SECRET"));
        dir.write("Pictures/cat.png", png("CAT"));
        // Both links have names inside the boundary and targets outside it, so a check on the
        // path's text alone would let them through.
        std::filesystem::create_symlink(dir / "outside/secret.png", dir / "p/sub/link.png");
        std::filesystem::create_symlink(dir / "outside", dir / "p/linkdir");
        doc = FileURL(dir / "p/sub/doc.md");
        // Only the middle entry contains the document. The others are a folder elsewhere and one
        // below the document's own, so the right pin must be found by containment and not by
        // position.
        pins = {(dir / "elsewhere").string(), (dir / "p").string(), (dir / "p/sub/deeper").string()};
    }

    test::TempDir dir;
    FileURL doc;
    editing::PinnedFolders pins;
};

} // namespace

// The same reference can change its outcome with the pins: "../shared/x.png" is served when p is
// pinned and refused when the boundary shrinks to p/sub. An existing file outside gives
// noPermission, whereas blank, missing, undecodable or folder references give notFound.
TEST_F(EditorImageServing, ServesInsideThePinThatHoldsTheDocument) {
    struct Case {
        std::string path;
        bool pinned;
        std::optional<std::string> data; // nullopt: refused
        ImageLoaderError error = ImageLoaderError::noPermission;
    };
    const std::string shared = (dir / "p/shared/x.png").string();
    const std::vector<Case> table = {
        {"../shared/x.png", true, png("SHARED")},
        {"../shared/x.png", false, std::nullopt},
        {"images/a%20b.png", false, png("SPACED")},
        {"local.png", false, png("LOCAL")},
        {"FILE://" + shared, true, png("SHARED")},
        {"file://localhost" + shared, true, png("SHARED")},
        {"file://elsewhere" + shared, true, std::nullopt, ImageLoaderError::notFound},
        {(dir / "Pictures/cat.png").string(), true, std::nullopt},
        {"../../outside/secret.png", true, std::nullopt},
        {"link.png", true, std::nullopt},
        {"../linkdir/secret.png", true, std::nullopt},
        {"  ", true, std::nullopt, ImageLoaderError::notFound},
        {"missing.png", true, std::nullopt, ImageLoaderError::notFound},
        {"images", true, std::nullopt, ImageLoaderError::notFound},
        {"a%00.png", true, std::nullopt, ImageLoaderError::notFound},
    };
    for (const auto& c : table) {
        auto result = loadEditorImage(doc, c.path, c.pinned ? pins : editing::PinnedFolders{});
        if (c.data) {
            ASSERT_TRUE(result.hasValue()) << c.path;
            EXPECT_TRUE(shows(*result, *c.data)) << c.path;
        } else {
            ASSERT_TRUE(result.hasError()) << c.path;
            EXPECT_EQ(result.error(), c.error) << c.path;
        }
    }
}

TEST_F(EditorImageServing, LogLines) {
    {
        // Web images are fetched (here from 127.0.0.1, which has none) and checked as files are.
        LogCapture capture;
        penvarro::test::LocalHTTPServer server;
        server.respond(404, "", "image/png");
        std::string upper = server.url("/a.png");
        upper.replace(0, 4, "HTTP");
        for (const std::string& web : {server.url("/a.png"), upper}) {
            // The load blocks its own thread while this one keeps turning the default GLib main
            // context, so that work queued there can go on. Waiting directly on the future would
            // leave that context idle.
            auto loading = std::async(std::launch::async, [&] { return loadEditorImage(doc, web, pins); });
            while (loading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                g_main_context_iteration(nullptr, FALSE);
            auto result = loading.get();
            ASSERT_TRUE(result.hasError());
            EXPECT_EQ(result.error(), ImageLoaderError::notFound);
            EXPECT_TRUE(capture.contains("image read failed: " + web + ": HTTP status 404")) << web;
        }
        // One request for each spelling of the scheme shows that the upper-case form is also
        // treated as a web address and not as a relative path.
        EXPECT_EQ(server.requests().size(), 2u);
    }
    {
        LogCapture capture;
        (void)loadEditorImage(doc, (dir / "Pictures/cat.png").string(), pins);
        auto lines = capture.lines("ImageResolver");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].subsystem, "com.penvarro.app");
        EXPECT_EQ(lines[0].level, LogLevel::Default);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].message.rfind("image outside boundary: target=", 0), 0u) << lines[0].message;
    }
    {
        LogCapture capture;
        (void)loadEditorImage(doc, "missing.png", pins);
        auto lines = capture.lines("ImageResolver");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Default);
        EXPECT_EQ(lines[0].message.rfind("image read failed: ", 0), 0u) << lines[0].message;
    }
    {
        LogCapture capture;
        (void)loadEditorImage(doc, "  ", pins);
        // A blank reference fails as notFound too, but without the log line that a missing file
        // gets.
        EXPECT_TRUE(capture.lines("ImageResolver").empty());
    }
}

TEST_F(EditorImageServing, FolderSwappedForALinkNeverLeadsOut) {
    // Another thread keeps swapping a folder inside the boundary for a link to one outside;
    // whatever the timing, the outside file is never served.
    dir.write("outside/same.png", png("SECRET"));
    // Without pins the boundary is p/sub, so swap-real lies inside it and the outside folder does
    // not. Both hold a same.png, so a load that lost the race would succeed with the wrong picture
    // instead of failing.
    dir.write("p/sub/swap-real/same.png", png("INSIDE"));
    const auto swap = dir / "p/sub/swap";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The error code overloads keep a failed step from throwing, which would end the process
        // from this thread.
        std::error_code ec;
        while (!stop.load()) {
            std::filesystem::remove(swap, ec);
            std::filesystem::create_directory_symlink(dir / "p/sub/swap-real", swap, ec);
            std::filesystem::remove(swap, ec);
            std::filesystem::create_directory_symlink(dir / "outside", swap, ec);
        }
    });
    int served = 0;
    for (int i = 0; i < 3000; ++i) {
        auto result = loadEditorImage(doc, "swap/same.png", {});
        if (result.hasValue()) {
            ++served;
            // A non-fatal check is needed here: returning early would destroy a thread that is
            // still joinable, and that terminates the program.
            EXPECT_TRUE(shows(*result, png("INSIDE")));
        }
    }
    stop = true;
    swapper.join();
    // The count depends on timing and may be zero, so it is recorded and not asserted.
    RecordProperty("served", served);
}

TEST_F(EditorImageServing, ResolverFollowsPinSnapshotSwaps) {
    auto snapshot = std::make_shared<editing::PinnedFoldersSnapshot>();
    auto resolver = editing::makeEditorImageResolver(snapshot);
    // The snapshot starts empty, so the boundary is p/sub and the shared picture lies outside it.
    auto before = resolver(doc, "../shared/x.png");
    ASSERT_TRUE(before.hasError());
    EXPECT_EQ(before.error(), ImageLoaderError::noPermission);

    editor::EditorImageLoader loader;
    loader.setCurrentDocumentURL(doc);
    loader.setResolver(resolver);
    editing::updatePinnedFolders(*snapshot, {(dir / "p").string()}, loader);
    // The same resolver object now gives another answer, so it reads the snapshot at each call and
    // keeps no copy of the pins from its creation.
    auto after = resolver(doc, "../shared/x.png");
    ASSERT_TRUE(after.hasValue());
    EXPECT_TRUE(shows(*after, png("SHARED")));

    // Served through the loader: cached; a narrowed boundary empties the cache.
    bool answered = false;
    loader.start("image-loader://img?path=..%2Fshared%2Fx.png", [&](editor::SchemeResponse) { answered = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return answered; }));
    // The callback only tells that some response came; the cache entry is what shows that the
    // picture was loaded.
    EXPECT_EQ(loader.cachedCount(), 1u);
    editing::updatePinnedFolders(*snapshot, {}, loader);
    EXPECT_EQ(loader.cachedCount(), 0u);
    auto narrowed = resolver(doc, "../shared/x.png");
    ASSERT_TRUE(narrowed.hasError());
    EXPECT_EQ(narrowed.error(), ImageLoaderError::noPermission);
}

TEST(PinnedFolders, LongestContainingPinWins) {
    test::TempDir dir;
    dir.write("a/b/c/doc.md", "");
    dir.write("ab/doc.md", "");
    std::filesystem::create_directory_symlink(dir / "a", dir / "alias");
    const editing::PinnedFolders pins = {(dir / "a").string(), (dir / "a/b").string(), (dir / "alias").string(),
                                         "relative"};
    // Both a and a/b contain the document, and the deeper one wins although it is listed second.
    EXPECT_EQ(editing::findPinnedFolderContaining(FileURL(dir / "a/b/c/doc.md"), pins), FileURL(dir / "a/b"));
    // A shared prefix is no containment.
    EXPECT_EQ(editing::findPinnedFolderContaining(FileURL(dir / "ab/doc.md"), pins), std::nullopt);
    // Links resolved on both sides: the first of equal length stays.
    EXPECT_EQ(editing::findPinnedFolderContaining(FileURL(dir / "alias/doc.md"), pins), FileURL(dir / "a"));
    EXPECT_EQ(editing::findPinnedFolderContaining(FileURL("/etc/hosts"), {"/"}), FileURL(std::filesystem::path("/")));
}

TEST_F(EditorImageServing, ImagesOverTheSizeLimitAreRefusedUnread) {
    // A sparse file: huge by its size, nothing on disk.
    const auto huge = dir / "p/sub/huge.png";
    std::filesystem::create_directories(huge.parent_path());
    { std::ofstream(huge) << ""; }
    // Sets the length to 2^34 bytes, 16 GiB, without writing data, so reading before checking the
    // size would be very costly.
    std::filesystem::resize_file(huge, 1ull << 34);
    LogCapture capture;
    auto result = loadEditorImage(doc, "huge.png", pins);
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(result.error(), ImageLoaderError::notFound);
    EXPECT_TRUE(capture.contains("image read failed: "));
    EXPECT_TRUE(capture.contains("larger than"));
}

} // namespace imageResolverTests
