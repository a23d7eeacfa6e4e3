// Writes cut short: a writer process killed at random points of in-place and atomic writes,
// then the next start's recovery; a full disk under an in-place write.

#include "PenvarroDocumentTestSupport.h"

#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DocumentFileWriter.h"
#include "documents/InterruptedWriteRecovery.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <random>

namespace interruptedWriteTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace penvarro::documents::testing;
namespace fs = std::filesystem;

namespace {

// Builds exactly `size` bytes of 80-byte lines: whole lines are added until the size is reached or
// passed, then the surplus is cut. For 307211 bytes, 3841 lines give 307280 and the last 69 bytes
// go.
std::string textOf(char letter, std::size_t size) {
    std::string line(79, letter);
    line += '\n';
    std::string text;
    while (text.size() < size) text += line;
    text.resize(size);
    return text;
}

// Matches the marker anywhere in the name, whichever document the temporary file belongs to. The
// folder must exist, since this form of directory_iterator throws otherwise.
std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.find(".penvarro-write-") != std::string::npos) found.push_back(name);
    }
    return found;
}

std::size_t recordsIn(const fs::path& folder) {
    std::size_t count = 0;
    // The folder may not have been created yet, and iterating a missing one would throw.
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // extension() is the part from the last dot, so an unfinished "x.record.new" has the
        // extension ".new" and is not counted.
        count += entry.path().extension() == ".record";
    }
    return count;
}

// Forks a writer that rewrites `file` with `first`, `second`, `first`, ... for ever through
// `write`, and kills it (SIGKILL) a random time after its first write ended (and, with
// `startsWriting`, after that next says a write is beginning).
void runAndKillWriter(const fs::path& file, const std::string& first, const std::string& second,
                      const std::function<bool(const std::string&)>& write, std::mt19937& random,
                      std::chrono::microseconds maxDelay, const std::function<void()>& startsWriting = {}) {
    // The pipe tells the parent that the child's first write has ended, so the kill cannot come
    // before the writer is up and running.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        bool told = false;
        // The child never leaves this loop except through _exit or the kill, so it runs neither
        // the rest of the test nor the parent's destructors.
        for (std::size_t i = 0;; ++i) {
            // The file already holds `first`, so the writer starts with `second`; that way the
            // first write changes the contents.
            if (!write(i % 2 == 0 ? second : first)) ::_exit(3);
            if (!told) {
                (void)!::write(ready[1], "r", 1);
                told = true;
            }
        }
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child exits early, its end of the pipe closes. The parent has closed its own writing
    // end too, so read returns 0 and the assertion fails instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer failed before its first write ended";
    ::close(ready[0]);
    if (startsWriting) startsWriting();
    std::uniform_int_distribution<long> delay(0, maxDelay.count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    // Waiting until the child is reaped means it can no longer change the file, and its
    // descriptors and locks are gone, before the caller looks at the results.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed write ends the child with _exit(3), which is a normal exit and not a signal, so it
    // is told apart from the kill here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself (status " << status << ")";
}

} // namespace

// The program's folders in a fresh place for one test, so that copies other tests keep on
// purpose are not looked at.
struct OwnHome {
    test::TempDir home;
    // Read while the members are initialised, which comes before the constructor body overwrites
    // the variable.
    std::string previous = std::getenv("PENVARRO_HOME") ? std::getenv("PENVARRO_HOME") : "";
    // Set in the environment, so forked writers inherit it and use the same folders as the test
    // that recovers after them.
    OwnHome() { ::setenv("PENVARRO_HOME", home.path().c_str(), 1); }
    ~OwnHome() { ::setenv("PENVARRO_HOME", previous.c_str(), 1); }
};

TEST(InterruptedWrites, KilledInPlaceWritesAreRecoveredToTheOldOrTheNewText) {
    OwnHome home;
    test::TempDir dir;
    const auto file = dir / "notes.md";
    // Sizes differ, so both a growing and a shrinking write are cut short.
    const std::string a = textOf('a', 3 * 1024 * 1024 + 17);
    const std::string b = textOf('b', 2 * 1024 * 1024 + 5);
    const auto folder = platform::Paths::recoveryDir();
    // The folder has to exist before it can be watched; inotify_add_watch fails on a missing path.
    ASSERT_TRUE(platform::Paths::ensureFolder(folder));
    // The recovery record is renamed into place right before the file is written, and the
    // write begins by reserving the file's space (a modification): the kill comes a random
    // time after that, so it lands inside the write or just after it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << a;
    // Non-blocking, so that the draining loop below ends when no events are left.
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const int recordWatch = ::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO);
    // The watch follows the inode, not the name. Truncating and rewriting `file` keeps the inode,
    // so one watch serves all 40 runs; a rename over the file would silently end its use.
    const int fileWatch = ::inotify_add_watch(watch, file.c_str(), IN_MODIFY);
    ASSERT_GE(recordWatch, 0);
    ASSERT_GE(fileWatch, 0);
    auto writeBegins = [&] {
        alignas(struct inotify_event) char buffer[4096];
        // What the first write (already ended) reported is not this write's beginning.
        while (::read(watch, buffer, sizeof buffer) > 0) {}
        // A modification counts only after a record has been placed during this call. One seen
        // earlier may belong to a write whose record was drained above, and the wait then goes on
        // to the writer's next round.
        bool recordPlaced = false;
        for (;;) {
            struct pollfd ready {
                watch, POLLIN, 0
            };
            // Gives up after ten seconds without an event, so a stalled writer cannot hang the
            // test; the kill then follows after the random delay as usual.
            if (::poll(&ready, 1, 10000) <= 0) return;
            ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) continue;
            // One read can return several events of different lengths, so they are walked by hand.
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                // Building a string from `name` stops at the first null and so drops the padding
                // that `len` includes. The suffix check passes over names such as "x.record.new".
                if (event->wd == recordWatch && event->len > 0 && std::string(event->name).ends_with(".record")) {
                    recordPlaced = true;
                } else if (event->wd == fileWatch && recordPlaced) {
                    return;
                }
                p += sizeof(struct inotify_event) + event->len;
            }
        }
    };
    // The fixed seed repeats the same delays from run to run, though where in a write the kill
    // lands still depends on scheduling.
    std::mt19937 random(20261212);
    int damagedBeforeRecovery = 0;
    int restored = 0;
    for (int run = 0; run < 40; ++run) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << a;
        runAndKillWriter(
            file, a, b,
            [&](const std::string& bytes) {
                DocumentFileWriter writer;
                auto written = writer.writeInPlace(bytes, platform::FileURL(file), nullptr);
                // Printed to cerr because a test failure recorded in the forked child would never
                // reach the parent's results.
                if (!written) std::cerr << "writer: " << written.error().underlying().description() << "\n";
                return static_cast<bool>(written);
            },
            random, std::chrono::microseconds(2000), writeBegins);
        // A failed ASSERT inside runAndKillWriter returns from that helper alone, so the test has
        // to stop itself here.
        if (::testing::Test::HasFatalFailure()) return;
        const std::string before = test::readFile(file);
        // Damaged means neither whole text: for example a mixture of both, or the right bytes at
        // the wrong length.
        damagedBeforeRecovery += before != a && before != b;
        auto summary = recoverInterruptedWrites(folder);
        restored += summary.restored;
        const std::string after = test::readFile(file);
        ASSERT_TRUE(after == a || after == b) << "run " << run << ": " << after.size() << " bytes after recovery";
        EXPECT_EQ(summary.kept, 0) << "run " << run;
        EXPECT_EQ(recordsIn(folder), 0u) << "run " << run;
    }
    ::close(watch);
    // Since the file was whole after recovery in all runs, equal counts also show that no file
    // found whole was written back needlessly.
    EXPECT_EQ(restored, damagedBeforeRecovery);
    std::cout << "[          ] " << damagedBeforeRecovery << " of 40 kills left the file damaged; all recovered\n";
}

// No startsWriting is passed, so the kill falls anywhere within up to 30 ms of back-to-back saves.
// The file must be whole straight after the kill, with no recovery step; what a kill may leave
// behind is a temporary file.
TEST(InterruptedWrites, KilledAtomicSavesLeaveNoTemporaryFilesAfterTheNextSave) {
    test::TempDir dir;
    const auto file = dir / "notes.md";
    const std::string a = textOf('a', 2 * 1024 * 1024);
    const std::string b = textOf('b', 1024 * 1024 + 3);
    std::ofstream(file, std::ios::binary) << a;
    std::mt19937 random(1212);
    int left = 0;
    for (int run = 0; run < 30; ++run) {
        runAndKillWriter(
            file, a, b,
            [&](const std::string& bytes) {
                DefaultAtomicDocumentFileReplacer replacer;
                auto replaced = replacer.replace(bytes, platform::FileURL(file), nullptr);
                if (!replaced) std::cerr << "writer: " << replaced.error().description() << "\n";
                return static_cast<bool>(replaced);
            },
            random, std::chrono::microseconds(30000));
        if (::testing::Test::HasFatalFailure()) return;
        const std::string text = test::readFile(file);
        ASSERT_TRUE(text == a || text == b) << "run " << run;
        // Counted but not asserted, because a kill between two saves leaves nothing behind.
        left += static_cast<int>(temporaryFilesIn(dir.path()).size());
        DefaultAtomicDocumentFileReplacer replacer;
        // This save does the cleaning up, and also puts `a` back, which the next run's writer
        // expects to find.
        ASSERT_TRUE(replacer.replace(a, platform::FileURL(file), nullptr));
        ASSERT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << "run " << run;
    }
    std::cout << "[          ] " << left << " temporary files left by 30 kills; all removed by the next save\n";
}

TEST(InterruptedWrites, OnlyUnlockedTemporaryFilesOfTheSameFileAreRemoved) {
    test::TempDir dir;
    const auto file = dir.write("notes.md", "old");
    const auto prefix = DefaultAtomicDocumentFileReplacer::temporaryFilePrefix("notes.md");
    // The suffix has the 8-4-4-4-12 shape of a UUID, which marks the name as a temporary file of
    // notes.md; `lookAlike` shares the prefix but lacks that shape.
    const auto held = dir.write(prefix + "11111111-2222-3333-4444-555555555555", "a save under way");
    const auto abandoned = dir.write(prefix + "66666666-7777-8888-9999-000000000000", "cut short");
    const auto otherFiles = dir.write(DefaultAtomicDocumentFileReplacer::temporaryFileName("other.md"), "other");
    const auto lookAlike = dir.write(prefix + "not-a-uuid", "mine");
    int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so the replacer meets this lock when it
    // opens the file itself, although both are in one process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("new", platform::FileURL(file), nullptr));
    EXPECT_EQ(test::readFile(file), "new");
    EXPECT_TRUE(fs::exists(held)) << "a locked temporary file belongs to a running save";
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(otherFiles));
    EXPECT_TRUE(fs::exists(lookAlike));

    ::close(fd);
    // Closing the descriptor released the lock, so the file now counts as abandoned. The result is
    // 1 because the other abandoned file went with the save above.
    EXPECT_EQ(replacer.removeAbandonedTemporaryFiles(file.string()), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(otherFiles));
}

// ---- recovery decisions ----

struct RecoveryTests : ::testing::Test {
    test::TempDir dir;
    fs::path folder = dir / "Recovery";
    fs::path file = dir / "notes.md";
    // 307211 bytes against 204803 for the replacement, so by default the write under test shrinks
    // the file.
    std::string original = textOf('o', 300 * 1024 + 11);
    std::string replacement = textOf('n', 200 * 1024 + 3);

    void SetUp() override { std::ofstream(file, std::ios::binary) << original; }

    // Stands for a program that died before finishing: `copy` goes out of scope without discard(),
    // and the tests rely on the copy and its record staying on disk. The file must hold `original`
    // when this is called, or the last check fails.
    void keep() {
        auto copy = RecoveryCopy::keep(file.string(), replacement, folder);
        ASSERT_TRUE(copy) << copy.error().description();
        struct stat info {};
        ASSERT_EQ(::stat(copy->copyPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(test::readFile(copy->copyPath()), original);
    }

    // The file as a write of `replacement` cut short after `written` bytes leaves it.
    void cutShortAfter(std::size_t written) {
        std::string torn = original;
        // A growing write reserves its full length first, so the part not yet reached reads as
        // zeros. A shrinking one still has the old length, as nothing has been cut off yet.
        if (torn.size() < replacement.size()) torn.resize(replacement.size(), '\0');
        torn.replace(0, written, replacement.substr(0, written));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << torn;
    }
};

TEST_F(RecoveryTests, WholeFilesNeedNothingAndTheCopyGoes) {
    // The order matters: the original comes first, so the file still holds it when keep() runs the
    // second time.
    for (const auto* text : {&original, &replacement}) {
        keep();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
        auto summary = recoverInterruptedWrites(folder);
        EXPECT_EQ(summary.discarded, 1);
        EXPECT_EQ(test::readFile(file), *text);
        EXPECT_EQ(recordsIn(folder), 0u);
    }
}

TEST_F(RecoveryTests, CutShortWritesGetTheOriginalBack) {
    // With 0 bytes written the file equals the original, so its copy is discarded. With all 204803
    // written, the original's last 102408 bytes still follow, so the file is torn and must be
    // restored.
    for (std::size_t written :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{100000}, replacement.size()}) {
        keep();
        cutShortAfter(written);
        auto summary = recoverInterruptedWrites(folder);
        EXPECT_EQ(summary.restored + summary.discarded, 1) << written;
        // The files written back are named, for the windows that show them later.
        EXPECT_EQ(summary.restoredPaths,
                  summary.restored ? std::vector<std::string>{fs::absolute(file).string()} : std::vector<std::string>{})
            << written;
        EXPECT_EQ(test::readFile(file), original) << written;
        EXPECT_EQ(recordsIn(folder), 0u);
    }
}

TEST_F(RecoveryTests, GrowingWriteCutShortGetsTheOriginalBack) {
    // SetUp has already written the longer text, so after the swap the file has to be written
    // again before keep().
    std::swap(original, replacement);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    keep();
    // Leaves 150000 new bytes, then the original up to byte 204803, then zeros up to 307211.
    cutShortAfter(150000);
    EXPECT_EQ(recoverInterruptedWrites(folder).restored, 1);
    EXPECT_EQ(test::readFile(file), original);
}

TEST_F(RecoveryTests, FileChangedOrReplacedSinceKeepsBothTexts) {
    keep();
    std::string edited = original;
    // Position 307201 lies beyond the 204803 bytes of the replacement, so no cut-short write could
    // explain the difference.
    edited[original.size() - 10] = 'X'; // an edit past anything the write would have touched
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    platform::LogCapture logs;
    auto summary = recoverInterruptedWrites(folder);
    EXPECT_EQ(summary.kept, 1);
    EXPECT_EQ(test::readFile(file), edited);
    // The record stays, so the second recovery below meets the same copy again.
    EXPECT_EQ(recordsIn(folder), 1u);
    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "the original text is kept in"));

    // Replaced by another program (a new file renamed over it): kept as well.
    std::ofstream(dir / "new.md", std::ios::binary) << replacement.substr(0, 10) + original.substr(10);
    // These contents are exactly what a write cut short after 10 bytes would leave. What sets the
    // file apart is that the rename made it a different file, so contents alone must not decide.
    fs::rename(dir / "new.md", file);
    EXPECT_EQ(recoverInterruptedWrites(folder).kept, 1);
    EXPECT_EQ(recordsIn(folder), 1u);
}

// The start time /proc gives a process (field 22 of its stat line).
std::string startTimeOf(pid_t pid) {
    std::string line = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name in field 2 is in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. Skipping two characters lands on field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {}
    return field;
}

TEST_F(RecoveryTests, CopiesOfWritesThatNeverBeganGoOnceTheirProgramHasEnded) {
    fs::create_directories(folder);
    // A program that has ended (a child that exited) and one that runs (the first process).
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    // Must come before waitpid: until it is reaped, an exited child keeps its /proc entry, and
    // afterwards the start time is gone.
    const std::string endedStart = startTimeOf(ended);
    ::waitpid(ended, nullptr, 0);
    // The start time goes with the process number because numbers are reused; both together
    // identify one process.
    const std::string endedName = "w" + std::to_string(ended) + "." + endedStart + ".a";
    const std::string runningName = "w1." + startTimeOf(1) + ".b";
    for (const auto& name : {endedName, runningName}) {
        std::ofstream(folder / (name + ".copy")) << original.substr(0, 100);
        // The record still has its ".new" name, so it was never renamed into place and the write
        // it was meant for had not begun.
        std::ofstream(folder / (name + ".record.new")) << "penvarro-recovery 1\n";
    }
    // A fresh copy named as earlier versions named them: it waits out its hour.
    std::ofstream(folder / "0b8c1f6e-7c7e-4d35-9c1a-5d0cf1e2a3b4.copy") << "partial";

    auto summary = recoverInterruptedWrites(folder);
    // Two files, the copy and the unfinished record of the ended process.
    EXPECT_EQ(summary.abandonedRemoved, 2);
    EXPECT_FALSE(fs::exists(folder / (endedName + ".copy")));
    EXPECT_FALSE(fs::exists(folder / (endedName + ".record.new")));
    EXPECT_TRUE(fs::exists(folder / (runningName + ".copy")));
    EXPECT_TRUE(fs::exists(folder / (runningName + ".record.new")));
    EXPECT_TRUE(fs::exists(folder / "0b8c1f6e-7c7e-4d35-9c1a-5d0cf1e2a3b4.copy"));
    EXPECT_EQ(test::readFile(file), original) << "the user's file is not touched";

    // A copy the program keeps now carries its name, so the next start can tell.
    auto copy = RecoveryCopy::keep(file.string(), replacement, folder);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->copyPath().filename().string().starts_with("w" + std::to_string(::getpid()) + "."));
    copy->discard();
}

TEST(InterruptedWrites, TheFilesWrittenBackAreToldOnce) {
    noteFilesRestoredAfterInterruptedWrites({"/tmp/a.md", "/tmp/b.md"});
    // Taken out of the order they were noted in; a path is forgotten once taken, and one that was
    // never noted gives false.
    EXPECT_TRUE(takeFileRestoredAfterInterruptedWrite("/tmp/b.md"));
    EXPECT_FALSE(takeFileRestoredAfterInterruptedWrite("/tmp/b.md"));
    EXPECT_FALSE(takeFileRestoredAfterInterruptedWrite("/tmp/c.md"));
    EXPECT_TRUE(takeFileRestoredAfterInterruptedWrite("/tmp/a.md"));
}

// ---- a full disk ----

// A small file system of its own (tmpfs with a size limit), when this machine lets the test
// mount one.
struct FullDiskTests : DocumentFixture {
    fs::path disk;
    bool mounted = false;

    void SetUp() override {
        disk = dir / "disk";
        fs::create_directories(disk);
        mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") == 0;
        // Skipping here leaves out the test body, but TearDown still runs, hence the `mounted`
        // flag.
        if (!mounted) GTEST_SKIP() << "cannot mount a size-limited file system here (errno " << errno << ")";
    }
    void TearDown() override {
        // A lazy unmount succeeds even if something on the disk is still open. It has to happen
        // before the fixture's temporary folder is removed.
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    }

    // Fills what is left of the disk.
    void fill() {
        int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'f');
        // Goes on until write reports an error, which is how the full disk shows itself.
        while (::write(fd, block.data(), block.size()) > 0) {}
        ::close(fd);
    }
};

TEST_F(FullDiskTests, SaveThatDoesNotFitLeavesTheFileAndItsLinksWhole) {
    struct Case {
        const char* name;
        bool hardLinked; // written in place
    };
    for (const Case& c : {Case{"replaced", false}, Case{"in place", true}}) {
        SCOPED_TRACE(c.name);
        // Frees the space the previous case filled; in the first case there is nothing to remove.
        fs::remove(disk / "filler");
        const std::string before = textOf('o', 100 * 1024);
        const auto path = disk / (std::string(c.hardLinked ? "linked" : "single") + ".md");
        std::ofstream(path, std::ios::binary) << before;
        // A second name for the same inode makes the save write in place, since renaming a new
        // file over one name would separate the two.
        if (c.hardLinked) fs::create_hard_link(path, disk / "other-name.md");
        auto document = open(path);
        // Needed because 100 KiB of old text and 300 KiB of new would otherwise fit together in
        // 512 KiB. It comes after opening, so that just the save meets the full disk.
        fill();
        edit(*document, textOf('n', 300 * 1024));
        auto result = save(*document, SaveReason::manualSave);
        ASSERT_FALSE(result);
        EXPECT_EQ(test::readFile(path), before);
        if (c.hardLinked) {
            EXPECT_EQ(test::readFile(disk / "other-name.md"), before);
            // The two ways of saving report differently: in place, a SaveError that states the
            // file is unchanged and wraps the cause; when replacing, the plain file error.
            ASSERT_TRUE(result.error().saveError());
            EXPECT_EQ(result.error().saveError()->kind(), SaveError::Kind::saveFailedFileUnchanged);
            EXPECT_EQ(result.error().saveError()->underlying().code(), ENOSPC);
            fs::remove(disk / "other-name.md");
        } else {
            ASSERT_TRUE(result.error().fileError());
            EXPECT_EQ(result.error().fileError()->code(), ENOSPC);
        }
        // The failed save must leave the document marked as changed, or the new text could be lost
        // on closing.
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_TRUE(temporaryFilesIn(disk).empty());
        document->close();
        fs::remove(path);
    }
}

} // namespace interruptedWriteTests
