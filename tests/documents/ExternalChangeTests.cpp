#include "PenvarroDocumentTestSupport.h"
#include "ModificationDateOnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace externalChangeTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::platform::LogCapture;
using penvarro::platform::LogLevel;
using penvarro::test::readFile;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {

using Kind = DocumentSaveOutcome::Kind;

// A clock the test moves for the coordinator's waits: a wait ends once the clock has passed its
// deadline, never by itself, however busy the machine is.
class ManualClock {
public:
    ExternalChangeCoordinator::Sleep sleeper() const {
        return [state = state_](std::chrono::milliseconds duration) { return sleepOn(state, duration); };
    }
    void advance(std::chrono::milliseconds by) {
        state_->now += by;
        for (auto& wait : state_->waits) {
            if (wait->woken || wait->deadline > state_->now) continue;
            wait->woken = true;
            wait->event.set();
        }
    }
    // How many waits of `duration` were started.
    std::size_t waitsOf(std::chrono::milliseconds duration) const {
        return static_cast<std::size_t>(std::count_if(state_->waits.begin(), state_->waits.end(),
                                                      [&](const auto& wait) { return wait->duration == duration; }));
    }
    // True once every wait the clock ended has returned to its task (which has then acted).
    bool wokenWaitsReturned() const {
        return std::all_of(state_->waits.begin(), state_->waits.end(),
                           [](const auto& wait) { return !wait->woken || wait->returned; });
    }

private:
    struct Wait {
        std::chrono::milliseconds deadline{0}, duration{0};
        penvarro::platform::AsyncEvent event;
        bool woken = false;
        bool returned = false;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::vector<std::shared_ptr<Wait>> waits;
    };
    static penvarro::platform::Task<void> sleepOn(std::shared_ptr<State> state, std::chrono::milliseconds duration) {
        auto wait = std::make_shared<Wait>();
        wait->deadline = state->now + duration;
        wait->duration = duration;
        state->waits.push_back(wait);
        // Set however the wait ends: woken, or cancelled while it waited.
        struct Returned {
            std::shared_ptr<Wait> wait;
            ~Returned() { wait->returned = true; }
        } returned{wait};
        co_await wait->event.wait();
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct ExternalChangeTests : DocumentFixture {
    std::vector<std::string> reloadedTexts;
    int keptLocal = 0;

    std::shared_ptr<PenvarroDocument> watch(const std::filesystem::path& path) {
        auto document = open(path);
        document->onExternalChange = [this](const std::string& text) { reloadedTexts.push_back(text); };
        document->onKeepLocalChangesAfterExternalConflict = [this] { ++keptLocal; };
        runMainLoopFor(30ms); // let the folder watch settle
        return document;
    }
    // Moves `clock` past each quiet period a notice started until `done` holds (a change on disk
    // may be told more than once).
    bool passQuietPeriodsUntil(ManualClock& clock, PenvarroDocument& document, const std::function<bool()>& done) {
        return runMainLoopUntil([&] {
            if (document.externalChangeCoordinator().hasPendingDebounce()) clock.advance(debounce);
            return done();
        });
    }
    bool settled(PenvarroDocument& document) {
        return runMainLoopUntil([&] {
            return !document.externalChangeCoordinator().isReconcilingExternalChange() &&
                   !document.externalChangeCoordinator().hasPendingDebounce();
        });
    }
};

void runShell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace

TEST_F(ExternalChangeTests, CleanDocumentReloadsAndKeepsItsTextAsAVersion) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    tick();
    writeFromOtherThread(path, "changed\r\nelsewhere");
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloadedTexts.empty(); }));
    EXPECT_EQ(reloadedTexts, std::vector<std::string>{"changed\nelsewhere"});
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "changed\nelsewhere");
    EXPECT_EQ(document->savedContent(), "changed\nelsewhere");
    EXPECT_EQ(document->textFileSaveState().snapshot().lineEnding, LineEnding::crlf);
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(document->fileURL()));
    ASSERT_EQ(versions->snapshots().size(), 1u);
    EXPECT_EQ(versions->snapshots()[0].text, "one");
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_TRUE(settled(*document));
}

TEST_F(ExternalChangeTests, ReplacementByRenameFromAnotherProcessIsSeen) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    tick();
    runShell("printf 'replaced' > '" + (dir / ".a.md.tmp").string() + "' && mv '" + (dir / ".a.md.tmp").string() +
             "' '" + path.string() + "'");
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloadedTexts.empty(); }));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "replaced");
}

TEST_F(ExternalChangeTests, EditedDocumentAsksAndSavesWaitForTheAnswer) {
    struct Answer {
        int button;
        std::string text;
        int kept;
    };
    for (auto answer : {Answer{alertFirstButton, "theirs", 0}, Answer{alertSecondButton, "mine", 1}}) {
        SCOPED_TRACE(answer.text);
        reloadedTexts.clear();
        keptLocal = 0;
        auto path = dir.write("a-" + answer.text + ".md", "one");
        auto document = watch(path);
        edit(*document, "mine");
        tick();
        writeFromOtherThread(path, "theirs");
        ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
        const auto& alert = alerts->alerts().back();
        EXPECT_EQ(alert.messageText, "File Modified Externally");
        EXPECT_EQ(alert.informativeText,
                  path.filename().string() + " has been modified by another application. You have unsaved changes.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Reload from Disk", "Keep My Changes"}));
        EXPECT_EQ(alert.defaultButton, alertSecondButton) << "Return keeps the user's text";
        EXPECT_EQ(alert.style, AlertStyle::warning);
        for (auto reason : {SaveReason::manualSave, SaveReason::idleAutosave}) {
            auto result = save(*document, reason);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->kind(), Kind::abortedForUnreconciledDiskChange);
        }
        alerts->answer(answer.button);
        ASSERT_TRUE(settled(*document));
        EXPECT_EQ(*document->contentBuffer().sharedContent(), answer.text);
        EXPECT_EQ(keptLocal, answer.kept);
        EXPECT_EQ(readFile(path), "theirs");
        if (answer.kept == 0) {
            EXPECT_EQ(versions->snapshots().back().text, "mine") << "the local text is kept as a version";
        } else {
            auto result = save(*document, SaveReason::idleAutosave);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->kind(), Kind::saved);
            EXPECT_EQ(readFile(path), "mine");
        }
        document->close();
    }
}

TEST_F(ExternalChangeTests, AfterKeepMyChangesOverALinkOnlyTheUsersOwnSaveWritesThroughIt) {
    auto path = dir.write("a.md", "one");
    const auto target = dir.write("elsewhere.md", "not the user's file");
    auto document = watch(path);
    edit(*document, "mine");
    tick();
    // Another program puts a link in the file's place.
    runShell("ln -sf '" + target.string() + "' '" + (dir / ".a.md.link").string() + "' && mv -T '" +
             (dir / ".a.md.link").string() + "' '" + path.string() + "'");
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    alerts->answer(alertSecondButton); // "Keep My Changes"
    ASSERT_TRUE(settled(*document));
    ASSERT_EQ(*document->contentBuffer().sharedContent(), "mine");
    for (auto reason : {SaveReason::idleAutosave, SaveReason::focusLostAutosave}) {
        auto result = save(*document, reason);
        EXPECT_FALSE(result && result->kind() == Kind::saved) << rawValue(reason);
    }
    EXPECT_EQ(readFile(target), "not the user's file") << "no autosave follows the link";
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    auto saved = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "mine");
    document->close();
}

TEST_F(ExternalChangeTests, UnsavedTextWithoutTheEditedMarkIsNotReloadedAway) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    // The buffer holds text the file does not, but the edited mark is not set (yet).
    document->contentBuffer().setContent("typed");
    ASSERT_FALSE(document->isDocumentEdited());
    tick();
    writeFromOtherThread(path, "theirs");
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    EXPECT_EQ(alerts->alerts().back().messageText, "File Modified Externally");
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "typed");
    alerts->answer(alertSecondButton);
    ASSERT_TRUE(settled(*document));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "typed");
}

TEST_F(ExternalChangeTests, WithoutAnyWindowTheLocalTextStays) {
    alerts->setHasActiveWindow(false);
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "mine");
    tick();
    writeFromOtherThread(path, "theirs");
    ASSERT_TRUE(runMainLoopUntil([&] { return keptLocal == 1; }));
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "mine");
}

TEST_F(ExternalChangeTests, DeletedFileIsLoggedAndNothingElseChanges) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "mine");
    LogCapture logs;
    std::filesystem::remove(path);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return logs.contains(LogLevel::Error, "Failed to read file for external change check"); }));
    EXPECT_TRUE(settled(*document));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "mine");
    EXPECT_EQ(document->savedContent(), "one");
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(ExternalChangeTests, SameTextRewrittenTakesTheDateAndLineEndingOnly) {
    auto path = dir.write("a.md", "one\ntwo");
    auto document = watch(path);
    edit(*document, "one\ntwo\nmine");
    tick();
    writeFromOtherThread(path, "one\r\ntwo");
    ASSERT_TRUE(
        runMainLoopUntil([&] { return document->textFileSaveState().snapshot().lineEnding == LineEnding::crlf; }));
    EXPECT_TRUE(settled(*document));
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(document->fileURL()));
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\nmine");
}

TEST_F(ExternalChangeTests, AnotherProgramWritingTheUsersTextNeedsNoQuestion) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "typed");
    tick();
    writeFromOtherThread(path, "typed");
    ASSERT_TRUE(runMainLoopUntil([&] {
        return document->fileModificationDate() == penvarro::test::modificationDateOnDisk(document->fileURL());
    }));
    EXPECT_TRUE(settled(*document));
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(document->savedContent(), "one");
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(ExternalChangeTests, ContentChangedUnderAPreservedModificationTimeIsCaught) {
    auto path = dir.write("a.md", "aaaa");
    auto document = watch(path);
    auto before = *document->fileModificationDate();
    // Same size, same modification time: only the content (and the change time) differ.
    std::thread([&] {
        FILE* f = std::fopen(path.c_str(), "r+b");
        std::fwrite("bbbb", 1, 4, f);
        std::fclose(f);
        struct timespec times[2] = {{0, UTIME_OMIT}, {before.seconds, before.nanoseconds}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }).join();
    ASSERT_EQ(penvarro::test::modificationDateOnDisk(document->fileURL()), before);
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloadedTexts.empty(); }));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "bbbb");

    // The save's own disk check catches it too, even without a notice.
    edit(*document, "mine");
    document->close(); // no more notices
    before = penvarro::test::modificationDateOnDisk(document->fileURL());
    std::thread([&] {
        FILE* f = std::fopen(path.c_str(), "r+b");
        std::fwrite("cccc", 1, 4, f);
        std::fclose(f);
        struct timespec times[2] = {{0, UTIME_OMIT}, {before.seconds, before.nanoseconds}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }).join();
    auto result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::abortedForUnreconciledDiskChange);
    EXPECT_EQ(readFile(path), "cccc");
}

TEST_F(ExternalChangeTests, OwnSavesDoNotLookLikeExternalChanges) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "two");
    ASSERT_TRUE(save(*document, SaveReason::manualSave));
    runMainLoopFor(300ms);
    EXPECT_FALSE(document->externalChangeCoordinator().isReconcilingExternalChange());
    EXPECT_FALSE(document->externalChangeCoordinator().hasPendingDebounce());
    // A notice anyway (as from another coordinator in the program) ends at the date check.
    internals(document).presentedItemDidChange();
    EXPECT_TRUE(settled(*document));
    EXPECT_TRUE(reloadedTexts.empty());
}

// Five notices 40 ms apart lead to one check, a whole quiet period after the last of them. The
// file does not change, so the notices are the test's alone, and the check ends the
// reconciliation as soon as it runs.
TEST_F(ExternalChangeTests, BurstOfNoticesLeadsToOneCheckAfterTheQuietPeriod) {
    ManualClock clock;
    externalChangeSleep = clock.sleeper();
    debounce = 150ms;
    auto document = watch(dir.write("a.md", "one"));
    const auto& coordinator = document->externalChangeCoordinator();
    for (std::size_t notice = 1; notice <= 5; ++notice) {
        if (notice > 1) clock.advance(40ms);
        internals(document).presentedItemDidChange();
        ASSERT_TRUE(runMainLoopUntil([&] { return clock.waitsOf(debounce) == notice; }));
    }
    // The last notice came at 160 ms: nothing is checked before 310 ms.
    clock.advance(149ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return clock.wokenWaitsReturned(); }));
    EXPECT_TRUE(coordinator.isReconcilingExternalChange());
    EXPECT_TRUE(coordinator.hasPendingDebounce());
    clock.advance(1ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return !coordinator.isReconcilingExternalChange(); }));
    EXPECT_FALSE(coordinator.hasPendingDebounce());
    EXPECT_EQ(clock.waitsOf(debounce), 5u);
    EXPECT_TRUE(reloadedTexts.empty());
}

TEST_F(ExternalChangeTests, OneQuestionPerChangeAndNoOutdatedReload) {
    reconciliationTimeout = 150ms;
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "mine");
    tick();
    writeFromOtherThread(path, "first change");
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    // The safety timeout passes while the question is open; saves then look again and hold back.
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->externalChangeCoordinator().isReconcilingExternalChange(); }));
    auto result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::abortedForUnreconciledDiskChange);
    tick();
    writeFromOtherThread(path, "second, newer change");
    runMainLoopFor(300ms);
    EXPECT_EQ(alerts->alerts().size(), 1u) << "no second question for the same document";
    EXPECT_EQ(readFile(path), "second, newer change");

    // A late "Reload" on the first question must not load the first change.
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "mine");
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloadedTexts.empty(); }));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "second, newer change");
    EXPECT_EQ(alerts->alerts().size(), 2u);
}

TEST_F(ExternalChangeTests, AnswerAfterTheDocumentMovedLooksAtItsNewFile) {
    // The clock stands still but for the quiet periods: the safety timeout never ends the
    // reconciliation here.
    ManualClock clock;
    externalChangeSleep = clock.sleeper();
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    edit(*document, "mine");
    tick();
    writeFromOtherThread(path, "theirs");
    ASSERT_TRUE(passQuietPeriodsUntil(clock, *document, [&] { return alerts->openCount() == 1; }));
    // While the question is open the document is pointed at another file, which holds the
    // text the document knows.
    auto moved = dir.write("b.md", "one");
    document->setFileURL(FileURL(moved));
    alerts->answer(alertFirstButton);
    // The answer about a.md is not applied to b.md, and saves are not held back until the
    // safety timeout.
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->externalChangeCoordinator().isReconcilingExternalChange(); }));
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "mine");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(moved), "mine");
    EXPECT_EQ(readFile(path), "theirs");
}

TEST_F(ExternalChangeTests, WritesByOtherCoordinatorsInTheProgramAreNoticed) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    tick();
    std::thread([&] {
        penvarro::platform::FileCoordinator coordinator;
        (void)coordinator.coordinateWriting(FileURL(path), penvarro::platform::FileCoordinationWritingOptions::none,
                                            [](const FileURL& url) {
                                                FILE* f = std::fopen(url.path().c_str(), "wb");
                                                std::fputs("from elsewhere in the program", f);
                                                std::fclose(f);
                                            });
    }).join();
    // Told on the writer's thread, before the main loop has delivered any folder event.
    EXPECT_TRUE(document->externalChangeCoordinator().isReconcilingExternalChange());
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloadedTexts.empty(); }));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "from elsewhere in the program");
}

TEST_F(ExternalChangeTests, LastReferenceDroppedOnAnotherThreadTearsDownOnTheMainThread) {
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    std::weak_ptr<PenvarroDocument> weak = document;
    std::thread([moved = std::move(document)]() mutable { moved.reset(); }).join();
    EXPECT_TRUE(runMainLoopUntil([&] { return weak.expired(); }));
    runMainLoopFor(50ms);
}

TEST_F(ExternalChangeTests, NoExternalChangeQuestionForAClosedDocument) {
    ManualClock clock;
    externalChangeSleep = clock.sleeper();
    auto path = dir.write("a.md", "caf\xE9");
    auto document = watch(path);
    const auto& coordinator = document->externalChangeCoordinator();
    edit(*document, "\xE6\xBC\xA2");
    // A save waits for the conversion question; a change on disk meanwhile defers its check.
    std::optional<DocumentSaveResult> result;
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { result = co_await document->save(SaveReason::manualSave); });
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    tick();
    writeFromOtherThread(path, "theirs");
    // The check comes due while the save waits, and waits for it in turn.
    ASSERT_TRUE(passQuietPeriodsUntil(clock, *document, [&] {
        return clock.waitsOf(debounce) > 0 && clock.wokenWaitsReturned() && !coordinator.hasPendingDebounce();
    }));
    ASSERT_TRUE(coordinator.isReconcilingExternalChange());
    document->close();
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value() && !coordinator.isReconcilingExternalChange(); }));
    EXPECT_FALSE(coordinator.hasPendingDebounce()) << "no check for a closed document";
    EXPECT_EQ(alerts->alerts().size(), 1u) << "no question about a closed document";
    EXPECT_EQ(alerts->openCount(), 0u);
    EXPECT_TRUE(reloadedTexts.empty());
    EXPECT_EQ(readFile(path), "theirs");
}

// A notice that reaches a closed document (one on its way when it closed) looks at nothing:
// the document no longer checks its file, gone or not.
TEST_F(ExternalChangeTests, AClosedDocumentNoLongerChecksItsFile) {
    ManualClock clock;
    externalChangeSleep = clock.sleeper();
    auto path = dir.write("a.md", "one");
    auto document = watch(path);
    const auto& coordinator = document->externalChangeCoordinator();
    document->close();
    LogCapture logs;
    std::filesystem::rename(path, dir / "b.md");
    internals(document).presentedItemDidChange();
    ASSERT_TRUE(coordinator.isReconcilingExternalChange());
    ASSERT_TRUE(passQuietPeriodsUntil(clock, *document, [&] {
        return !coordinator.isReconcilingExternalChange() && !coordinator.hasPendingDebounce();
    }));
    EXPECT_EQ(clock.waitsOf(debounce), 0u);
    EXPECT_FALSE(logs.contains(LogLevel::Error, "Failed to read file for external change check"));
    EXPECT_FALSE(coordinator.isFileMissing());
    EXPECT_TRUE(reloadedTexts.empty());
}

namespace {

penvarro::platform::Task<std::vector<DocumentSaveResult>> saveInOneTask(
    std::vector<std::shared_ptr<PenvarroDocument>> documents) {
    std::vector<DocumentSaveResult> results;
    for (auto& document : documents) {
        auto saving = document->save(SaveReason::terminationSync);
        results.push_back(co_await std::move(saving));
    }
    co_return results;
}

} // namespace

// The folder watch is shared by the files of one folder: a notice naming a file that did not
// change (a sibling's save, events queued before the watch began) must not hold its save back,
// as it did at quit with two edited files in one folder.
TEST_F(ExternalChangeTests, NoticeForAnUnchangedFileDoesNotHoldItsSaveBack) {
    ManualClock clock; // standing still: the notice's own check never runs before the saves
    externalChangeSleep = clock.sleeper();
    versions->answerAlways(VersionStoragePolicy::autosaveAllowed());
    auto a = watch(dir.write("notes/a.md", "a"));
    auto b = watch(dir.write("notes/b.md", "b"));
    edit(*a, "a2");
    edit(*b, "b2");
    b->presentedItemDidChange();
    ASSERT_TRUE(b->externalChangeCoordinator().isReconcilingExternalChange());
    auto results = penvarro::platform::runBlocking(saveInOneTask({a, b}));
    ASSERT_EQ(results.size(), 2u);
    for (auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind(), Kind::saved);
    }
    EXPECT_EQ(readFile(dir / "notes/a.md"), "a2");
    EXPECT_EQ(readFile(dir / "notes/b.md"), "b2");
    EXPECT_FALSE(b->isDocumentEdited());
}

// The user gives the file back its write permission and saves at once: the notice of that
// change (its change time moved, its text did not) must not hold the save back, whether its
// check is still on its way or waiting, as it did when a quit stopped by an unwritable file was
// tried again.
TEST_F(ExternalChangeTests, NoticeOfAPermissionChangeDoesNotHoldTheSaveBack) {
    ManualClock clock; // standing still: the notice's own check never runs before the save
    externalChangeSleep = clock.sleeper();
    for (const bool checkWaiting : {false, true}) {
        SCOPED_TRACE(checkWaiting ? "check waiting" : "notice on its way");
        versions->answerAlways(VersionStoragePolicy::autosaveAllowed());
        const auto path = dir.write(checkWaiting ? "notes/a.md" : "notes/b.md", "a");
        auto a = watch(path);
        edit(*a, "a2");
        tick();
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        a->presentedItemDidChange();
        if (checkWaiting) {
            ASSERT_TRUE(runMainLoopUntil([&] { return a->externalChangeCoordinator().hasPendingDebounce(); }));
        }
        auto results = penvarro::platform::runBlocking(saveInOneTask({a}));
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]);
        EXPECT_EQ(results[0]->kind(), Kind::saved);
        EXPECT_EQ(readFile(path), "a2");
        EXPECT_FALSE(a->isDocumentEdited());
        EXPECT_EQ(*a->contentBuffer().sharedContent(), "a2");
        EXPECT_TRUE(reloadedTexts.empty());
    }
}

TEST_F(ExternalChangeTests, NoticeForARealChangeStillHoldsTheSaveBack) {
    ManualClock clock; // standing still: the notice's own check never runs before the saves
    externalChangeSleep = clock.sleeper();
    versions->answerAlways(VersionStoragePolicy::autosaveAllowed());
    auto a = watch(dir.write("notes/a.md", "a"));
    auto path = dir.write("notes/b.md", "b");
    auto b = watch(path);
    edit(*a, "a2");
    edit(*b, "b2");
    tick();
    writeFromOtherThread(path, "theirs");
    b->presentedItemDidChange();
    auto results = penvarro::platform::runBlocking(saveInOneTask({a, b}));
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->kind(), Kind::saved);
    ASSERT_TRUE(results[1]);
    EXPECT_EQ(results[1]->kind(), Kind::abortedForUnreconciledDiskChange);
    EXPECT_EQ(readFile(dir / "notes/a.md"), "a2");
    EXPECT_EQ(readFile(path), "theirs");
    EXPECT_TRUE(b->isDocumentEdited());
}

} // namespace externalChangeTests
