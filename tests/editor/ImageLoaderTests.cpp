/*
 * Drives the loader that answers image-loader URLs, with a fake resolver in place of real file
 * access. A request that misses the cache runs the resolver in the background and is answered
 * through the main loop, so a test has to run that loop before it reads the answer. Cache hits,
 * unusable requests and cancellations are answered inside the call itself. Clearing the cache or
 * switching the document turns loads still running into cancelled answers, whose results are not
 * kept.
 */
#include "editor/EditorImageLoader.h"
#include "editor/EditorImageResolver.h"
#include "platform/Log.h"
#include "HostilePictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

    // The returned function holds a pointer to this object, so the object must outlive each load
    // that may still call it.
    EditorImageLoader::Resolver resolver() {
        return [this](const FileURL& doc, const std::string& path) -> ImageLoadResult {
            std::unique_lock lock(mutex_);
            // Recorded before the wait, so a test can see that a call has come in while it is
            // still held.
            calls_.push_back({doc.path(), path});
            // Waiting gives up the mutex, which lets other calls enter and be counted meanwhile.
            // The condition is checked again on each wakeup, so a spurious one does not let a held
            // call through.
            condition_.wait(lock, [&] { return !held_; });
            if (throws_) throw std::runtime_error("boom");
            if (error_) return penvarro::platform::failure(*error_);
            // Naming both the path and the document in the bytes lets a test tell which document a
            // picture was loaded for.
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
        // Wakes every held call, since loads of several pictures may be waiting at once.
        condition_.notify_all();
    }
    // The error stays in force for later calls until it is replaced; an empty value makes them
    // succeed again.
    void failWith(std::optional<ImageLoaderError> error) {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    // The flag is not cleared afterwards, so later calls throw as well. It also takes precedence
    // over an error set with failWith.
    void throwNext() {
        std::lock_guard lock(mutex_);
        throws_ = true;
    }
    // Returns a copy made under the lock, because background calls may be adding to the list at
    // the same moment.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t callCount() { return calls().size(); }

private:
    // Guards all the fields below, which are shared between the test's thread and the background
    // loads.
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<Call> calls_;
    bool held_ = false;
    bool throws_ = false;
    std::optional<ImageLoaderError> error_;
};

// Collects the answers of requests.
struct Answers {
    // Holds answers in order of arrival, which need not be the order of the requests. It has no
    // lock and so relies on answers coming in on the thread that runs the main loop.
    std::vector<SchemeResponse> list;
    // The callback points back to this object, which therefore has to exist for as long as an
    // answer may come.
    EditorImageLoader::Answer collect() {
        return [this](SchemeResponse r) { list.push_back(std::move(r)); };
    }
    // True once at least n answers are in, counting those already there; false if five seconds
    // pass first.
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
    // A test that stops early while the resolver is held would otherwise leave a background call
    // waiting on a condition that is about to be destroyed.
    void TearDown() override { fake.release(); }

    // Declared before the loader, so it is destroyed after it.
    FakeResolver fake;
    EditorImageLoader loader;
    Answers answers;
};

} // namespace

// The three requests cover neither document nor resolver, a resolver without a document, and a
// document without a resolver.
TEST(ImageLoaderSetup, WithoutDocumentOrResolverRequestsFailWithoutCallingAnything) {
    FakeResolver fake;
    Answers answers;
    {
        EditorImageLoader loader;
        loader.start("image-loader://img/?path=a.png", answers.collect());
        loader.setResolver(fake.resolver());
        loader.start("image-loader://img/?path=a.png", answers.collect());
        // Setting a null resolver takes the earlier one away again.
        loader.setResolver(nullptr);
        loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
        loader.start("image-loader://img/?path=a.png", answers.collect());
    }
    ASSERT_EQ(answers.list.size(), 3u) << "answered inside start";
    for (const auto& r : answers.list) EXPECT_EQ(r.error, URLError::fileDoesNotExist);
    EXPECT_EQ(fake.callCount(), 0u);
}

TEST_F(ImageLoaderTest, RequestsWithoutAPathValueAreBadURLs) {
    // In turn: no query, a path key without a value, another key, the name in the URL's path
    // instead of its query, and an empty URL. The fixture has set a document and a resolver, so
    // the URL alone is to blame.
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
    // The %20 is decoded before the resolver sees the path, and the second path item is ignored.
    loader.start("image-loader://img/?x=1&path=pics/a%20b.png&path=second.png", answers.collect());
    EXPECT_TRUE(answers.list.empty()) << "a miss is answered later";
    ASSERT_TRUE(answers.waitFor(1));
    // Copied, because later answers grow the vector and may move its elements.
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

    // The same path under another query text is the same picture; under another host (another
    // content version of the page) another entry.
    loader.start("image-loader://img/?path=pics/a%20b.png&n=2", answers.collect());
    ASSERT_EQ(answers.list.size(), 3u) << "a hit is answered inside start";
    loader.start("image-loader://v2/?path=pics/a%20b.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(4));
    // One call for each host; the request that differed only in its n item added none.
    EXPECT_EQ(fake.callCount(), 2u);
    EXPECT_EQ(loader.cachedCount(), 2u);

    loader.clearCache();
    EXPECT_EQ(loader.cachedCount(), 0u);
    // The same URL was a hit before clearCache, so a third resolver call proves that its entry is
    // gone.
    loader.start("image-loader://img/?path=pics/a%20b.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(5));
    EXPECT_EQ(fake.callCount(), 3u);
    EXPECT_EQ(loader.inFlightCount(), 0u);
}

// ioFailure and tooLarge give the same URL error, so only the log line tells them apart.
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
        {ImageLoaderError::tooLarge, URLError::cannotOpenFile, "image load failed for path a.png: tooLarge"},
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
        // All four rows ask for the same path. A remembered failure would answer the next row
        // without a call, and the count would stop rising.
        EXPECT_EQ(fake.callCount(), ++calls) << "failures are not cached";
        EXPECT_EQ(loader.cachedCount(), 0u);
    }
}

// Why a picture failed, asked by the page: 403 where it lies outside what may be read, 413 when
// it was refused for its size, 404 otherwise and for a picture not known to have failed.
TEST_F(ImageLoaderTest, WhyAPictureFailedIsAnHTTPStatusThePageCanRead) {
    const struct {
        std::optional<ImageLoaderError> error;
        int status;
    } cases[] = {{ImageLoaderError::noPermission, 403},
                 {ImageLoaderError::tooLarge, 413},
                 {ImageLoaderError::notFound, 404},
                 {ImageLoaderError::ioFailure, 404},
                 {std::nullopt, 404}};
    // Gives each row a picture name of its own, so an outcome remembered from one row cannot
    // answer for the next.
    int path = 0;
    for (const auto& c : cases) {
        const std::string name = "p" + std::to_string(++path) + ".png";
        fake.failWith(c.error);
        Answers a;
        // The reason can be asked for only after this load has ended. In the last row the load
        // succeeds, and the reason is still 404.
        loader.start("image-loader://v1/img?path=" + name, a.collect());
        ASSERT_TRUE(a.waitFor(1));
        // Same host and path item as the load; only the URL's own path, reason instead of img,
        // makes it a question about the failure.
        loader.start("image-loader://v1/reason?path=" + name, a.collect());
        ASSERT_EQ(a.list.size(), 2u) << "answered inside start";
        EXPECT_TRUE(a.list[1].isHTTP);
        EXPECT_EQ(a.list[1].status, c.status) << name;
    }
}

// One picture asked for 48 times (under 48 names) while it loads, and another beside it: the
// resolver runs once for each, and every request is answered with the same bytes.
TEST_F(ImageLoaderTest, APictureAskedForAgainWhileItLoadsIsLoadedOnce) {
    // Holding the resolver keeps the first load running until all 49 requests are in, so none of
    // them can be served from the cache.
    fake.hold();
    for (int i = 0; i < 48; ++i)
        loader.start("image-loader://v1/img?path=same.png&n=" + std::to_string(i), answers.collect());
    loader.start("image-loader://v1/img?path=other.png", answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 2; }, std::chrono::seconds(5)));
    // Counts waiting requests, not loads: 48 and 1, although the resolver was called only twice.
    EXPECT_EQ(loader.inFlightCount(), 49u);
    fake.release();
    ASSERT_TRUE(answers.waitFor(49));
    std::size_t same = 0;
    for (const auto& answer : answers.list) {
        ASSERT_FALSE(answer.failed());
        if (answer.bodyText() == "bytes of same.png for /docs/note.md") ++same;
    }
    EXPECT_EQ(same, 48u);
    EXPECT_EQ(fake.callCount(), 2u);
    EXPECT_EQ(loader.inFlightCount(), 0u);
}

// One picture given to sandboxed frames under forty names, each a picture of up to 16 MB as the
// page decodes it: the page would hold each name's copy, so once they come to more than the frames'
// pictures may decode to together, the names past that are refused for their size. The picture
// is decoded once all the same; a new generation starts counting again.
TEST(ImageLoaderFrames, WhatTheFramesPicturesDecodeToIsBoundedByTheNamesTheyAreGivenUnder) {
    EditorImageLoader loader;
    loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
    // The picture travels inside the URL as data, so a resolver that finds nothing does not stop
    // it from being shown.
    loader.setResolver([](const FileURL&, const std::string&) -> ImageLoadResult {
        return penvarro::platform::failure(ImageLoaderError::notFound);
    });
    const std::string picture = penvarro::test::pngDataURL(penvarro::test::greyPNGs(2560, 1600, 1).front());
    // Escaping keeps characters of the data URL from being read as query syntax. GLib allocates
    // the result, which is freed once it has been copied into the URL.
    gchar* escaped = g_uri_escape_string(picture.c_str(), nullptr, FALSE);
    const std::string url = "image-loader://frame/img?path=" + std::string(escaped);
    g_free(escaped);
    Answers answers;
    // Twenty asked for at once (one load answers them), twenty more once that load is cached.
    for (int i = 0; i < 20; ++i) loader.start(url + "&n=" + std::to_string(i), answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return answers.list.size() == 20; }, std::chrono::seconds(60)));
    for (int i = 20; i < 40; ++i) loader.start(url + "&n=" + std::to_string(i), answers.collect());
    ASSERT_EQ(answers.list.size(), 40u) << "answered from the cache";
    int shown = 0;
    for (const auto& answer : answers.list) {
        if (!answer.failed())
            ++shown;
        else
            EXPECT_EQ(answer.error, URLError::cannotOpenFile);
    }
    // Scaled to fit the screen, or 2560 × 1600 where there is none: 16,384,000 bytes, eight in 128 MiB.
    const auto box = penvarro::editor::pagePictureBox();
    // Capped at 1, so a box larger than the picture does not enlarge it.
    const double scale = std::min({1.0, box.width / 2560.0, box.height / 1600.0});
    // Four bytes for each pixel of the scaled picture.
    const auto bytes = std::uint64_t(std::lround(2560 * scale)) * std::uint64_t(std::lround(1600 * scale)) * 4;
    // Integer division gives the whole pictures that fit. At full size, eight come to 131,072,000
    // bytes of the 134,217,728 allowed and a ninth would make 147,456,000, so 32 of the 40 names
    // are refused.
    EXPECT_EQ(std::uint64_t(shown), (std::uint64_t{128} << 20) / bytes);
    // A name it was given already is given again.
    Answers again;
    // This name is already counted, so giving it again adds nothing to the total even though the
    // bound is reached.
    loader.start(url + "&n=0", again.collect());
    ASSERT_EQ(again.list.size(), 1u);
    EXPECT_FALSE(again.list[0].failed());
    loader.clearCache();
    // The last of the forty names, refused before if only eight fitted. After clearCache the
    // picture is no longer cached, so the answer has to be waited for.
    loader.start(url + "&n=39", again.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return again.list.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_FALSE(again.list[1].failed()) << "a new generation counts from nothing";
}

// The exception must not escape from the background load; it is answered with the same code as
// ioFailure.
TEST_F(ImageLoaderTest, AThrowingResolverIsAnIOFailure) {
    fake.throwNext();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.list[0].error, URLError::cannotOpenFile);
}

TEST_F(ImageLoaderTest, ACancelledLoadIsAnsweredCancelledOnceAndNotCached) {
    fake.hold();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    // Makes sure the resolver is really running, so that the cancellation meets a load in progress
    // and not one yet to start.
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 1; }));
    EXPECT_EQ(loader.inFlightCount(), 1u);
    loader.cancelAllLoads();
    // Answered inside cancelAllLoads, while the resolver is still blocked.
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    EXPECT_EQ(loader.inFlightCount(), 0u);
    fake.release();
    // Gives the late result time to come through the main loop. Without this the checks below
    // would pass before it could do any harm.
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 1u) << "the resolver's late result is dropped";
    EXPECT_EQ(loader.cachedCount(), 0u);
    loader.cancelAllLoads(); // cancelling again does nothing
    EXPECT_EQ(answers.list.size(), 1u);
}

TEST_F(ImageLoaderTest, ALoadOvertakenByClearCacheOrADocumentSwitchIsNeitherCachedNorShown) {
    // Variant 0 only clears the cache; variant 1 also switches the document, as a caller opening
    // another note would.
    for (int variant = 0; variant < 2; ++variant) {
        Answers a;
        fake.hold();
        loader.start("image-loader://img/?path=a.png", a.collect());
        // The fake keeps counting across both rounds, so the second round waits for call number 2.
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
    // No clearCache here: the switch by itself must keep a picture of the old document from being
    // shown or cached in the new one.
    loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/other.md")));
    fake.release();
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    EXPECT_EQ(loader.cachedCount(), 0u);
}

TEST_F(ImageLoaderTest, CancelAllLoadsAnswersEveryRunningLoad) {
    fake.hold();
    loader.start("image-loader://img/?path=a.png", answers.collect());
    // Joins the load started just above instead of calling the resolver again, yet it must get a
    // cancelled answer of its own.
    loader.start("image-loader://img/?path=a.png", answers.collect());
    loader.start("image-loader://img/?path=b.png", answers.collect());
    ASSERT_TRUE(runMainLoopUntil([&] { return fake.callCount() == 2; }))
        << "each picture calls the resolver once, whoever asks for it meanwhile";
    loader.cancelAllLoads();
    ASSERT_EQ(answers.list.size(), 3u);
    for (const auto& r : answers.list) EXPECT_EQ(r.error, URLError::cancelled);
    fake.release();
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 3u);
}

TEST(ImageLoaderLifetime, DestroyingTheLoaderCancelsItsLoads) {
    // The fake and the answers live outside the block because both are used after the loader is
    // gone: the destructor delivers an answer, and the held call is still inside the fake.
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
    // The answer has arrived by the time the destructor returns, without running the main loop.
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0].error, URLError::cancelled);
    // The resolver now finishes for a loader that no longer exists, and its result must lead to no
    // second answer.
    fake.release();
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(answers.list.size(), 1u);
}

TEST(ImageLoaderCache, KeepsAtMostAHundredEntriesAndSixtyFourMebibytes) {
    // Atomic because the test changes it while the resolver reads it on a background thread.
    std::atomic<size_t> imageSize{10};
    EditorImageLoader loader;
    loader.setCurrentDocumentURL(FileURL(std::filesystem::path("/docs/note.md")));
    loader.setResolver([&](const FileURL&, const std::string&) -> ImageLoadResult {
        return ImagePayload{std::string(imageSize.load(), 'x'), "image/png"};
    });
    Answers answers;
    for (int i = 0; i < 101; ++i) {
        loader.start("image-loader://img/?path=" + std::to_string(i), answers.collect());
        // Waiting for each answer before the next request fixes the order in which entries are
        // cached.
        ASSERT_TRUE(answers.waitFor(static_cast<size_t>(i + 1)));
    }
    EXPECT_EQ(loader.cachedCount(), 100u);
    loader.clearCache();
    // One picture of 40 MiB fits within 64 MiB and two make 80, so the size limit pushes one out
    // long before the limit of a hundred entries matters.
    imageSize = 40 * 1024 * 1024;
    for (int i = 0; i < 2; ++i) {
        loader.start("image-loader://img/?path=big" + std::to_string(i), answers.collect());
        // The 101 small pictures have already been answered, so the big ones are answers 102 and
        // 103.
        ASSERT_TRUE(answers.waitFor(static_cast<size_t>(102 + i)));
    }
    EXPECT_EQ(loader.cachedCount(), 1u);
    // The most recent one stayed.
    size_t before = answers.list.size();
    loader.start("image-loader://img/?path=big1", answers.collect());
    // An answer inside start means a hit; a picture that had been pushed out would be answered
    // only later.
    EXPECT_EQ(answers.list.size(), before + 1) << "answered from the cache";
}

// The ending is matched without regard to case and taken from the last path component only, so
// dir.png/file has none. A trailing dot counts as no ending either.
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

// These names appear in the log line of a failed load, as in image load failed for path a.png:
// notFound.
TEST(ImageLoaderErrors, NamesAreTheCaseNames) {
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::notFound), "notFound");
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::noPermission), "noPermission");
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::ioFailure), "ioFailure");
    EXPECT_EQ(penvarro::editor::imageLoaderErrorName(ImageLoaderError::tooLarge), "tooLarge");
}

} // namespace imageLoaderTests
