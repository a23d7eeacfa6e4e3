/*
 * Tests the stored version history service against a store on disk, with a clock, read failures
 * and store refusals under the test's control. Saving goes through appendVersion, which tries to
 * finish cheaply by a file stamp, then reads the file, compares it with the newest version and
 * adds a new one if they differ. Snapshots of unsaved text go into the same store. Stamps, failure
 * counts per volume and cached version lists carry over between calls, so many tests depend on the
 * exact order of writes, clock steps and calls.
 */
#include "VersionHistoryTestSupport.h"

#include <dirent.h>
#include <sys/random.h>

#include "documents/VersionStoragePolicy.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace penvarro::git::testing {
namespace {

using documents::SaveBeforeVersionUnavailableReason;
using documents::VersionStoragePolicy;
using platform::LogCapture;
using platform::StoredVersion;
using Reason = SaveBeforeVersionUnavailableReason;

// The environment is built anew for each test, so stamps, failure counts and cached lists start
// empty.
struct VersionHistoryServiceTests : ::testing::Test {
    VersionHistoryEnvironment env;
    StoredVersionHistoryService& service() { return *env.service; }
};

// Each row sets a file up and calls appendVersion once more; the first step that decides
// ends the call.
TEST_F(VersionHistoryServiceTests, AppendVersionDecidesInOrder) {
    struct Case {
        const char* name;
        // Brings a new environment into the state the row needs and returns the file to append.
        // Calls made in here do their own logging and adding before the measured call.
        std::function<FileURL(VersionHistoryEnvironment&)> arrange;
        VersionStoragePolicy policy;
        bool added;
        // Whether the result must carry the file's bytes. This shows how far the call got: a stamp
        // hit ends before the read, a content match after it.
        bool read;
        std::vector<std::string> storedAfter;
        const char* logged; // nullptr: nothing of appendVersion is logged
    };
    // Both a successful add and a skipped duplicate answer with this policy, so versionAdded is
    // what tells them apart.
    const auto unknown = VersionStoragePolicy::unknown();
    const auto manual = [](Reason reason) { return VersionStoragePolicy::manualSaveRequired(reason); };
    const std::vector<Case> cases = {
        {"no file",
         [](auto& e) { return FileURL(e.dir / "never-written.md"); },
         VersionStoragePolicy::autosaveAllowed(),
         false,
         false,
         {},
         nullptr},
        {"stamp hit",
         [](auto& e) {
             // The first call adds the version and leaves a stamp. The file is not touched again,
             // so the measured call stops at the stamp without reading.
             auto url = e.write("a.md", "one");
             EXPECT_TRUE(e.service->appendVersion(url).versionAdded);
             return url;
         },
         unknown,
         false,
         false,
         {"one"},
         "appendVersion skipped: stamp hit for a.md"},
        {"unreadable file",
         [](auto& e) {
             // The file exists and can be found, but reading it fails; this is a different answer
             // from the row with no file, which allows autosave.
             e.failReads = true;
             return e.write("a.md", "one");
         },
         manual(Reason::cannotReadCurrentData),
         false,
         false,
         {},
         "appendVersion skipped: cannot read current data at a.md"},
        {"volume marked unsupported",
         [](auto& e) {
             auto url = e.write("a.md", "one");
             e.refuse(true);
             // Three failures in a row mark the volume, so the measured fourth call is turned away
             // by the mark. It still returns the bytes, since the file is read before that answer
             // is given.
             for (int i = 0; i < 3; ++i) EXPECT_FALSE(e.service->appendVersion(url).versionAdded);
             return url;
         },
         manual(Reason::cachedUnsupportedVolume),
         false,
         true,
         {},
         "appendVersion skipped: temporarily cached unsupported version storage for a.md"},
        {"newest version of a different size",
         [](auto& e) {
             // Three bytes are stored and five are written, so the sizes alone show that the text
             // is new.
             auto url = e.write("a.md", "one");
             EXPECT_TRUE(e.service->appendVersion(url).versionAdded);
             return e.write("a.md", "three");
         },
         unknown,
         true,
         true,
         {"one", "three"},
         "appendVersion added for a.md; priorCount=1"},
        {"same size, other bytes",
         [](auto& e) {
             // Both texts are three bytes long. The size cannot decide here, and the bytes have to
             // be compared.
             auto url = e.write("a.md", "abc");
             EXPECT_TRUE(e.service->appendVersion(url).versionAdded);
             return e.write("a.md", "xyz");
         },
         unknown,
         true,
         true,
         {"abc", "xyz"},
         "appendVersion added for a.md; priorCount=1"},
        {"unreadable newest version",
         [](auto& e) {
             auto url = e.write("a.md", "one");
             EXPECT_TRUE(e.service->appendVersion(url).versionAdded);
             // Removes the stored content but not the version's entry. The file then gets the same
             // "one" again, yet a version is added, because there is nothing left to compare it
             // with.
             fs::remove(e.store->otherVersions(url.path())->front().contentPath);
             return e.write("a.md", "one");
         },
         // The removed version reads as empty; the new one holds the bytes.
         unknown,
         true,
         true,
         {"", "one"},
         "appendVersion added for a.md; priorCount=1"},
        {"equal bytes",
         [](auto& e) {
             // Writing the same text again moves the modification time. The stamp misses, the file
             // is read, and the equal bytes end the call.
             auto url = e.write("a.md", "one");
             EXPECT_TRUE(e.service->appendVersion(url).versionAdded);
             return e.write("a.md", "one");
         },
         unknown,
         false,
         true,
         {"one"},
         "appendVersion skipped: dedup hit for a.md (content unchanged vs latest)"},
        {"add succeeds",
         [](auto& e) { return e.write("a.md", "one"); },
         unknown,
         true,
         true,
         {"one"},
         "appendVersion added for a.md; priorCount=0"},
        {"add fails",
         [](auto& e) {
             // A single failure: the volume is not marked yet, so the reason is the failed add and
             // not the cached one.
             auto url = e.write("a.md", "one");
             e.refuse(true);
             return url;
         },
         manual(Reason::addVersionFailed),
         false,
         true,
         {},
         "appendVersion failed for a.md; priorCount=0, consecutiveFailures=1, domain=POSIX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses its own environment and not the fixture's, so that stamps and failure counts of one
        // row cannot decide the next.
        VersionHistoryEnvironment e;
        const FileURL url = c.arrange(e);
        // Opened after arrange, so messages from the preparing calls cannot satisfy the check or
        // spoil the row that expects no log.
        LogCapture capture;
        auto result = e.service->appendVersion(url);
        EXPECT_EQ(result.policy, c.policy);
        EXPECT_EQ(result.versionAdded, c.added);
        EXPECT_EQ(result.bytesRead.has_value(), c.read);
        if (c.read) {
            // Reads the file again to show that the returned bytes are its whole content, ready
            // for a caller to use without a second read.
            std::ifstream in(url.path(), std::ios::binary);
            EXPECT_EQ(*result.bytesRead, std::string(std::istreambuf_iterator<char>(in), {}));
        }
        if (c.logged) {
            EXPECT_TRUE(capture.contains(c.logged));
        } else {
            EXPECT_TRUE(capture.lines("VersionHistory").empty());
        }
        // A "content.off" entry in the store folder shows that the row left the store refusing.
        // The refusal is lifted before the stored texts are read.
        if (fs::exists(e.storeFolder / "content.off")) e.refuse(false);
        EXPECT_EQ(e.storedTexts(url), c.storedAfter);
    }
}

TEST_F(VersionHistoryServiceTests, DedupHitStoresTheStampSoTheNextCallStopsThere) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    // Same text, new modification time: the first stamp misses and the content match must leave a
    // fresh one. Without it each later call would read and compare the file again.
    url = env.write("a.md", "one");
    EXPECT_FALSE(service().appendVersion(url).versionAdded);
    LogCapture capture;
    auto again = service().appendVersion(url);
    // Missing bytes prove that the file was not opened for its content; versionAdded alone would
    // also be false after a content match.
    EXPECT_FALSE(again.bytesRead);
    EXPECT_TRUE(capture.contains("stamp hit"));
    // A write moves the modification time: the stamp no longer matches.
    url = env.write("a.md", "two");
    EXPECT_TRUE(service().appendVersion(url).versionAdded);
}

TEST_F(VersionHistoryServiceTests, AFailedAddLeavesNoStamp) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    EXPECT_EQ(service().stampCount(), 1u);
    // A snapshot of the same file goes through the add as well and drops the stamp first.
    env.refuse(true);
    // The snapshot's text differs from the newest version, so no content match can end the call
    // before the add that is meant to fail.
    EXPECT_FALSE(service().storeSnapshot("local", url));
    EXPECT_EQ(service().stampCount(), 0u);
    env.refuse(false);
    auto result = service().appendVersion(url);
    EXPECT_TRUE(result.bytesRead) << "no stamp: the file is read and compared";
    // The file still says "one", as the newest version does, so the read ends in a content match
    // and not in a second version.
    EXPECT_FALSE(result.versionAdded);
}

TEST_F(VersionHistoryServiceTests, ThreeFailuresInARowMarkTheVolumeForFiveMinutes) {
    auto url = env.write("a.md", "one");
    env.refuse(true);
    // Each use makes a real appendVersion call and so can raise the failure count. The number and
    // order of these calls is part of the test.
    const auto reason = [&] { return service().appendVersion(url).policy.reason(); };
    {
        LogCapture capture;
        EXPECT_EQ(reason(), Reason::addVersionFailed);
        EXPECT_EQ(reason(), Reason::addVersionFailed);
        EXPECT_EQ(reason(), Reason::addVersionFailed);
        EXPECT_TRUE(capture.contains("consecutiveFailures=1"));
        EXPECT_TRUE(capture.contains("consecutiveFailures=2"));
        EXPECT_TRUE(capture.contains("consecutiveFailures=3"));
        EXPECT_TRUE(capture.contains("addOfItem failed for"));
    }
    {
        LogCapture capture;
        // The clock stood still during the three failures, so this is 299 of the 300 seconds the
        // mark lasts.
        env.clockNow += 299s;
        EXPECT_EQ(reason(), Reason::cachedUnsupportedVolume);
        EXPECT_FALSE(capture.contains("addOfItem")) << "no attempt while the volume is marked";
    }
    // The window is over: counting starts from zero, and a third failure marks it again.
    env.clockNow += 2s;
    {
        LogCapture capture;
        EXPECT_EQ(reason(), Reason::addVersionFailed);
        EXPECT_TRUE(capture.contains("consecutiveFailures=1"));
    }
    // With the failure logged just above, these two make three in a row and start a second window.
    EXPECT_EQ(reason(), Reason::addVersionFailed);
    EXPECT_EQ(reason(), Reason::addVersionFailed);
    env.clockNow += 299s;
    // This is 600 seconds after the first mark and 299 after the second. The answer can come only
    // from the new mark, as the first ran out long before.
    EXPECT_EQ(reason(), Reason::cachedUnsupportedVolume);
    env.clockNow += 2s;
    // A success in between resets the count.
    EXPECT_EQ(reason(), Reason::addVersionFailed);
    // Two failures, one short of a mark. The success that follows must clear them, or the next
    // failure would be logged as the third.
    EXPECT_EQ(reason(), Reason::addVersionFailed);
    env.refuse(false);
    EXPECT_TRUE(service().appendVersion(url).versionAdded);
    env.refuse(true);
    // New text is needed here: the stamp of "one" would end the call before it reached the
    // refusing store.
    url = env.write("a.md", "two");
    LogCapture capture;
    EXPECT_EQ(reason(), Reason::addVersionFailed);
    EXPECT_TRUE(capture.contains("consecutiveFailures=1"));
}

TEST_F(VersionHistoryServiceTests, AContentMatchClearsTheFailures) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    url = env.write("a.md", "two");
    env.refuse(true);
    EXPECT_FALSE(service().appendVersion(url).versionAdded);
    EXPECT_FALSE(service().appendVersion(url).versionAdded);
    env.refuse(false);
    url = env.write("a.md", "one"); // equals the newest version
    // The match adds nothing but still counts as a good outcome for the volume.
    EXPECT_FALSE(service().appendVersion(url).policy.isManualSaveRequired());
    url = env.write("a.md", "three");
    env.refuse(true);
    LogCapture capture;
    EXPECT_EQ(service().appendVersion(url).policy.reason(), Reason::addVersionFailed);
    // Two failures came before the match. Had they been kept, this one would be logged as 3 and
    // would mark the volume.
    EXPECT_TRUE(capture.contains("consecutiveFailures=1"));
}

TEST_F(VersionHistoryServiceTests, WithoutAVolumeKeyFailuresAreNeverCounted) {
    env.noVolumeKey = true;
    auto url = env.write("a.md", "one");
    env.refuse(true);
    LogCapture capture;
    // Five failures are more than the three that mark a volume, yet the reason stays the failed
    // add: without a key there is nothing to hold a count or a mark under.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(service().appendVersion(url).policy.reason(), Reason::addVersionFailed);
    EXPECT_TRUE(capture.contains("consecutiveFailures=0"));
    EXPECT_FALSE(capture.contains("consecutiveFailures=1"));
}

TEST_F(VersionHistoryServiceTests, ARefusingReadOnlyIndexAnswersAddVersionFailed) {
    ASSERT_TRUE(env.store->isAvailable());
    platform::VersionStore::Options options;
    options.readOnly = true;
    // A second store over the same folder, opened read-only, behind a service of its own. The
    // fixture's store still reads the folder to show that nothing was added.
    auto service = env.makeService(std::make_shared<platform::VersionStore>(env.storeFolder, options));
    auto url = env.write("a.md", "one");
    auto result = service->appendVersion(url);
    EXPECT_EQ(result.policy, VersionStoragePolicy::manualSaveRequired(Reason::addVersionFailed));
    EXPECT_TRUE(env.storedTexts(url).empty());
}

TEST_F(VersionHistoryServiceTests, NewestVersionIsTheLatestDateAndTheFirstOfEqualDates) {
    auto at = [](int hour, int minute) {
        return std::chrono::sys_days(std::chrono::year(2027) / 3 / 14) + std::chrono::hours(hour) +
               std::chrono::minutes(minute);
    };
    auto version = [](std::optional<std::chrono::system_clock::time_point> date) {
        StoredVersion v;
        // A version may have no date. The rows below show that it loses to a dated one on either
        // side of it, and that the first wins when none has a date.
        v.date = date;
        return v;
    };
    struct Case {
        std::vector<StoredVersion> versions;
        // An index into versions. For 10:00, 10:05, 10:05 it is 1, as an equal date does not
        // replace the one found first; an empty list has none.
        std::optional<std::size_t> newest;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{version(at(10, 0)), version(at(10, 5)), version(at(10, 5))}, 1},
        {{version(at(10, 5)), version(at(10, 0))}, 0},
        {{version(std::nullopt), version(at(9, 0))}, 1},
        {{version(at(9, 0)), version(std::nullopt)}, 0},
        {{version(std::nullopt), version(std::nullopt)}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(StoredVersionHistoryService::newestVersionIndex(cases[i].versions), cases[i].newest);
    }

    // Through the store: of 10:00, 10:05, 10:05 the content check compares with the first 10:05.
    auto url = env.write("a.md", "AAAA");
    // All texts are four bytes long, so the size check cannot settle the result and the bytes of
    // the chosen version must.
    const std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> stored = {
        {"AAAA", at(10, 0)}, {"BBBB", at(10, 5)}, {"CCCC", at(10, 5)}};
    for (const auto& [text, date] : stored) {
        // The store takes a version's date from this clock, so setting it before the add gives
        // each text its planned date.
        env.clockNow = date;
        ASSERT_TRUE(env.store->addVersion(url.path(), env.dir.write("src", text)));
    }
    url = env.write("a.md", "BBBB");
    EXPECT_FALSE(service().appendVersion(url).versionAdded);
    url = env.write("a.md", "CCCC");
    // "CCCC" is stored too, but as the second of the two at 10:05. The check compares with "BBBB",
    // finds a difference and adds it again.
    EXPECT_TRUE(service().appendVersion(url).versionAdded);
}

TEST_F(VersionHistoryServiceTests, The513thDistinctFileEmptiesTheStampTable) {
    std::vector<FileURL> urls;
    // Fills the table exactly to its limit with one stamp per file; each file is new, so each call
    // adds a version and leaves a stamp.
    for (int i = 0; i < 512; ++i) {
        urls.push_back(env.write("f" + std::to_string(i) + ".md", "text " + std::to_string(i)));
        ASSERT_TRUE(service().appendVersion(urls.back()).versionAdded);
    }
    EXPECT_EQ(service().stampCount(), 512u);
    // Replacing the stamp of a file already held never empties the table.
    urls[0] = env.write("f0.md", "changed");
    ASSERT_TRUE(service().appendVersion(urls[0]).versionAdded);
    EXPECT_EQ(service().stampCount(), 512u);

    auto last = env.write("f512.md", "the 513th");
    ASSERT_TRUE(service().appendVersion(last).versionAdded);
    // The full table is emptied before the new stamp goes in, so one is left: that of the 513th
    // file. Emptying it afterwards would give 0.
    EXPECT_EQ(service().stampCount(), 1u);
    EXPECT_FALSE(service().appendVersion(last).bytesRead) << "the new stamp is held";
    LogCapture capture;
    auto first = service().appendVersion(urls[1]);
    EXPECT_TRUE(first.bytesRead) << "older stamps are gone: the file is read again";
    // Losing a stamp costs a read but no duplicate: the text still equals the file's newest
    // version.
    EXPECT_TRUE(capture.contains("dedup hit"));
}

TEST_F(VersionHistoryServiceTests, VersionListIsCachedForThirtySeconds) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    // Adds straight to the store, so the service is not told and its cached list stays as it was.
    // A longer list then proves a fresh look at the store.
    const auto addBehindItsBack = [&](const std::string& text) {
        ASSERT_TRUE(env.store->addVersion(url.path(), env.dir.write("src", text)));
    };
    {
        LogCapture capture;
        EXPECT_EQ(service().allVersions(url).size(), 1u);
        EXPECT_TRUE(capture.contains("allVersions (miss) for a.md: local=1, ubiquitous=false"));
        EXPECT_TRUE(capture.contains("allVersions total after dedup for a.md: 1"));
    }
    addBehindItsBack("two");
    env.clockNow += 29s;
    {
        LogCapture capture;
        EXPECT_EQ(service().allVersions(url).size(), 1u);
        EXPECT_TRUE(capture.lines("VersionHistory").empty()) << "a cached list logs nothing";
    }
    // Now the list is exactly 30 seconds old, which already counts as expired; at 29 seconds it
    // was still used.
    env.clockNow += 1s;
    EXPECT_EQ(service().allVersions(url).size(), 2u);
    addBehindItsBack("three");
    // The look just above cached a new list of two, so "three" stays unseen until the cache is
    // dropped by hand.
    EXPECT_EQ(service().allVersions(url).size(), 2u);
    service().invalidateCache(url);
    EXPECT_EQ(service().allVersions(url).size(), 3u);
    // A version added through the service drops the list too.
    url = env.write("a.md", "four");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    EXPECT_EQ(service().allVersions(url).size(), 4u);
}

// The snapshot files of this process holding `text` in the temporary folder.
std::vector<fs::path> snapshotFilesHolding(const std::string& text) {
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(platform::Paths::tempDir())) {
        const std::string name = entry.path().filename().string();
        // The prefix picks out snapshot files and the text picks out this test's own, since other
        // processes may use the same temporary folder.
        if (name.starts_with("penvarro-snapshot-") && test::readFile(entry.path()) == text)
            found.push_back(entry.path());
    }
    return found;
}

TEST(VersionHistorySnapshotTests, SnapshotIsStagedPrivatelyAndRemovedOnEveryPath) {
    // Random bytes make the text differ from run to run, so a snapshot file of another run cannot
    // be taken for this one's.
    std::string marker(16, '\0');
    ASSERT_EQ(::getrandom(marker.data(), marker.size(), 0), 16);
    const std::string text = "local text " + std::to_string(std::hash<std::string>()(marker));
    // Declared before the environment, and so destroyed after it: the store's hook below writes
    // into it by reference.
    std::vector<std::pair<fs::path, int>> seen;
    platform::VersionStore::Options options;
    options.onAddStep = [&](platform::VersionStore::AddStep step) {
        // At this step the content has been copied into the store but the add has not returned, so
        // the staged file can still be looked at.
        if (step != platform::VersionStore::AddStep::contentWritten) return;
        for (const auto& path : snapshotFilesHolding(text)) {
            struct stat st {};
            ::lstat(path.c_str(), &st);
            seen.emplace_back(path, static_cast<int>(st.st_mode & 07777));
        }
    };
    VersionHistoryEnvironment env(options);
    auto url = env.write("a.md", "on disk");
    ASSERT_TRUE(env.service->storeSnapshot(text, url));
    ASSERT_EQ(seen.size(), 1u);
    // Only the owner may read or write the staged file, because it holds unsaved text in a shared
    // temporary folder.
    EXPECT_EQ(seen[0].second, 0600);
    EXPECT_FALSE(fs::exists(seen[0].first));
    EXPECT_EQ(env.storedTexts(url), std::vector<std::string>{text});

    // A refused snapshot leaves no file either, and says it was not kept.
    env.refuse(true);
    EXPECT_FALSE(env.service->storeSnapshot(text + " again", url));
    EXPECT_TRUE(snapshotFilesHolding(text + " again").empty());
    env.refuse(false);

    // An empty text is an empty version; stageSnapshot is the same without the answer.
    env.service->stageSnapshot("", url);
    auto versions = env.store->otherVersions(url.path());
    // The refused snapshot left no version, so the two are the first text and the empty one.
    ASSERT_EQ(versions->size(), 2u);
    EXPECT_EQ(versions->back().size, 0u);
}

// A snapshot of the text the newest version holds already adds no version: the list never shows
// two rows of one text in a row. Another text, or the same text after another, is kept.
TEST_F(VersionHistoryServiceTests, ASnapshotOfTheNewestVersionsTextAddsNothing) {
    auto url = env.write("a.md", "on disk");
    ASSERT_TRUE(service().storeSnapshot("kept", url));
    // Moves the clock between snapshots so that their dates differ and the newest version is never
    // in doubt.
    env.clockNow += 1min;
    platform::LogCapture capture;
    EXPECT_TRUE(service().storeSnapshot("kept", url)) << "the text is held";
    EXPECT_TRUE(capture.contains("stageSnapshot skipped: dedup hit for a.md (text unchanged vs latest)"));
    EXPECT_EQ(env.storedTexts(url), std::vector<std::string>{"kept"});
    // A save's version of the same bytes is no new row either.
    url = env.write("a.md", "kept");
    EXPECT_FALSE(service().appendVersion(url).versionAdded);
    env.clockNow += 1min;
    ASSERT_TRUE(service().storeSnapshot("other", url));
    env.clockNow += 1min;
    // "kept" is stored already, but the newest version is "other". The comparison looks at the
    // newest alone, so this one is added.
    ASSERT_TRUE(service().storeSnapshot("kept", url));
    env.service->stageSnapshot("kept", url);
    EXPECT_EQ(env.storedTexts(url), (std::vector<std::string>{"kept", "other", "kept"}));
}

TEST_F(VersionHistoryServiceTests, EachEntryNamesItsOwnVersionAndDate) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    // A whole minute apart, so that the written dates differ as well, which the last check needs.
    env.clockNow += 1min;
    url = env.write("a.md", "two");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);

    auto entries = service().versionEntries(url);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_NE(entries[0].fileVersion.identifier, entries[1].fileVersion.identifier);
    for (const auto& entry : entries) {
        // The entry's id is the location of its stored content, so it differs between versions of
        // the same file.
        EXPECT_EQ(entry.id, FileURL(entry.fileVersion.contentPath));
        EXPECT_EQ(entry.date, *entry.fileVersion.date);
        EXPECT_EQ(entry.localizedDate, StoredVersionHistoryService::localizedDate(entry.date));
        EXPECT_EQ(StoredVersionHistoryService::archivedPersistentIdentifier(entry.fileVersion),
                  entry.fileVersion.identifier);
    }
    EXPECT_FALSE(entries[0].localizedDate.empty());
    EXPECT_NE(entries[0].localizedDate, entries[1].localizedDate);
}

TEST_F(VersionHistoryServiceTests, RelocateCarriesVersionsAndDropsStaleLists) {
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service().appendVersion(url).versionAdded);
    const FileURL moved(env.dir / "renamed.md");
    EXPECT_EQ(service().allVersions(url).size(), 1u);
    // Both lists are cached before the move, the empty one as well. If relocate dropped neither,
    // the old name would still show one version and the new name none.
    EXPECT_TRUE(service().allVersions(moved).empty());
    fs::rename(url.fsPath(), moved.fsPath());
    service().relocate(url, moved);
    EXPECT_TRUE(service().allVersions(url).empty());
    EXPECT_EQ(service().allVersions(moved).size(), 1u);
    EXPECT_FALSE(service().appendVersion(moved).versionAdded) << "the moved file's content is its newest version";
}

TEST_F(VersionHistoryServiceTests, VolumeKeyIsTheDeviceElseTheMountPoint) {
    auto url = env.write("a.md", "one");
    struct stat st {};
    ASSERT_EQ(::stat(url.path().c_str(), &st), 0);
    EXPECT_EQ(StoredVersionHistoryService::volumeKey(url), "id:" + std::to_string(st.st_dev));
    // Neither the file nor its folder exists, so no device number can be had from the path and the
    // key falls back to a mount point.
    auto missing = StoredVersionHistoryService::volumeKey(FileURL(env.dir / "missing" / "b.md"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->starts_with("url:/")) << *missing;
}

// A store whose versions also live in a cloud store that answers as the test says.
class CloudStore : public platform::VersionStore {
public:
    using VersionStore::VersionStore;
    bool isUbiquitous(std::string_view) const override { return true; }
    void requestNonlocalVersions(
        std::string_view,
        std::function<void(platform::Result<std::vector<StoredVersion>, platform::VersionStoreError>)> completion)
        override {
        ++requests;
        if (answerAtOnce) {
            // Completes inside the request itself, before the service begins to wait.
            completion(answer);
        } else {
            // Holds the completion past the service's wait, so the test can call it after the list
            // has been returned.
            late = std::move(completion);
        }
    }
    bool answerAtOnce = true;
    std::vector<StoredVersion> answer;
    std::function<void(platform::Result<std::vector<StoredVersion>, platform::VersionStoreError>)> late;
    int requests = 0;
};

TEST_F(VersionHistoryServiceTests, CloudVersionsJoinTheListOnceAndALateAnswerIsDropped) {
    platform::VersionStore::Options options;
    // Shares the environment's clock, so the cloud store dates its versions by the same time as
    // the service.
    options.clock = [this] { return env.clockNow; };
    auto cloud = std::make_shared<CloudStore>(env.dir / "cloud", options);
    auto service = env.makeService(cloud);
    auto url = env.write("a.md", "one");
    ASSERT_TRUE(service->appendVersion(url).versionAdded);
    const StoredVersion local = cloud->otherVersions(url.path())->front();
    StoredVersion remote;
    remote.identifier = "remote-identifier";
    remote.contentPath = env.dir / "remote";
    // The cloud's answer repeats the local version next to the new one, which gives the list a
    // duplicate to leave out.
    cloud->answer = {remote, local};
    {
        LogCapture capture;
        auto listed = service->allVersions(url);
        EXPECT_EQ(listed, (std::vector<StoredVersion>{local, remote})) << "local first; the duplicate listed once";
        EXPECT_TRUE(capture.contains("getNonlocalVersions returned 2 for a.md"));
    }

    cloud->answerAtOnce = false;
    // Without this the joined list would come from the cache and no second request would be made.
    service->invalidateCache(url);
    {
        LogCapture capture;
        EXPECT_EQ(service->allVersions(url), std::vector<StoredVersion>{local});
        EXPECT_TRUE(capture.contains("getNonlocalVersions timed out for a.md; showing local-only list"));
    }
    ASSERT_TRUE(cloud->late);
    cloud->late(std::vector<StoredVersion>{remote}); // after the wait: changes nothing
    EXPECT_EQ(service->allVersions(url), std::vector<StoredVersion>{local});
    // One request was answered and one timed out. The last listing came from the cache, or the
    // count would be 3.
    EXPECT_EQ(cloud->requests, 2) << "the local-only list is cached too";
}

// What something with write access to the store's folder can put in place of a version's content.
struct PlantedContent {
    const char* what;
    // Called when the version's content file has been removed, to put something else at that same
    // path; the second path is another file a link can point to.
    std::function<void(const fs::path& content, const fs::path& secret)> plant;
};

// The newest version's content file replaced by a pipe or a link: the save-before check neither
// waits on it nor reads through it, the list leaves it out, and its bytes are never read.
TEST_F(VersionHistoryServiceTests, PlantedPipeOrLinkAsTheNewestVersionIsNeverRead) {
    const std::vector<PlantedContent> cases = {
        {"a pipe", [](const fs::path& content, const fs::path&) { ASSERT_EQ(::mkfifo(content.c_str(), 0600), 0); }},
        {"a link to another file",
         [](const fs::path& content, const fs::path& secret) { fs::create_symlink(secret, content); }},
        {"a link to a folder",
         [](const fs::path& content, const fs::path& secret) {
             fs::create_directory_symlink(secret.parent_path(), content);
         }},
    };
    int round = 0;
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.what);
        // A new name per round, so that no earlier version or stamp of another case takes part.
        const std::string name = "empty-" + std::to_string(++round) + ".md";
        // An empty file: sizes agree with an empty pipe, so only the content check stands between.
        auto url = env.write(name, "");
        // Also empty, like the file: if the link were followed, the bytes would match and no
        // version would be added.
        const auto secret = env.dir.write("secret-" + std::to_string(round) + ".txt", "");
        // Goes straight to the store, so the service has no stamp for this file and must look at
        // the newest version.
        auto version = env.store->addVersion(url.path(), url.fsPath());
        ASSERT_TRUE(version);
        fs::remove(version->contentPath);
        planted.plant(version->contentPath, secret);

        url = env.write(name, "");
        const auto appended = service().appendVersion(url);
        // The planted content does not count as a match, so a real version of the empty text is
        // added after it.
        EXPECT_TRUE(appended.versionAdded);
        const auto entries = service().versionEntries(url);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].fileVersion.contentPath, version->contentPath);
        EXPECT_TRUE(entries[0].isAvailable);
        EXPECT_FALSE(service().readVersionContent(*version, 1024));
        // The fallback word tells a failed read from a successful read of an empty text.
        EXPECT_EQ(service().readVersionContent(entries[0].fileVersion, 1024).valueOr("unread"), "");
    }
}

} // namespace
} // namespace penvarro::git::testing
