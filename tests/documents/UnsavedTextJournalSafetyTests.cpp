// The unsaved-text journal where things go wrong: a write that fails never costs the text its
// entry, what cannot be read is kept under a name of its own and told of once, what a killed
// write left behind goes at start, a folder or an entry planted in the journal's place is never
// used, and text kept for another user's file is not offered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "DocumentControllerTestSupport.h"
#include "documents/DocumentContentBuffer.h"
#include "documents/UnsavedTextJournal.h"
#include "platform/MainThread.h"

namespace unsavedTextJournalSafetyTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using namespace std::chrono_literals;
using penvarro::platform::FileURL;
using penvarro::test::readFile;

namespace {

// Sorts the names, since directory_iterator gives them in no set order and the tests compare whole
// lists. Names with a leading dot are listed too, so temporary files show up. A folder that does
// not exist gives an empty list, because opening it reports through the error code instead of
// throwing.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

UnsavedTextEntry fileEntry(const FileURL& file, std::string text) {
    UnsavedTextEntry entry;
    entry.file = file;
    entry.displayName = file.lastPathComponent();
    entry.text = std::make_shared<const std::string>(std::move(text));
    return entry;
}

UnsavedTextEntry untitledEntry(std::string id, std::string text) {
    UnsavedTextEntry entry;
    entry.untitledID = std::move(id);
    entry.displayName = "Untitled";
    entry.text = std::make_shared<const std::string>(std::move(text));
    return entry;
}

// Falls back to 65534 when the user database has no such user. The chown calls below use the
// number for the group as well as for the owner.
uid_t nobodyID() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

TEST(UnsavedTextJournalSafety, AnEntryItReplacesGoesOnlyOnceTheNewOneIsOnDisk) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    const FileURL gone(dir / "gone.md");
    journal.record(fileEntry(gone, "typed into gone.md"));
    journal.flush();
    const auto oldKey = UnsavedTextJournal::keyForFile(gone);

    // The new entry cannot be written (a folder stands where it would go): the old one stays.
    auto untitled = untitledEntry("1234", "typed into gone.md");
    const auto newName = untitled.key() + ".entry";
    // The obstacle is a folder with something in it, so a file cannot be renamed over it and it
    // cannot be taken away as an empty folder either. The write of the new entry has to fail.
    std::filesystem::create_directories(journal.folder() / newName / "in the way");
    // The second argument names the entry that this one replaces. If the old one were dropped as
    // soon as the record is queued, the failed write would leave the text nowhere.
    journal.record(untitled, oldKey);
    journal.flush();
    auto kept = journal.read(oldKey);
    ASSERT_TRUE(kept) << "the text is never without an entry";
    EXPECT_EQ(*kept->text, "typed into gone.md");

    // Once it can be written, the old entry goes with that write.
    std::filesystem::remove_all(journal.folder() / newName);
    journal.record(untitled, oldKey);
    journal.flush();
    EXPECT_FALSE(journal.read(oldKey));
    auto moved = journal.read(untitled.key());
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved->text, "typed into gone.md");
}

TEST(UnsavedTextJournalSafety, ReplacedEntriesAlsoGoWhenTheTextIsThrownAwayBeforeItsWrite) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    const FileURL a(dir / "a.md");
    const FileURL b(dir / "b.md");
    const FileURL c(dir / "c.md");
    journal.record(fileEntry(a, "text"));
    journal.flush();
    // Renamed twice while a write waits, then saved (or discarded): nothing is left.
    journal.record(fileEntry(b, "text"), UnsavedTextJournal::keyForFile(a), 1h);
    // Only a.md's entry is on disk here, as the write for b.md is an hour away. This record
    // therefore has to carry on what the waiting one was to replace: c replaces b, which replaces
    // a. Forgetting the first link would leave a.md's entry behind after the remove.
    journal.record(fileEntry(c, "text"), UnsavedTextJournal::keyForFile(b), 1h);
    journal.remove(UnsavedTextJournal::keyForFile(c));
    journal.flush();
    // readAll makes waiting writes first, so an empty answer also shows that no queued write for
    // b.md or c.md brings an entry back.
    EXPECT_TRUE(journal.readAll().empty());
}

// An entry for a.md in `dir` whose write takes `buffer`'s text when it is made.
UnsavedTextEntry liveEntryOfA(const test::TempDir& dir, std::shared_ptr<DocumentContentBuffer> buffer) {
    UnsavedTextEntry entry;
    entry.file = FileURL(dir / "a.md");
    entry.displayName = "a.md";
    entry.liveText = std::move(buffer);
    return entry;
}

TEST(UnsavedTextJournalSafety, AWriteIsDueFromTheFirstChangeOfABurst) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    auto buffer = std::make_shared<DocumentContentBuffer>();
    buffer->setContent("first key");
    UnsavedTextEntry entry = liveEntryOfA(dir, buffer);
    // The burst's first change asks for a write soon; a later one, asking later, does not put
    // it off.
    journal.record(entry, {}, 20ms);
    journal.record(entry, {}, 1h);
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        std::error_code ec;
        // Looks at the disk directly. Asking journal.read() would make the waiting write itself,
        // and the test would pass whatever the due time.
        return std::filesystem::exists(journal.folder() / (entry.key() + ".entry"), ec);
    })) << "the write came when the first change asked for it, without a flush";
}

TEST(UnsavedTextJournalSafety, AWriteDueLaterTakesTheTextOfItsMoment) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    auto buffer = std::make_shared<DocumentContentBuffer>();
    buffer->setContent("first key");
    UnsavedTextEntry entry = liveEntryOfA(dir, buffer);
    journal.record(entry, {}, 1h);
    // The entry was queued with "first key" in the buffer. The write goes through the shared
    // buffer pointer when it is made, so it finds the longer text without a second record call.
    buffer->setContent("first key, and more");
    auto written = journal.read(entry.key()); // a read makes the waiting writes first
    ASSERT_TRUE(written);
    EXPECT_EQ(*written->text, "first key, and more");
}

TEST(UnsavedTextJournalSafety, AWriteWaitsForItsBufferOnlyUntilItIsMade) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    auto buffer = std::make_shared<DocumentContentBuffer>();
    DocumentContentBuffer another;
    buffer->setContent("first key");
    UnsavedTextEntry entry = liveEntryOfA(dir, buffer);
    journal.record(entry, {}, 1h);
    // The answer depends on both the key and the buffer: the right key with another buffer, or the
    // right buffer with another key, gives false.
    EXPECT_TRUE(journal.writeWaitsFor(entry.key(), *buffer));
    EXPECT_FALSE(journal.writeWaitsFor(entry.key(), another)) << "another buffer's changes are not in it";
    EXPECT_FALSE(journal.writeWaitsFor(UnsavedTextJournal::keyForFile(FileURL(dir / "b.md")), *buffer));
    // Made before its time: a change now needs a write of its own.
    journal.flush();
    EXPECT_FALSE(journal.writeWaitsFor(entry.key(), *buffer));
    // A write that took its text when it was queued takes no later change.
    UnsavedTextEntry taken = entry;
    // The same key is queued again, now with a snapshot instead of the live buffer. A write is
    // waiting, but later changes to the buffer cannot reach it, so the answer has to be false;
    // true would let a caller leave out a record it needs.
    taken.liveText.reset();
    taken.pendingText = buffer->snapshot();
    journal.record(taken, {}, 1h);
    EXPECT_FALSE(journal.writeWaitsFor(entry.key(), *buffer));
}

TEST(UnsavedTextJournalSafety, UnreadableEntriesKeepNamesOfTheirOwnAndTheUserIsToldOnce) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    std::vector<std::filesystem::path> told;
    journal.setKeptAsideHandler([&](const std::filesystem::path& folder) { told.push_back(folder); });
    // Both rounds use the same file name, so that the second damaged entry meets the first one in
    // the kept-aside folder. Each readAll moves its entry out of the journal folder, which frees
    // the name for the next round.
    const auto name = UnsavedTextJournal::keyForFile(FileURL(dir / "a.md")) + ".entry";
    std::filesystem::create_directories(journal.folder());
    for (const char* damaged : {"penvarro-unsaved-text 1\n{not json\nfirst", "penvarro-unsaved-text 1\n{\nsecond"}) {
        std::ofstream(journal.folder() / name) << damaged;
        EXPECT_TRUE(journal.readAll().empty());
    }
    EXPECT_EQ(namesIn(journal.keptAsideFolder()), (std::vector<std::string>{name, name + ".1"}))
        << "the second never takes the first one's place";
    EXPECT_NE(readFile(journal.keptAsideFolder() / name).find("first"), std::string::npos);
    EXPECT_NE(readFile(journal.keptAsideFolder() / (name + ".1")).find("second"), std::string::npos);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !told.empty(); }));
    // A second report would have been posted to the main loop before this marker, so once the
    // marker has run, the number of reports is final.
    bool drained = false;
    platform::dispatchToMain([&] { drained = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return drained; }));
    EXPECT_EQ(told, std::vector<std::filesystem::path>{journal.keptAsideFolder()}) << "told once, naming the folder";
}

TEST(UnsavedTextJournalSafety, APipeOrALinkInAnEntrysPlaceIsNeitherWaitedForNorFollowed) {
    test::TempDir dir;
    const auto folder = dir / "unsaved";
    std::filesystem::create_directories(folder);
    // Opening a pipe for reading normally waits until someone opens it for writing. That never
    // happens here, so a journal that opened it that way would hang in readAll.
    ASSERT_EQ(::mkfifo((folder / "file-pipe.entry").c_str(), 0600), 0);
    // A link to a good entry elsewhere: never read through.
    {
        // The block has no flush: the journal has to finish its queued write before it is
        // destroyed, and front() below relies on there being an entry.
        UnsavedTextJournal elsewhere(dir / "elsewhere");
        elsewhere.record(fileEntry(FileURL(dir / "a.md"), "planted"));
    }
    const auto planted = namesIn(dir / "elsewhere").front();
    // The target is an entry that a journal wrote itself, so damaged contents cannot be the reason
    // why it is turned away.
    std::filesystem::create_symlink(dir / "elsewhere" / planted, folder / "file-link.entry");
    UnsavedTextJournal journal(folder);
    EXPECT_TRUE(journal.readAll().empty()) << "returns at once: nothing is read from a pipe";
    EXPECT_EQ(namesIn(journal.keptAsideFolder()), (std::vector<std::string>{"file-link.entry", "file-pipe.entry"}));
}

TEST(UnsavedTextJournalSafety, WhatAKilledWriteLeftBehindGoesAtStartButAWriteUnderWayStays) {
    test::TempDir dir;
    const auto folder = dir / "unsaved";
    std::filesystem::create_directories(folder);
    // Both temporary names have the same shape: a dot, a part that begins with file- or untitled-,
    // and a six-character ending. The hidden note below lacks that shape and has to stay, since it
    // is not the journal's to delete.
    const std::string orphan = ".file-0123456789abcdef0123456789abcdef.Ab12Cd";
    const std::string running = ".untitled-0123456789abcdef0123456789abcdef.Zz99Yy";
    std::ofstream(folder / orphan) << "penvarro-unsaved-text 1\n{\"textBytes\":";
    std::ofstream(folder / running) << "penvarro-unsaved-text 1\n";
    std::ofstream(folder / ".hidden note") << "not the journal's";
    // Another run of the program is writing this one right now: it holds the file locked.
    const int held = ::open((folder / running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file, not to the process. The journal's own open of this
    // file therefore meets the lock as it would one held by another process, and a single test
    // process is enough.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        UnsavedTextJournal journal(folder);
        // The flush comes before the listing so that the work begun at the journal's start is
        // done. The lock is still held at that point.
        journal.flush();
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".hidden note", running}));
    }
    ::close(held);
}

TEST(UnsavedTextJournalSafety, AFolderThatIsALinkOrAnotherUsersIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& target)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a link",
         [](const auto& folder, const auto& target) { std::filesystem::create_directory_symlink(target, folder); },
         "is a link, which Penvarro does not follow."},
        {"another user's",
         [](const auto& folder, const auto&) {
             std::filesystem::create_directory(folder);
             // ASSERT_EQ returns from this lambda only, which is why the lambda must return void.
             // A failure here is recorded, but the test body goes on.
             ASSERT_EQ(::chown(folder.c_str(), nobodyID(), nobodyID()), 0);
         },
         "belongs to another user."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto target = dir / "target";
        std::filesystem::create_directories(target);
        // An entry waiting there for a program that reads through the link.
        {
            UnsavedTextJournal planter(target);
            planter.record(fileEntry(FileURL(dir / "planted.md"), "planted"));
        }
        const auto before = namesIn(target);
        c.make(dir / "unsaved", target);
        UnsavedTextJournal journal(dir / "unsaved");
        std::vector<std::string> reasons;
        journal.addWriteFailureObserver([&](const std::string& reason) { reasons.push_back(reason); });
        EXPECT_TRUE(journal.readAll().empty()) << "nothing is read from it";
        journal.record(fileEntry(FileURL(dir / "a.md"), "one"));
        // Two writes for two documents fail for one cause, and the observer must hear of it once.
        // The marker posted further down gives a second report the time to arrive and be counted.
        journal.record(fileEntry(FileURL(dir / "b.md"), "two"));
        journal.flush();
        EXPECT_EQ(namesIn(target), before) << "nothing is written through it";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !reasons.empty(); }));
        bool drained = false;
        platform::dispatchToMain([&] { drained = true; });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return drained; }));
        ASSERT_EQ(reasons.size(), 1u) << "told once";
        EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
    }
}

// The program's own folder above the journal's, made a link to another folder that holds a
// journal folder: nothing is read or written through it.
TEST(UnsavedTextJournalSafety, AFolderWhoseParentIsALinkIsNeverUsed) {
    test::TempDir dir;
    const auto target = dir / "elsewhere" / "unsaved";
    std::filesystem::create_directories(target);
    {
        UnsavedTextJournal planter(target);
        planter.record(fileEntry(FileURL(dir / "planted.md"), "planted"));
    }
    const auto before = namesIn(target);
    ASSERT_EQ(before.size(), 1u);
    // Here the journal folder itself is a real folder and only the one above it is a link. A check
    // of the last part of the path alone would let it through.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "penvarro");
    UnsavedTextJournal journal(dir / "penvarro" / "unsaved");
    std::vector<std::string> reasons;
    journal.addWriteFailureObserver([&](const std::string& reason) { reasons.push_back(reason); });
    EXPECT_TRUE(journal.readAll().empty()) << "nothing is read through it";
    EXPECT_FALSE(journal.read(UnsavedTextJournal::keyForFile(FileURL(dir / "planted.md"))));
    journal.record(fileEntry(FileURL(dir / "a.md"), "one"));
    journal.flush();
    EXPECT_EQ(namesIn(target), before) << "nothing is written through it";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !reasons.empty(); }));
    // The closing quotation mark right after penvarro pins down which folder is blamed: the parent
    // that is the link, not the unsaved folder under it.
    EXPECT_NE(reasons[0].find((dir / "penvarro").string() + "\u201D is a link, which Penvarro does not follow."),
              std::string::npos)
        << reasons[0];
}

TEST(UnsavedTextJournalSafety, HowKeptTextComesBack) {
    test::TempDir dir;
    using Way = UnsavedTextReturn::Way;
    struct Case {
        std::string name;
        std::function<FileURL(test::TempDir&)> make;
        Way way;
        std::string why;
    };
    // The cases share one folder, so each uses a file name of its own. Of these, only the ordinary
    // text file takes its text back. A missing file gives an empty reason, unlike a folder, a pipe
    // or binary content, which each say what is in the way.
    const std::vector<Case> cases = {
        {"a text file", [](test::TempDir& d) { return FileURL(d.write("a.md", "# A\n")); }, Way::intoFile, ""},
        {"a file that is gone", [](test::TempDir& d) { return FileURL(d / "gone.md"); }, Way::asUntitled, ""},
        {"a folder now",
         [](test::TempDir& d) {
             std::filesystem::create_directory(d / "folder.md");
             return FileURL(d / "folder.md");
         },
         Way::asUntitled, "it is a folder now."},
        {"binary now",
         [](test::TempDir& d) { return FileURL(d.write("b.md", std::string("\x89PNG\r\n\x1a\n\x01\x02\x03", 11))); },
         Way::asUntitled, "it no longer holds text that Penvarro can save."},
        {"a pipe now",
         [](test::TempDir& d) {
             ::mkfifo((d / "pipe.md").c_str(), 0600);
             return FileURL(d / "pipe.md");
         },
         Way::asUntitled, "it is no longer an ordinary file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto way = howUnsavedTextReturns(fileEntry(c.make(dir), "typed"));
        EXPECT_EQ(way.way, c.way);
        EXPECT_EQ(way.whyNotInFile, c.why);
    }
    EXPECT_EQ(howUnsavedTextReturns(untitledEntry("1", "draft")).way, Way::asUntitled);
}

// Text kept for another user's file is never offered, neither at start nor when the file opens.
struct UnsavedTextForeignFileTest : DocumentControllerFixture {};

TEST_F(UnsavedTextForeignFileTest, TextKeptForAFileTheUserCouldNotHaveEditedIsNotOffered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
    test::TempDir shared(test::TempDir::Reach::everyUser);
    const auto rootsFile = shared.write("roots.md", "root's text\n"); // 0644, root's
    const auto home = shared / "home";
    std::filesystem::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), nobodyID(), nobodyID()), 0);
    const std::string outcome = test::runAsNobody([&]() -> std::string {
        const auto ownFile = shared.write("home/own.md", "own text\n");
        journal = std::make_shared<UnsavedTextJournal>(home / "unsaved");
        journal->record(fileEntry(FileURL(rootsFile), "planted text\n"));
        journal->record(fileEntry(FileURL(ownFile), "typed text\n"));
        journal->flush();
        // Releasing both keys makes the entries look as if an earlier run had left them; an entry
        // still held by a document of this run is not given to another window.
        journal->release(UnsavedTextJournal::keyForFile(FileURL(rootsFile)));
        journal->release(UnsavedTextJournal::keyForFile(FileURL(ownFile)));
        // A map sorts by name, so the result does not depend on the order in which readAll returns
        // the entries.
        std::map<std::string, std::string> ways;
        for (const auto& entry : journal->readAll()) {
            const auto way = howUnsavedTextReturns(entry);
            ways[entry.displayName] = way.way == UnsavedTextReturn::Way::notOffered ? "not-offered" : "offered";
        }
        std::string result;
        for (const auto& [name, way] : ways) result += name + " " + way + " ";
        makeController();
        // The user nobody can read this file but not write to it, so the planted entry must not
        // show and the buffer holds the file's own text. The next file belongs to that user, and
        // there the typed text comes back.
        openInWindow(rootsFile);
        result += "| " + bufferText();
        openInWindow(ownFile);
        result += "| " + bufferText();
        controller->detachDocument();
        return result;
    });
    EXPECT_EQ(outcome, "own.md offered roots.md not-offered | root's text\n| typed text\n");
    EXPECT_EQ(readFile(rootsFile), "root's text\n");
}

} // namespace

} // namespace unsavedTextJournalSafetyTests
