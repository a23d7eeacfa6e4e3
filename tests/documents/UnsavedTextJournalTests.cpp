/*
 * Tests a journal that keeps unsaved text on disk, one entry per document, and gives it back
 * later. The first group drives the journal directly: record queues a write, flush makes the
 * waiting ones, and read or readAll bring entries back. The second group goes through a document
 * controller, so typing makes the entries and saving, discarding or closing decides their fate.
 * The last group plants an entry as an earlier session would have left it, then opens the file or
 * an untitled document. Failure reports and notices arrive through the main loop, so tests that
 * await them have to run it.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "DocumentControllerTestSupport.h"
#include "documents/DocumentContentBuffer.h"
#include "documents/UnsavedTextJournal.h"
#include "platform/Utf16Text.h"
#include "platform/MainThread.h"

namespace penvarro::documents::testing {
namespace {

using test::readFile;

// Gives only the permission bits, or -1 when the path cannot be looked up, which no real mode can
// equal.
int modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// Lists everything in the folder, temporary files included, so a count of one also proves that
// none was left behind. A missing folder gives an empty list.
std::vector<std::string> entryFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fills in the saved text but not base.textHash; the journal has to work the hash out from the
// saved text. In the fixtures further down, a member of the same name hides this function and
// reads an entry instead.
UnsavedTextEntry entryFor(const FileURL& file, std::string text, std::string saved) {
    UnsavedTextEntry entry;
    entry.file = file;
    entry.displayName = file.lastPathComponent();
    entry.text = std::make_shared<const std::string>(std::move(text));
    entry.savedText = std::make_shared<const std::string>(std::move(saved));
    return entry;
}

TEST(UnsavedTextJournal, EntriesArePrivateAndHoldTheTextAndWhereItStarted) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "state" / "unsaved");
    auto entry = entryFor(FileURL(dir / "a.md"), "caf\xC3\xA9\nline two\n", "one\n");
    entry.encoding.encoding = StringEncoding::isoLatin1;
    entry.lineEnding = LineEnding::crlf;
    // These values describe the file on disk, not the text in memory: "one\n" has 4 bytes, but
    // takes 5 when its ending is written as CRLF.
    entry.base.size = 5;
    entry.base.mtimeSec = 1700000000;
    entry.base.mtimeNsec = 42;
    journal.record(entry);
    journal.flush();

    EXPECT_EQ(modeOf(journal.folder()), 0700);
    const auto files = entryFiles(journal.folder());
    ASSERT_EQ(files.size(), 1u) << "no temporary file is left";
    EXPECT_EQ(modeOf(journal.folder() / files[0]), 0600);
    EXPECT_EQ(files[0].find("a.md"), std::string::npos) << "the entry's name does not show the path";

    auto read = journal.read(UnsavedTextJournal::keyForFile(FileURL(dir / "a.md")));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->text, "caf\xC3\xA9\nline two\n");
    EXPECT_EQ(read->file, FileURL(dir / "a.md"));
    EXPECT_EQ(read->displayName, "a.md");
    EXPECT_EQ(read->encoding.encoding, StringEncoding::isoLatin1);
    EXPECT_EQ(read->lineEnding, LineEnding::crlf);
    EXPECT_EQ(read->base.size, 5);
    EXPECT_EQ(read->base.mtimeSec, 1700000000);
    EXPECT_EQ(read->base.mtimeNsec, 42);
    // The test never set this hash. It comes from savedText, and with it a later run can tell
    // whether the file still holds the text that the typing started from.
    EXPECT_EQ(read->base.textHash, UnsavedTextJournal::hashOf("one\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.md")) << "the user's file is never touched";
}

TEST(UnsavedTextJournal, TheLastQueuedWorkForADocumentWins) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    const FileURL a(dir / "a.md");
    const FileURL b(dir / "b.md");
    // All fifty records share one key, so each takes the place of the one before it. The record
    // and the remove for b.md share a key too, and the remove, being last, wins.
    for (int i = 0; i < 50; ++i) journal.record(entryFor(a, "text " + std::to_string(i), ""));
    journal.record(entryFor(b, "b text", ""));
    journal.remove(UnsavedTextJournal::keyForFile(b));
    UnsavedTextEntry untitled;
    untitled.untitledID = "1234";
    untitled.displayName = "Untitled";
    untitled.text = std::make_shared<const std::string>("draft");
    journal.record(untitled);

    // No flush comes first, as readAll makes the waiting writes itself. The texts go into a map by
    // name, so the checks do not depend on the order of the entries.
    auto all = journal.readAll();
    ASSERT_EQ(all.size(), 2u);
    std::map<std::string, std::string> texts;
    for (auto& e : all) texts[e.displayName] = *e.text;
    EXPECT_EQ(texts["a.md"], "text 49");
    EXPECT_EQ(texts["Untitled"], "draft");
    EXPECT_FALSE(journal.read(UnsavedTextJournal::keyForFile(b)));
}

TEST(UnsavedTextJournal, AnEntryTakenFromTheEditedBufferHoldsTheWholeText) {
    test::TempDir dir;
    UnsavedTextJournal journal(dir / "unsaved");
    const FileURL file(dir / "long.md");
    // Several megabytes with multi-byte characters, so that the buffer's parts end next to them.
    std::string long_;
    // Grows the text to at least 3 MiB. The number in each line gets longer on the way (from 9 to
    // 10, from 99 to 100), so the multi-byte characters do not stay at one fixed distance from
    // each other.
    for (int i = 0; long_.size() < (std::size_t{3} << 20); ++i) {
        long_ += "line \xC3\xA9 \xF0\x9F\x98\x80 " + std::to_string(i) + "\n";
    }
    // Changes are given in UTF-16 units, not bytes: é counts as one unit and the emoji as two,
    // against 2 and 4 bytes in UTF-8.
    const std::int64_t units = platform::Utf16Text::utf16Length(long_);
    struct Case {
        const char* name;
        std::vector<model::TextChange> changes; // applied one by one
    };
    // Each change counts its offsets in the text left by the one before. In the second case the
    // title adds 8 units, and the middle change swaps 10 units for 10 (the euro sign and nine
    // more). The text is then units + 8 long, so the last change cuts off its final 8 units.
    const Case cases[] = {
        {"unedited", {}},
        {"edited at both ends and inside",
         {{0, 0, "# Title\n"}, {units / 2, units / 2 + 10, "\xE2\x82\xAC inserted"}, {units, units + 8, ""}}},
        // Deleting half of an emoji (the line "line é 😀 0" has the pair at units 7 and 8).
        {"half an emoji deleted", {{8, 9, ""}}},
        {"everything deleted", {{0, units, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentContentBuffer buffer;
        buffer.setSharedContent(std::make_shared<const std::string>(long_));
        buffer.contentForEditing();
        for (const auto& change : c.changes) {
            const auto length = static_cast<std::int64_t>(platform::Utf16Text::utf16Length(*buffer.sharedContent()));
            ASSERT_TRUE(buffer.applyChanges({change}, length).applied);
        }
        UnsavedTextEntry entry;
        entry.file = file;
        entry.displayName = "long.md";
        entry.pendingText = buffer.snapshot();
        // An unedited buffer hands over its one shared string. After an edit there is none, and
        // the journal has to put the bytes, the length and the hash together from the rest of the
        // snapshot, so the cases must cover both ways.
        ASSERT_EQ(entry.pendingText.utf8 == nullptr, !c.changes.empty()) << "edited text comes as the buffer holds it";
        journal.record(std::move(entry));
        auto read = journal.read(UnsavedTextJournal::keyForFile(file));
        ASSERT_TRUE(read) << "the entry's length and hash match its text";
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of text on a failure.
        // The buffer's own content is the measure, so the half emoji has to come out the same way
        // in both.
        EXPECT_TRUE(*read->text == *buffer.sharedContent());
    }
}

TEST(UnsavedTextJournal, UnreadableEntriesAreSkippedAndKeptAside) {
    test::TempDir dir;
    platform::LogCapture logs;
    UnsavedTextJournal journal(dir / "unsaved");
    journal.record(entryFor(FileURL(dir / "good.md"), "good text", ""));
    journal.flush();
    const auto goodName = entryFiles(journal.folder())[0];
    const std::string good = readFile(journal.folder() / goodName);
    // An entry is a version line, a header line and then the text. This finds the second line
    // break: in "v\nh\ntext" the first is at 1, the search goes on from 2 and finds 3, so the text
    // begins at headerEnd + 1, which is 4.
    const auto headerEnd = good.find('\n', good.find('\n') + 1);

    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each case is broken in its own way. The truncated entry lacks its last 3 bytes, so its
    // length is wrong. The altered one keeps the length, as both texts have 9 bytes, and only the
    // hash gives it away. The unreadable one is a folder under an entry's name, and the too-large
    // one is a good entry stretched past the size limit.
    const std::vector<Case> cases = {
        {"corrupt", [](const auto& p) { std::ofstream(p) << "penvarro-unsaved-text 1\n{not json\ntext"; }},
        {"truncated", [&](const auto& p) { std::ofstream(p) << good.substr(0, good.size() - 3); }},
        {"altered", [&](const auto& p) { std::ofstream(p) << good.substr(0, headerEnd + 1) << "GOOD TEXT"; }},
        {"foreign", [](const auto& p) { std::ofstream(p) << "hello"; }},
        {"unreadable", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"too-large",
         [&](const auto& p) {
             std::ofstream(p) << good;
             std::filesystem::resize_file(p, kMaximumTextFileSize + 1024 * 1024);
         }},
    };
    for (const auto& c : cases) c.make(journal.folder() / ("file-" + c.name + ".entry"));

    auto all = journal.readAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(*all[0].text, "good text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = "file-" + c.name + ".entry";
        EXPECT_FALSE(std::filesystem::exists(journal.folder() / name));
        EXPECT_TRUE(std::filesystem::exists(journal.keptAsideFolder() / name)) << "never deleted";
        EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "Skipped the unsaved-text entry " + name));
    }
    EXPECT_EQ(journal.readAll().size(), 1u) << "a kept-aside entry is not looked at again";
}

TEST(UnsavedTextJournal, AFolderThatCannotBeWrittenIsReportedOncePerFailure) {
    test::TempDir dir;
    // A file where the folder should be: nothing can be written under it.
    auto blocker = dir.write("state", "not a folder");
    // With a plain file as part of the path, the system answers ENOTDIR, which is where the
    // expected reason comes from.
    UnsavedTextJournal journal(blocker / "unsaved");
    std::vector<std::string> reasons;
    journal.addWriteFailureObserver([&](const std::string& reason) { reasons.push_back(reason); });
    journal.record(entryFor(FileURL(dir / "a.md"), "one", ""));
    journal.record(entryFor(FileURL(dir / "b.md"), "two", ""));
    journal.flush();
    // This write fails in a later flush than the first two, but still brings no new report, since
    // no write has succeeded in between.
    journal.record(entryFor(FileURL(dir / "a.md"), "three", ""));
    journal.flush();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !reasons.empty(); }));
    // The reports are queued in order: one posted after the first would be there by now.
    bool drained = false;
    platform::dispatchToMain([&] { drained = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return drained; }));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "Not a directory.");

    // Writable again: the writes go on, and a later failure is reported again.
    std::filesystem::remove(blocker);
    // A write that succeeds ends the run of failures, so the next failure counts as new and is
    // told again.
    journal.record(entryFor(FileURL(dir / "a.md"), "four", ""));
    journal.flush();
    auto entry = journal.read(UnsavedTextJournal::keyForFile(FileURL(dir / "a.md")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->text, "four");
    std::filesystem::remove_all(blocker);
    dir.write("state", "not a folder");
    journal.record(entryFor(FileURL(dir / "a.md"), "five", ""));
    journal.flush();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return reasons.size() == 2; }));
}

TEST(UnsavedTextJournal, AFullDiskSaysSo) {
    test::TempDir dir;
    const auto mountPoint = dir / "small";
    std::filesystem::create_directory(mountPoint);
    // The text written below is four times the size of this whole file system (256 KiB against 64
    // KiB), so the write is sure to run out of space.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    }
    std::string reason;
    {
        // The block ends the journal before the unmount, which would fail while a file on that
        // file system is still open. The reason is declared outside, because it is checked
        // afterwards and must outlive the observer that writes to it.
        UnsavedTextJournal journal(mountPoint / "unsaved");
        journal.addWriteFailureObserver([&](const std::string& r) { reason = r; });
        journal.record(entryFor(FileURL(dir / "a.md"), std::string(256 * 1024, 'x'), ""));
        journal.flush();
        EXPECT_TRUE(entryFiles(journal.folder()).empty()) << "no partial entry or temporary file is left";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !reason.empty(); }));
    }
    ::umount(mountPoint.c_str());
    EXPECT_EQ(reason, "The disk is full.");
}

// --- The journal as documents use it ---

struct UnsavedTextJournalDocumentTests : DocumentControllerFixture {
    // The journal and the delay are set before makeController. A test that swaps the journal, the
    // writer or a delay has to call makeController again for the change to reach the controller.
    void SetUp() override {
        journal = std::make_shared<UnsavedTextJournal>(dir / "journal");
        // The idle autosave would write the file while the tests look at the kept text.
        idleDelay = std::chrono::hours(1);
        makeController();
    }
    std::optional<UnsavedTextEntry> entryFor(const std::filesystem::path& path) {
        return journal->read(UnsavedTextJournal::keyForFile(FileURL(path)));
    }
    // Waits until the entry for `path` holds `text`.
    bool waitForEntry(const std::filesystem::path& path, const std::string& text) {
        // A missing entry and one that holds an earlier text both mean not yet. Each look also
        // makes the writes that wait, so the test does not depend on the journal's delay once the
        // document has queued its text.
        return test::runMainLoopUntil([&] {
            auto entry = entryFor(path);
            return entry && *entry->text == text;
        });
    }
};

TEST_F(UnsavedTextJournalDocumentTests, TypedTextIsKeptUntilSavedAndTheFileIsNotTouched) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    type("one two three");
    ASSERT_TRUE(waitForEntry(path, "one two three"));
    auto entry = entryFor(path);
    // Two versions were typed by now, yet the base still describes the file as it was opened:
    // "one", 3 bytes.
    EXPECT_EQ(entry->base.textHash, UnsavedTextJournal::hashOf("one"));
    EXPECT_EQ(entry->base.size, 3);
    EXPECT_EQ(readFile(path), "one");

    platform::runBlocking(controller->savePolicy()->saveManually());
    journal->flush();
    EXPECT_EQ(readFile(path), "one two three");
    EXPECT_FALSE(entryFor(path)) << "a saved text needs no entry";
}

TEST_F(UnsavedTextJournalDocumentTests, AJournalThatCannotBeWrittenIsToldOnceAndTypingAndSavingGoOn) {
    // A file where the journal's folder should be: nothing can be kept.
    auto blocker = dir.write("state", "not a folder");
    journal = std::make_shared<UnsavedTextJournal>(blocker / "unsaved");
    makeController();
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->notices()->notice().has_value(); }));
    EXPECT_EQ(controller->notices()->notice()->kind, DocumentNotice::Kind::journalUnavailable);
    EXPECT_EQ(controller->notices()->notice()->message,
              "Penvarro cannot keep a copy of your unsaved changes in case it quits unexpectedly. Not a directory. "
              "Saving works as before.");
    controller->notices()->dismiss();
    type("one two three");
    journal->flush();
    // There is no event to wait for when nothing should happen, so the loop gets a fixed time in
    // which a second notice would turn up. The first one was dismissed above, or it would hide the
    // difference.
    test::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(controller->notices()->notice()) << "told once";
    EXPECT_EQ(bufferText(), "one two three");
    platform::runBlocking(controller->savePolicy()->saveManually());
    EXPECT_EQ(readFile(path), "one two three");
}

TEST_F(UnsavedTextJournalDocumentTests, WhatEndsAnEntry) {
    struct Case {
        std::string name;
        std::function<void(PenvarroDocument&, const std::filesystem::path&)> act;
        bool kept;
    };
    // The first three acts leave nothing unsaved, so the entry goes. Closing the window leaves the
    // typed text with no other home, so its entry must stay.
    const std::vector<Case> cases = {
        {"typing back to the saved text", [this](PenvarroDocument&, const auto&) { type("one"); }, false},
        {"Discard", [](PenvarroDocument& d, const auto&) { d.revertToSavedContent(); }, false},
        {"revert to the file",
         [](PenvarroDocument& d, const auto& p) { (void)platform::runBlocking(d.revertToContentsOfURL(FileURL(p))); },
         false},
        {"closing the window unsaved", [this](PenvarroDocument&, const auto&) { controller->detachDocument(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file of its own, so that an entry left by one, such as that of the
        // closed window, is not restored into the next.
        auto path = dir.write(c.name + ".md", "one");
        ASSERT_TRUE(openInWindow(path));
        type("one and more");
        ASSERT_TRUE(waitForEntry(path, "one and more"));
        auto document = controller->currentDocument();
        c.act(*document, path);
        journal->flush();
        EXPECT_EQ(entryFor(path).has_value(), c.kept);
        EXPECT_EQ(readFile(path), "one");
    }
}

TEST_F(UnsavedTextJournalDocumentTests, ATextTypedJustBeforeCloseIsKept) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    // Nothing waits for the entry between the typing and this call, so closing must not lose a
    // text whose write is still to come.
    controller->detachDocument();
    journal->flush();
    auto entry = entryFor(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->text, "one two");
}

TEST_F(UnsavedTextJournalDocumentTests, AChangeAfterAWriteMadeBeforeItsTimeIsWrittenToo) {
    // The burst's write is due only in an hour, so nothing but the journal's own state can
    // say that it was made already.
    journalDelay = std::chrono::hours(1);
    makeController();
    struct Case {
        std::string name;
        // What makes the waiting write now.
        std::function<void()> makeWaitingWrites;
    };
    const std::vector<Case> cases = {
        {"another window reads the text kept for its file",
         [this] { (void)journal->read(UnsavedTextJournal::keyForFile(FileURL(dir / "other.md"))); }},
        {"the start looks for text kept by an earlier run", [this] { (void)journal->readAll(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.write(c.name + ".md", "one");
        ASSERT_TRUE(openInWindow(path));
        type("one t");
        // Each of these acts asks for something else but makes the waiting writes on its way, so
        // "one t" reaches the disk long before its hour.
        c.makeWaitingWrites();
        auto early = entryFor(path);
        ASSERT_TRUE(early);
        EXPECT_EQ(*early->text, "one t");
        // The last keys of the burst come after that write.
        type("one tw");
        // If the document still counted on the early write to pick up these keys, no write would
        // be queued, the flush would have nothing to do and the entry would stay at "one t".
        type("one two");
        journal->flush();
        auto entry = entryFor(path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(*entry->text, "one two") << "the keys after the early write have a write of their own";
    }
}

TEST_F(UnsavedTextJournalDocumentTests, SaveAsMovesTheEntryToTheNewFile) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    ASSERT_TRUE(waitForEntry(path, "one two"));
    auto document = controller->currentDocument();
    auto other = dir / "b.md";
    auto saved = platform::runBlocking(
        document->saveToURL(FileURL(other), "text/markdown", platform::SaveOperation::saveAs));
    ASSERT_TRUE(saved);
    // Save As puts the text on disk in b.md, so after the flush neither the old file nor the new
    // one needs an entry.
    journal->flush();
    EXPECT_FALSE(entryFor(path));
    EXPECT_FALSE(entryFor(other));
    EXPECT_EQ(readFile(other), "one two");
}

TEST_F(UnsavedTextJournalDocumentTests, UntitledDocumentsAreKeptUnderTheirIdentity) {
    auto item = platform::runBlocking(controller->createUntitledDocument());
    controller->contentDidChange(item.id(), std::string("draft text"));
    auto document = controller->currentDocument();
    // An untitled document has no path to make a key from, so its own ID takes that place. The
    // entry comes back with the ID and without a file.
    const auto key = UnsavedTextJournal::keyForUntitled(document->untitledID());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return journal->read(key).has_value(); }));
    auto entry = journal->read(key);
    EXPECT_EQ(*entry->text, "draft text");
    EXPECT_FALSE(entry->file);
    EXPECT_EQ(entry->untitledID, document->untitledID());
}

} // namespace
} // namespace penvarro::documents::testing

// --- Putting kept text back ---

namespace penvarro::documents::testing {
namespace {

struct UnsavedTextRestoreTests : UnsavedTextJournalDocumentTests {
    // What an earlier session left: `text` typed into `path`, which then held `saved`.
    void leaveEntry(const std::filesystem::path& path, const std::string& saved, const std::string& text) {
        UnsavedTextEntry entry;
        entry.file = FileURL(path);
        entry.displayName = path.filename().string();
        entry.text = std::make_shared<const std::string>(text);
        // The hash of this text goes into the entry. It no longer matches the file once the file
        // has been rewritten, which is how a change on disk can be noticed.
        entry.savedText = std::make_shared<const std::string>(saved);
        journal->record(entry);
        journal->flush();
        // Written by another run: no document of this one holds it.
        journal->release(entry.key());
    }
};

TEST_F(UnsavedTextRestoreTests, KeptTextComesBackEditedAndNothingIsWrittenUntilSaved) {
    auto path = dir.write("a.md", "one");
    leaveEntry(path, "one", "one two");
    ASSERT_TRUE(openInWindow(path));
    EXPECT_EQ(bufferText(), "one two");
    EXPECT_TRUE(window->edited);
    EXPECT_EQ(window->subtitle, "Edited");
    ASSERT_TRUE(controller->notices()->notice());
    EXPECT_EQ(controller->notices()->notice()->message, "Unsaved changes from a previous session were restored.");
    EXPECT_TRUE(controller->notices()->notice()->offersDiscard);

    // Automatic saves leave the file alone.
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    // The answer is true though nothing was written: the switch may go ahead, because the text is
    // still held by its entry.
    EXPECT_TRUE(platform::runBlocking(controller->savePolicy()->saveBeforeSwitch()));
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(entryFor(path));

    platform::runBlocking(controller->savePolicy()->saveManually());
    journal->flush();
    EXPECT_EQ(readFile(path), "one two");
    EXPECT_FALSE(entryFor(path));
    EXPECT_FALSE(controller->notices()->notice()) << "the bar goes with the saved text";
}

TEST_F(UnsavedTextRestoreTests, DiscardPutsTheFileBackAndDropsTheEntry) {
    auto path = dir.write("a.md", "one");
    leaveEntry(path, "one", "one two");
    ASSERT_TRUE(openInWindow(path));
    ASSERT_EQ(bufferText(), "one two");
    controller->reading()->discardRestoredText();
    // The file is read back on the pool; the window stays live meanwhile.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return bufferText() == "one"; }));
    journal->flush();
    EXPECT_FALSE(window->edited);
    EXPECT_FALSE(controller->notices()->notice());
    EXPECT_FALSE(entryFor(path));
    EXPECT_EQ(readFile(path), "one");
}

TEST_F(UnsavedTextRestoreTests, JournalCases) {
    struct Case {
        std::string name;
        // Makes the situation; answers the file the window opens.
        std::function<std::filesystem::path(UnsavedTextRestoreTests&)> arrange;
        std::string expectedText;
        std::optional<std::string> expectedNotice;
    };
    const std::vector<Case> cases = {
        {"file changed on disk since",
         [](UnsavedTextRestoreTests& t) {
             auto path = t.dir.write("changed.md", "one");
             t.leaveEntry(path, "one", "one two");
             // The file is rewritten after the entry was left, so it no longer holds the "one"
             // that the typing started from. The kept text comes back all the same, with a longer
             // notice that warns of the change.
             t.dir.write("changed.md", "changed elsewhere");
             return path;
         },
         "one two",
         "Unsaved changes from a previous session were restored. The file has changed on disk since then; saving "
         "will replace it."},
        {"corrupt entry",
         [](UnsavedTextRestoreTests& t) {
             auto path = t.dir.write("corrupt.md", "one");
             std::filesystem::create_directories(t.journal->folder());
             // The header promises 99 bytes, while only the 5 of "short" follow, so the entry is
             // refused and the window shows the file.
             std::ofstream(t.journal->folder() / (UnsavedTextJournal::keyForFile(FileURL(path)) + ".entry"))
                 << "penvarro-unsaved-text 1\n{\"textBytes\": 99}\nshort";
             return path;
         },
         "one", std::nullopt},
        {"no entry", [](UnsavedTextRestoreTests& t) { return t.dir.write("plain.md", "one"); }, "one", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = c.arrange(*this);
        ASSERT_TRUE(openInWindow(path));
        EXPECT_EQ(bufferText(), c.expectedText);
        EXPECT_EQ(controller->notices()->notice() ? std::optional(controller->notices()->notice()->message)
                                                  : std::nullopt,
                  c.expectedNotice);
        EXPECT_NE(readFile(path), "one two") << "nothing is written by the restore";
        controller->detachDocument();
    }
}

TEST_F(UnsavedTextRestoreTests, ASecondWindowOnTheFileDoesNotTakeTheFirstOnesText) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    ASSERT_TRUE(waitForEntry(path, "one two"));

    auto secondWindow = std::make_shared<FakeDocumentWindow>();
    // The second and third windows get the fixture's services and document registry, so they work
    // with the same journal as the first one.
    DocumentControllerServices s;
    s.document = services();
    s.saveDialog = saveDialog;
    s.documentRegistry = &registry;
    auto second = DocumentController::create(secondWindow, s, idleDelay);
    ASSERT_TRUE(platform::runBlocking(second->openFile(FileURL(path))));
    platform::runBlocking(second->reading()->waitForContent());
    // The entry exists, but the first window's document holds it, so this window shows the file as
    // it is on disk. Taking the text here would leave two windows with the same unsaved changes.
    EXPECT_EQ(*second->currentDocument()->contentBuffer().sharedContent(), "one");
    EXPECT_FALSE(second->notices()->notice());
    second->detachDocument();

    // Once the first window has closed, the file's next window gets the text back.
    controller->detachDocument();
    // Detaching gives the entry up without deleting it. The flush makes sure that it is on disk
    // before the third window opens the file.
    journal->flush();
    auto thirdWindow = std::make_shared<FakeDocumentWindow>();
    auto third = DocumentController::create(thirdWindow, s, idleDelay);
    ASSERT_TRUE(platform::runBlocking(third->openFile(FileURL(path))));
    platform::runBlocking(third->reading()->waitForContent());
    ASSERT_TRUE(third->currentDocument());
    EXPECT_EQ(*third->currentDocument()->contentBuffer().sharedContent(), "one two");
    EXPECT_TRUE(third->notices()->notice());
    third->detachDocument();
}

TEST_F(UnsavedTextRestoreTests, TextOfAFileThatIsGoneComesBackUntitledUnderItsOldName) {
    auto path = dir.write("gone.md", "one");
    leaveEntry(path, "one", "one two");
    std::filesystem::remove(path);
    auto entry = journal->read(UnsavedTextJournal::keyForFile(FileURL(path)));
    ASSERT_TRUE(entry);

    (void)platform::runBlocking(controller->createUntitledDocument());
    // Puts the text into the untitled document that is open now. No reason is passed, and the
    // notice then says that the file no longer exists.
    controller->reading()->restoreUntitledText(*entry);
    journal->flush();
    auto document = controller->currentDocument();
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "one two");
    EXPECT_EQ(document->displayName(), "gone.md");
    EXPECT_TRUE(window->edited);
    ASSERT_TRUE(controller->notices()->notice());
    EXPECT_EQ(
        controller->notices()->notice()->message,
        "Unsaved changes from a previous session were restored. Their file \u201Cgone.md\u201D no longer exists.");
    EXPECT_FALSE(entryFor(path)) << "the text is kept as the untitled document's now";
    // The text moves from the file's key to the untitled document's. The journal drops an entry
    // that is being replaced only once the new one is written, so the text has an entry throughout
    // the move.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return journal->read(UnsavedTextJournal::keyForUntitled(document->untitledID())).has_value(); }));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing recreates the file";
}

TEST_F(UnsavedTextRestoreTests, TextThatCannotGoBackIntoItsFileComesBackUntitledNamingTheFile) {
    auto path = dir / "notes.md";
    std::filesystem::create_directory(path); // a folder where the file was
    leaveEntry(path, "one", "one two");
    auto entry = journal->read(UnsavedTextJournal::keyForFile(FileURL(path)));
    ASSERT_TRUE(entry);
    const auto way = howUnsavedTextReturns(*entry);
    ASSERT_EQ(way.way, UnsavedTextReturn::Way::asUntitled);

    (void)platform::runBlocking(controller->createUntitledDocument());
    // The reason from howUnsavedTextReturns ends the notice as it stands, after "cannot take them
    // back:". It therefore has to be a clause that begins in lower case and brings its own full
    // stop.
    controller->reading()->restoreUntitledText(*entry, way.whyNotInFile);
    EXPECT_EQ(bufferText(), "one two");
    ASSERT_TRUE(controller->notices()->notice());
    EXPECT_EQ(controller->notices()->notice()->message,
              "Unsaved changes from a previous session were restored. Their file \u201Cnotes.md\u201D cannot take "
              "them back: it is a folder now.");
    // Kept under the untitled document from now on, and never without an entry meanwhile.
    journal->flush();
    EXPECT_FALSE(entryFor(path));
    EXPECT_TRUE(journal->read(UnsavedTextJournal::keyForUntitled(controller->currentDocument()->untitledID())));
}

TEST_F(UnsavedTextRestoreTests, RestoredTextOfAFileWithMixedLineEndingsTellsBothAndAutosavesChangeNoEnding) {
    // Two endings are CRLF and one is LF. The buffer and the entry hold the text with LF alone, so
    // the texts compared below have no CR in them, while the file on disk keeps its mixture.
    const std::string mixed = "one\r\ntwo\nthree\r\n";
    auto path = dir.write("mixed.md", mixed);
    leaveEntry(path, "one\ntwo\nthree\n", "one\ntwo\nthree\nfour\n");
    ASSERT_TRUE(openInWindow(path));
    EXPECT_EQ(bufferText(), "one\ntwo\nthree\nfour\n");
    ASSERT_TRUE(controller->notices()->notice());
    // One notice carries both messages, and its kind is that of the restored text. The line
    // endings get a notice of their own only after the restored text is discarded, at the end of
    // this test.
    EXPECT_EQ(controller->notices()->notice()->kind, DocumentNotice::Kind::restoredUnsavedText);
    EXPECT_EQ(controller->notices()->notice()->message,
              "Unsaved changes from a previous session were restored. \u201Cmixed.md\u201D uses more than one kind "
              "of line ending. Saving it will make them all CRLF (Windows).");
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    (void)platform::runBlocking(
        controller->savePolicy()->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false));
    EXPECT_EQ(readFile(path), mixed) << "only the user's own Save changes the endings, after being told";

    // Discarding the restored text shows what the bar told of the file itself again.
    controller->reading()->discardRestoredText();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return bufferText() == "one\ntwo\nthree\n"; }));
    ASSERT_TRUE(controller->notices()->notice());
    EXPECT_EQ(controller->notices()->notice()->kind, DocumentNotice::Kind::mixedLineEndings);
}

TEST_F(UnsavedTextRestoreTests, AFailedAutosaveShowsInTheWindowOncePerCause) {
    platform::LogCapture logs;
    // Replacing is denied, and the write in place runs out of space (the original is put back).
    auto inPlace = std::make_shared<FailingInPlaceWriter>();
    inPlace->failAt = InPlaceWriteFailure::Stage::afterMutation;
    // The replacer refuses, which leaves the write in place to be tried, and that one fails after
    // it has already changed the file. This is why the message speaks of the original content
    // being restored. The writer must be set before makeController.
    writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
    makeController();
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one two");
    EXPECT_EQ(platform::runBlocking(
                  controller->savePolicy()->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false)),
              SaveAttemptResult::failed);
    ASSERT_TRUE(controller->notices()->notice());
    EXPECT_EQ(controller->notices()->notice()->kind, DocumentNotice::Kind::saveFailed);
    EXPECT_EQ(controller->notices()->notice()->message,
              "The document \u201Ca.md\u201D could not be saved. The save failed, but the original file content was "
              "restored. The disk is full.");
    EXPECT_TRUE(alerts->alerts().empty()) << "an automatic save never puts up an alert";

    // The original written back is the program's own write, settled before the next try.
    auto settled = [&] {
        // The document may still be dealing with that write as a change from outside, so each
        // further try waits until it has finished.
        return test::runMainLoopUntil(
            [&] { return !controller->currentDocument()->externalChangeCoordinator().isReconcilingExternalChange(); });
    };
    // The same failure again: the bar the user hid stays hidden.
    controller->notices()->dismiss();
    // Arms one more failure. The count is back at 0 after the second try, which shows that the try
    // got as far as this writer and leaves the third free to succeed.
    inPlace->failuresLeft = 1;
    ASSERT_TRUE(settled());
    EXPECT_EQ(platform::runBlocking(
                  controller->savePolicy()->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false)),
              SaveAttemptResult::failed);
    // The cause is the same, so the dismissed notice is not put up again. The save still answers
    // failed, and the failure goes to the log.
    EXPECT_FALSE(controller->notices()->notice());

    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "Document save failed for idle_autosave"));
    EXPECT_EQ(inPlace->failuresLeft, 0) << "the second try reached the disk";
    // The next try succeeds: the text is on disk.
    ASSERT_TRUE(settled());
    EXPECT_EQ(platform::runBlocking(
                  controller->savePolicy()->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false)),
              SaveAttemptResult::saved);
    EXPECT_EQ(readFile(path), "one two");
}

} // namespace
} // namespace penvarro::documents::testing
