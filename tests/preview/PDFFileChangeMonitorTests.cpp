#include "preview/PDFFileChangeMonitor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace pDFFileChangeMonitorTests {

using namespace penvarro;
using namespace penvarro::preview;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

class PDFFileChangeMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { dir.write("doc.pdf", "%PDF-1.4 first"); }
    platform::FileURL pdf() const { return platform::FileURL(dir / "doc.pdf"); }
    void start(PDFFileChangeMonitor& monitor) {
        monitor.start(pdf(), [this] { ++calls; });
    }
    // Waits for `n` calls, then lets a few batch delays pass so a further call would show.
    void expectCalls(int n, milliseconds quiet = milliseconds(400)) {
        EXPECT_TRUE(test::runMainLoopUntil([&] { return calls >= n; })) << "calls: " << calls;
        test::runMainLoopFor(quiet);
        EXPECT_EQ(calls, n);
    }

    test::TempDir dir;
    int calls = 0;
};

constexpr milliseconds kShortBatch{100};
// Long enough that a loaded machine cannot let the timer fire inside a test's short wait.
constexpr milliseconds kLongBatch{2000};

} // namespace

TEST(PDFFileSignature, ReadsRegularFilesOnly) {
    test::TempDir dir;
    dir.write("a.pdf", "12345");
    auto signature = PDFFileSignature::read(platform::FileURL(dir / "a.pdf"));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->byteSize, 5);
    fs::create_directories(dir / "folder.pdf");
    fs::create_symlink(dir / "gone.pdf", dir / "dangling.pdf");
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    EXPECT_FALSE(PDFFileSignature::read(platform::FileURL(dir / "folder.pdf")));
    EXPECT_FALSE(PDFFileSignature::read(platform::FileURL(dir / "dangling.pdf")));
    EXPECT_FALSE(PDFFileSignature::read(platform::FileURL(dir / "missing.pdf")));
    EXPECT_EQ(PDFFileSignature::read(platform::FileURL(dir / "link.pdf")), signature) << "links are followed";
}

// A file that changed between the caller's look at it and the start of the watch (a style sheet
// rewritten while the page that loaded it finished) counts as changed; one as seen does not.
TEST_F(PDFFileChangeMonitorTest, AChangeBeforeTheWatchBeganCountsWhenTheCallerSaysWhatItSaw) {
    const auto seen = PDFFileSignature::read(pdf());
    ASSERT_TRUE(seen);
    PDFFileChangeMonitor unchanged(kShortBatch);
    unchanged.start(
        pdf(), [this] { ++calls; }, seen);
    test::runMainLoopFor(milliseconds(400));
    EXPECT_EQ(calls, 0);
    unchanged.stop();

    dir.write("doc.pdf.tmp", "%PDF-1.4 replaced before the watch");
    fs::rename(dir / "doc.pdf.tmp", dir / "doc.pdf");
    PDFFileChangeMonitor changed(kShortBatch);
    changed.start(
        pdf(), [this] { ++calls; }, seen);
    expectCalls(1);
    // Without what the caller saw, the file as found is the start.
    PDFFileChangeMonitor fresh(kShortBatch);
    int freshCalls = 0;
    fresh.start(pdf(), [&] { ++freshCalls; });
    test::runMainLoopFor(milliseconds(400));
    EXPECT_EQ(freshCalls, 0);
}

TEST_F(PDFFileChangeMonitorTest, OtherFilesInTheFolderCauseNothing) {
    PDFFileChangeMonitor monitor(kShortBatch);
    start(monitor);
    dir.write("other.pdf", "x");
    dir.write("notes.txt", "y");
    dir.write("sub/deep.pdf", "z");
    test::runMainLoopFor(milliseconds(600));
    EXPECT_EQ(calls, 0);
}

TEST_F(PDFFileChangeMonitorTest, EachKindOfChangeCallsOnce) {
    PDFFileChangeMonitor monitor(kShortBatch);
    start(monitor);
    // In place.
    { std::ofstream(dir / "doc.pdf", std::ios::app) << " more"; }
    expectCalls(1);
    // Atomic replace by rename.
    dir.write("doc.pdf.tmp", "%PDF-1.4 replaced");
    fs::rename(dir / "doc.pdf.tmp", dir / "doc.pdf");
    expectCalls(2);
    // Only the modification time.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.pdf").c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 100;
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "doc.pdf").c_str(), times, 0), 0);
    expectCalls(3);
    // chmod alone changes only the change time: nothing.
    fs::permissions(dir / "doc.pdf", fs::perms::owner_read, fs::perm_options::replace);
    test::runMainLoopFor(milliseconds(500));
    EXPECT_EQ(calls, 3);
    fs::permissions(dir / "doc.pdf", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Deleted: once; quiet while missing; recreated: once more.
    fs::remove(dir / "doc.pdf");
    expectCalls(4);
    dir.write("doc.pdf.tmp", "x");
    fs::remove(dir / "doc.pdf.tmp");
    test::runMainLoopFor(milliseconds(300));
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(monitor.lastSignature());
    dir.write("doc.pdf", "%PDF-1.4 back");
    expectCalls(5);
    EXPECT_TRUE(monitor.lastSignature());
}

TEST_F(PDFFileChangeMonitorTest, ABurstWithinTheBatchDelayCallsOnce) {
    PDFFileChangeMonitor monitor; // the real 0.5 s
    start(monitor);
    for (int i = 0; i < 8; ++i) {
        { std::ofstream(dir / "doc.pdf", std::ios::trunc) << "%PDF-1.4 burst " << i; }
        test::runMainLoopFor(milliseconds(30));
    }
    expectCalls(1, milliseconds(1200));
}

TEST_F(PDFFileChangeMonitorTest, AfterStopEventsOnTheirWayCauseNothing) {
    PDFFileChangeMonitor monitor(kLongBatch);
    start(monitor);
    { std::ofstream(dir / "doc.pdf", std::ios::app) << " change"; }
    // Let the event arrive (the batch timer is running), then stop before it fires.
    test::runMainLoopFor(milliseconds(200));
    monitor.stop();
    EXPECT_FALSE(monitor.watchedURL());
    { std::ofstream(dir / "doc.pdf", std::ios::app) << " again"; }
    test::runMainLoopFor(kLongBatch + milliseconds(500));
    EXPECT_EQ(calls, 0);
    // It can start again.
    start(monitor);
    { std::ofstream(dir / "doc.pdf", std::ios::app) << " third"; }
    expectCalls(1);
}

TEST_F(PDFFileChangeMonitorTest, APathThatBecomesAFolderOrADanglingLinkReadsAsNoFile) {
    PDFFileChangeMonitor monitor(kShortBatch);
    start(monitor);
    fs::remove(dir / "doc.pdf");
    fs::create_directories(dir / "doc.pdf");
    expectCalls(1);
    fs::remove(dir / "doc.pdf");
    fs::create_symlink(dir / "nowhere.pdf", dir / "doc.pdf");
    test::runMainLoopFor(milliseconds(400));
    EXPECT_EQ(calls, 1) << "still no file: quiet";
}

TEST_F(PDFFileChangeMonitorTest, AMonitorThatIsGoneIgnoresLateEvents) {
    {
        auto monitor = std::make_unique<PDFFileChangeMonitor>(kLongBatch);
        start(*monitor);
        { std::ofstream(dir / "doc.pdf", std::ios::app) << " change"; }
        test::runMainLoopFor(milliseconds(200));
    }
    test::runMainLoopFor(kLongBatch + milliseconds(500));
    EXPECT_EQ(calls, 0);
}

} // namespace pDFFileChangeMonitorTests
