#include "editor/EditorImageLoader.h"
#include "platform/Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace imageLoaderTests {

using penvarro::editor::EditorImageLoader;
using penvarro::editor::ImageLoaderError;
using penvarro::editor::ImageLoadResult;
using penvarro::editor::ImagePayload;
using penvarro::editor::SchemeResponse;
using penvarro::editor::URLError;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {

// A resolver whose calls can be counted and held back until released.
class FakeResolver {
public:
    struct Call {
        std::string document;
        std::string path;
    };

    EditorImageLoader::Resolver resolver() {
        return [this](const FileURL& doc, const std::string& path) -> ImageLoadResult {
            std::unique_lock lock(mutex_);
            calls_.push_back({doc.path(), path});
            condition_.wait(lock, [&] { return !held_; });
            if (throws_) throw std::runtime_error("boom");
            if (error_) return penvarro::platform::failure(*error_);
            return ImagePayload{"bytes of " + path + " for " + doc.path(), "image/png"};
        };
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        condition_.notify_all();
    }
    void failWith(std::optional<ImageLoaderError> error) {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    void throwNext() {
        std::lock_guard lock(mutex_);
        throws_ = true;
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t callCount() { return calls().size(); }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<Call> calls_;
    bool held_ = false;
    bool throws_ = false;
    std::optional<ImageLoaderError> error_;
};

// Collects the answers of requests.
struct Answers {
    std::vector<SchemeResponse> list;
    EditorImageLoader::Answer collect() {
        return [this](SchemeResponse r) { list.push_back(std::move(r)); };
    }
    bool waitFor(size_t n) {
        return runMainLoopUntil([&] { return list.size() >= n; }, std::chrono::seconds(5));
    }
};

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
        loader.setResolver(fake.resolver());
    }
    void TearDown() override { fake.release(); }

    FakeResolver fake;
    EditorImageLoader loader;
    Answers answers;
};

} // namespace

TEST(ImageLoaderSetup, WithoutDocumentOrResolverRequestsFailWithoutCallingAnything) {
    FakeResolver fake;
    Answers answers;
    {
        EditorImageLoader loader;
        loader.start("image-loader://img/?path=a.png", answers.collect());
        loader.setResolver(fake.resolver());
        loader.start("image-loader://img/?path=a.png", answers.collect());
        loader.setResolver(nullptr);
        loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
        loader.start("image-loader://img/?path=a.png", answers.collect());
    }
    ASSERT_EQ(answers.list.size(), 3u) << "answered inside start";
    for (const auto& r : answers.list) EXPECT_EQ(r.error, URLError::fileDoesNotExist);
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(ImageLoaderTest, RequestsWithoutAPathValueAreBadURLs) {
    for (const char* url : {"image-loader://img/", "image-loader://img/?path", "image-loader://img/?file=a.png",
                            "image-loader://img/a.png", ""}) {
        Answers a;
        loader.start(url, a.collect());
        ASSERT_EQ(a.list.size(), 1u) << url;
        EXPECT_EQ(a.list[0].error, URLError::badURL) << url;
    }
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(ImageLoaderTest, LoadsInTheBackgroundThenAnswersFromTheCache) {
    loader.start("image-loader://img/?x=1&path=pics/a%20b.png&path=second.png", answers.collect());
    EXPECT_TRUE(answers.list.empty()) << "a miss is answered later";
    ASSERT_TRUE(answers.waitFor(1));
    const SchemeResponse r = answers.list[0];
    ASSERT_FALSE(r.failed());
    EXPECT_FALSE(r.isHTTP);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.mimeType, "image/png");
    EXPECT_EQ(r.bodyText(), "bytes of pics/a b.png for /docs/note.md");
    ASSERT_EQ(fake.callCount(), 1u);
    EXPECT_EQ(fake.calls()[0].path, "pics/a b.png") << "the first path item counts";

    loader.start("image-loader://img/?x=1&path=pics/a%20b.png&path=second.png", answers.collect());
    ASSERT_EQ(answers.list.size(), 2u) << "a hit is answered inside start";
    EXPECT_EQ(answers.list[1].bodyText(), r.bodyText());
    EXPECT_EQ(fake.callCount(), 1u);

    // Another query text is another entry.
    loader.start("image-loader://img/?path=pics/a%20b.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_EQ(fake.callCount(), 2u);
    EXPECT_EQ(loader.cachedCount(), 2u);

    loader.clearCache();
    EXPECT_EQ(loader.cachedCount(), 0u);
    loader.start("image-loader://img/?path=pics/a%20b.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(4));
    EXPECT_EQ(fake.callCount(), 3u);
    EXPECT_EQ(loader.inFlightCount(), 0u);
}

TEST_F(ImageLoaderTest, ResolverErrorsMapToURLErrorsAreLoggedAndNotCached) {
    struct Case {
        ImageLoaderError error;
        URLError code;
        const char* log;
    } cases[] = {
        {ImageLoaderError::notFound, URLError::fileDoesNotExist, "image load failed for path a.png: notFound"},
        {ImageLoaderError::noPermission, URLError::noPermissionsToReadFile,
         "image load failed for path a.png: noPermission"},
        {ImageLoaderError::ioFailure, URLError::cannotOpenFile, "image load failed for path a.png: ioFailure"},
    };
    size_t calls = 0;
    for (const auto& c : cases) {
        fake.failWith(c.error);
        LogCapture capture;
        Answers a;
        loader.start("image-loader://img/?path=a.png", a.collect());
        ASSERT_TRUE(a.waitFor(1));
        EXPECT_EQ(a.list[0].error, c.code);
        EXPECT_TRUE(capture.contains(penvarro::platform::LogLevel::Default, c.log));
        EXPECT_EQ(fake.callCount(), ++calls) << "failures are not cached";
        EXPECT_EQ(loader.cachedCount(), 0u);
    }
}

TEST_F(ImageLoaderTest, AThrowingResolverIsAnIOFailure) {
    fake.throwNext();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.list[0].error, URLError::cannotOpenFile);
}

TEST_F(ImageLoaderTest, ACancelledLoadIsAnsweredCancelledOnceAndNotCached) {
    fake.hold();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 1; }));
    EXPECT_EQ(loader.inFlightCount(), 1u);
    loader.cancelAllLoads();
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    EXPECT_EQ(loader.inFlightCount(), 0u);
    fake.release();
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 1u) << "the resolver's late result is dropped";
    EXPECT_EQ(loader.cachedCount(), 0u);
    loader.cancelAllLoads(); // cancelling again does nothing
    EXPECT_EQ(answers.list.size(), 1u);
}

TEST_F(ImageLoaderTest, ALoadOvertakenByClearCacheOrADocumentSwitchIsNeitherCachedNorShown) {
    for (int variant = 0; variant < 2; ++variant) {
        Answers a;
        fake.hold();
        loader.start("image-loader://img/?path=a.png", a.collect());
        ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == static_cast<size_t>(variant + 1); }));
        if (variant == 0) {
            loader.clearCache();
        } else {
            loader.clearCache();
            loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/other.md")));
        }
        fake.release();
        ASSERT_TRUE(a.waitFor(1));
        EXPECT_EQ(a.list[0].error, URLError::cancelled) << variant;
        EXPECT_EQ(loader.cachedCount(), 0u) << variant;
    }
    // The next request for the new document goes to the resolver and is served.
    loader.start("image-loader://img/?path=a.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.list[0].bodyText(), "bytes of a.png for /docs/other.md");
}

TEST_F(ImageLoaderTest, ADocumentSwitchAloneAlsoDropsRunningLoads) {
    fake.hold();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 1; }));
    loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/other.md")));
    fake.release();
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    EXPECT_EQ(loader.cachedCount(), 0u);
}

TEST_F(ImageLoaderTest, CancelAllLoadsAnswersEveryRunningLoad) {
    fake.hold();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    loader.start("image-loader://img/?path=a.png", answers.collect());
    loader.start("image-loader://img/?path=b.png", answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 3; }))
        << "simultaneous requests each call the resolver";
    loader.cancelAllLoads();
    ASSERT_EQ(answers.list.size(), 3u);
    for (const auto& r : answers.list) EXPECT_EQ(r.error, URLError::cancelled);
    fake.release();
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 3u);
}

TEST(ImageLoaderLifetime, DestroyingTheLoaderCancelsItsLoads) {
    FakeResolver fake;
    Answers answers;
    fake.hold();
    {
        EditorImageLoader loader;
        loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
        loader.setResolver(fake.resolver());
        loader.start("image-loader://img/?path=a.png", answers.collect());
        ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 1; }));
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    fake.release();
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 1u);
}

TEST(ImageLoaderCache, KeepsAtMostAHundredEntriesAndSixtyFourMebibytes) {
    std::atomic<size_t> imageSize{10};
    EditorImageLoader loader;
    loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
    loader.setResolver([&](const FileURL&, const std::string&) -> ImageLoadResult {
        return ImagePayload{std::string(imageSize.load(), 'x'), "image/png"};
    });
    Answers answers;
    for (int i = 0; i < 101; ++i) {
        loader.start("image-loader://img/?path=" + std::to_string(i), answers.collect());
        ASSERT_TRUE(answers.waitFor(static_cast<size_t>(i + 1)));
    }
    EXPECT_EQ(loader.cachedCount(), 100u);
    loader.clearCache();
    imageSize = 40 * 1024 * 1024;
    for (int i = 0; i < 2; ++i) {
        loader.start("image-loader://img/?path=big" + std::to_string(i), answers.collect());
        ASSERT_TRUE(answers.waitFor(static_cast<size_t>(102 + i)));
    }
    EXPECT_EQ(loader.cachedCount(), 1u);
    // The most recent one stayed.
    size_t before = answers.list.size();
    loader.start("image-loader://img/?path=big1", answers.collect());
    EXPECT_EQ(answers.list.size(), before + 1) << "answered from the cache";
}

TEST(ImageLoaderMimeTypes, TableThenSystemTypesThenOctetStream) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "image/png"},
        {"/x/y/photo.JPG", "image/jpeg"},
        {"b.jpeg", "image/jpeg"},
        {"c.gif", "image/gif"},
        {"d.WebP", "image/webp"},
        {"e.heic", "image/heic"},
        {"f.tif", "image/tiff"},
        {"g.tiff", "image/tiff"},
        {"h.bmp", "image/bmp"},
        {"i.svg", "image/svg+xml"},
        {"noextension", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
        {"j.avif", "image/avif"},
        {"k.unknownextension", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) {
        EXPECT_EQ(EditorImageLoader::mimeTypeForFile(path), mime) << path;
    }
}

TEST(ImageLoaderErrors, NamesAreTheCaseNames) {
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::notFound), "notFound");
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::noPermission), "noPermission");
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::ioFailure), "ioFailure");
}

} // namespace imageLoaderTests
