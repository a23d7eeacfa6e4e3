/*
 * Checks what a document's save answers, what it leaves on disk and what state the document keeps
 * afterwards. The usual path is to write a file into the fixture's directory, open it, change the
 * text, save for one reason, then compare the result, the bytes and the edited mark. Questions to
 * the user, version storage and the file writer belong to the fixture, so a test sets them up
 * first: a special writer goes in before the document is opened, and an answer is queued before
 * the save that asks. Where something has to happen in the middle of a save, the save is started
 * detached and the test runs the main loop until the question is open.
 */
#include "PenvarroDocumentTestSupport.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include "documents/TextFileReader.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/Paths.h"
#include "ModificationDateOnDisk.h"

namespace documentSaveTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::platform::SaveOperation;
using penvarro::test::readFile;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {

using Kind = DocumentSaveOutcome::Kind;

// Stores a copy of what is reported, in the order it came, so a test can check both the content of
// a breadcrumb and that none was sent.
struct BreadcrumbRecorder : penvarro::model::DiagnosticsBreadcrumbSink {
    struct Crumb {
        std::string category, message;
        penvarro::model::BreadcrumbData data;
    };
    std::vector<Crumb> crumbs;
    void addBreadcrumb(const std::string& category, const std::string& message,
                       const penvarro::model::BreadcrumbData& data) override {
        crumbs.push_back({category, message, data});
    }
};

// Listed by hand, since C++ cannot walk an enum: a reason added to SaveReason is tested by the
// loops below only once it is added here too.
const SaveReason kAllReasons[] = {SaveReason::manualSave,        SaveReason::idleAutosave,
                                  SaveReason::focusLostAutosave, SaveReason::preSwitchSync,
                                  SaveReason::terminationSync,   SaveReason::saveAs,
                                  SaveReason::autosaveInPlace,   SaveReason::autosaveElsewhere};

} // namespace

// Adds nothing to the fixture. TEST_F uses the class name as the suite name, so this gives these
// tests a suite of their own.
struct DocumentSaveTests : DocumentFixture {};

// The document has no file yet, so there is nowhere to write. The save still answers saved, and
// keeps no version.
TEST_F(DocumentSaveTests, UntitledDocumentWritesNothing) {
    auto document = PenvarroDocument::create(services());
    edit(*document, "text");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_TRUE(versions->appendedURLs().empty());
}

// The text equals the file's, so the save ends early. Here saved means that the disk is up to
// date, not that a write took place; code that must know of a real write has to use
// onSaveCompleted.
TEST_F(DocumentSaveTests, NothingToWriteMeansNoVersionAndNoCallback) {
    auto document = open(dir.write("a.md", "same"));
    int completed = 0;
    document->onSaveCompleted = [&] { ++completed; };
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_EQ(completed, 0);
}

// The text goes straight into the buffer, without the edit() helper, so the save has to find the
// difference by itself. The buffer and the saved content use \n alone; the \r\n of the opened file
// is put back only in the bytes written.
TEST_F(DocumentSaveTests, UnmarkedButDifferentTextIsWritten) {
    auto path = dir.write("a.md", "one\r\ntwo\r\n");
    auto document = open(path);
    document->contentBuffer().setContent("one\nthree\n");
    int completed = 0;
    document->onSaveCompleted = [&] { ++completed; };
    auto result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "one\r\nthree\r\n") << "written in the file's own line ending";
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(document->savedContent(), "one\nthree\n");
    EXPECT_EQ(internals(document).lastSavedContent(), "one\nthree\n");
    // The date kept for the last save, the document's own date and the date on disk have to agree.
    // If one lagged behind, the document's own write could look like a change by another program.
    EXPECT_EQ(internals(document).lastSavedModDate(), document->fileModificationDate());
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(document->fileURL()));
    EXPECT_EQ(versions->keptVersions(), std::vector<std::string>{"one\r\ntwo\r\n"})
        << "the previous content was kept first";
    EXPECT_EQ(versions->invalidatedURLs().size(), 1u);
}

// Reconciliation is started by hand and the file is left alone, so the refusal comes from that
// state and not from a difference on disk. Saves the user starts are refused as well.
TEST_F(DocumentSaveTests, EveryReasonStopsWhileAChangeIsReconciled) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    document->externalChangeCoordinator().beginReconciliation();
    for (auto reason : kAllReasons) {
        auto result = save(*document, reason);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind(), Kind::abortedForUnreconciledDiskChange) << rawValue(reason);
    }
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(versions->appendedURLs().empty());
    document->externalChangeCoordinator().endReconciliation();
}

// When no version of the old content can be kept, overwriting it cannot be undone. Only manualSave
// and saveAs go ahead; the other six reasons leave "old" on disk and the document edited, so the
// text still waits for the user to save.
TEST_F(DocumentSaveTests, WithoutVersionStorageOnlyUserSavesWrite) {
    const auto noVersions = VersionStoragePolicy::manualSaveRequired(
        SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume);
    for (auto reason : kAllReasons) {
        SCOPED_TRACE(std::string(rawValue(reason)));
        // A file of its own for each reason, so that a write made for one cannot make the check of
        // the next one pass or fail.
        auto path = dir.write(std::string(rawValue(reason)) + ".md", "old");
        auto document = open(path);
        edit(*document, "new");
        versions->answerAlways(noVersions);
        penvarro::platform::LogCapture capture;
        auto result = save(*document, reason);
        ASSERT_TRUE(result);
        if (reason == SaveReason::manualSave || reason == SaveReason::saveAs) {
            EXPECT_EQ(result->kind(), Kind::saved);
            EXPECT_EQ(readFile(path), "new");
            EXPECT_FALSE(document->isDocumentEdited());
        } else {
            EXPECT_EQ(result->kind(), Kind::manualSaveRequired);
            // The notice has to name both the reason for the save and the cause given by the
            // policy, so a log alone tells why the text was not written.
            const std::string notice = "left unwritten without a kept version (" + std::string(rawValue(reason)) +
                                       ", cached_unsupported_volume)";
            EXPECT_TRUE(capture.contains(penvarro::platform::LogLevel::Default, notice));
            EXPECT_EQ(readFile(path), "old");
            EXPECT_TRUE(document->isDocumentEdited());
        }
    }
}

// The other program changes only the line ending. Read back, "one\r\ntwo" is the same text the
// document already knows, so there is no conflict and the save goes on. It must take over the new
// ending, though: "one\ntwo\nthree" is written as "one\r\ntwo\r\nthree".
TEST_F(DocumentSaveTests, TouchedFileWithTheKnownTextKeepsItsNewLineEnding) {
    auto path = dir.write("a.md", "one\ntwo");
    auto document = open(path);
    edit(*document, "one\ntwo\nthree");
    tick();
    writeFromOtherThread(path, "one\r\ntwo");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\nthree");
}

// The disk holds text the document has never shown, so the save may not choose between the two. It
// writes nothing, starts a reconciliation and leaves the choice to the user; after that the same
// kind of save goes through.
TEST_F(DocumentSaveTests, UnseenTextOnDiskStopsTheSaveAndStartsTheCheck) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "mine");
    tick();
    writeFromOtherThread(path, "theirs");
    auto result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::abortedForUnreconciledDiskChange);
    EXPECT_EQ(readFile(path), "theirs");
    EXPECT_TRUE(document->externalChangeCoordinator().isReconcilingExternalChange());
    // The debounced check finds an edited document: it asks.
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    EXPECT_EQ(alerts->alerts().back().messageText, "File Modified Externally");
    // The second button keeps the user's own text; the first would reload from disk.
    alerts->answer(alertSecondButton);
    // The answer takes effect on the main loop. A save made before the reconciliation has ended
    // would be refused again.
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->externalChangeCoordinator().isReconcilingExternalChange(); }));
    result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "mine") << "kept local text overwrites the other program's";
}

// A missing file holds no text that could be lost, so a manual save creates it again instead of
// reporting a conflict.
TEST_F(DocumentSaveTests, UnreadableDiskBeforeSavingLetsTheSaveGoOn) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    std::filesystem::remove(path);
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "two");
}

// The byte E9 alone is not valid UTF-8, so the file opens as Windows-1252. The edit adds a
// character which that encoding lacks (E6 BC A2 in UTF-8), so the text can be written only after a
// conversion, and that needs the user's consent.
TEST_F(DocumentSaveTests, ConversionToUtf8IsAskedAndCanBeDeclined) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    ASSERT_EQ(document->textFileSaveState().snapshot().encoding.encoding, StringEncoding::windowsCP1252);
    edit(*document, "caf\xC3\xA9 \xE6\xBC\xA2");

    // Queued beforehand because the save does not return until its question is answered. The
    // second button is "Cancel".
    alerts->queueAnswer(alertSecondButton);
    auto declined = save(*document, SaveReason::manualSave);
    // Declining is an error and not an outcome, and it has to leave the bytes, the remembered
    // encoding and the edited mark as they were.
    ASSERT_FALSE(declined);
    EXPECT_TRUE(declined.error().isConversionCancelled());
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "Convert File to UTF-8?");
    EXPECT_EQ(alerts->alerts()[0].informativeText,
              "This file is saved as " + document->textFileSaveState().snapshot().encoding.displayName() +
                  ". The new content contains characters that encoding cannot represent. Convert it to UTF-8 to save?");
    EXPECT_EQ(alerts->alerts()[0].buttons, (std::vector<std::string>{"Convert to UTF-8", "Cancel"}));
    EXPECT_EQ(readFile(path), "caf\xE9");
    EXPECT_EQ(document->textFileSaveState().snapshot().encoding.encoding, StringEncoding::windowsCP1252);
    EXPECT_TRUE(document->isDocumentEdited());

    // As the declined save changed nothing, the same save asks again. Agreeing rewrites the whole
    // file: the é that was one byte, E9, becomes the two bytes C3 A9.
    alerts->queueAnswer(alertFirstButton);
    auto agreed = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "caf\xC3\xA9 \xE6\xBC\xA2");
    EXPECT_EQ(document->textFileSaveState().snapshot().encoding, FileEncoding::utf8());
}

// The file carries an extended attribute that names its encoding. Once the bytes are UTF-8, the
// old value would mislead the next reader, so the conversion has to deal with the attribute as
// well as the content.
TEST_F(DocumentSaveTests, ConversionDropsTheStaleEncodingAttribute) {
    auto path = dir.write("a.md", "caf\xE9");
    const char attribute[] = "windows-1252;1280";
    // Set before the document is opened, so that the open meets it. The length leaves out the
    // terminating zero. A file system that refuses user attributes cannot show this behaviour, so
    // the test is skipped there and not failed.
    if (::setxattr(path.c_str(), kTextEncodingAttributeName, attribute, sizeof attribute - 1, 0) != 0) {
        GTEST_SKIP() << "user extended attributes are not supported here";
    }
    auto document = open(path);
    edit(*document, "caf\xC3\xA9 \xE6\xBC\xA2");
    alerts->queueAnswer(alertFirstButton);
    auto agreed = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(agreed);
    // Read back as a fresh open would: the attribute must not turn the UTF-8 into mojibake.
    auto reread = readTextFile(penvarro::platform::FileURL::fromPath(path));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->content, "caf\xC3\xA9 \xE6\xBC\xA2");
    EXPECT_EQ(reread->encoding, FileEncoding::utf8());
}

// An autosave may come while the user is typing or has turned away, so it returns an error in
// place of a question. The text stays edited, and a later manual save can ask.
TEST_F(DocumentSaveTests, AutosavesNeverAskAboutConversion) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    edit(*document, "\xE6\xBC\xA2");
    // One document serves for the three reasons: a refused save changes nothing, so each pass
    // starts from the same state.
    for (auto reason : {SaveReason::idleAutosave, SaveReason::focusLostAutosave, SaveReason::autosaveInPlace}) {
        auto result = save(*document, reason);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().needsEncodingConversion());
    }
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(readFile(path), "caf\xE9");
    EXPECT_TRUE(document->isDocumentEdited());
}

// Replacing the file is refused, so the writer falls back to overwriting it where it is. The save
// counts as a success, but the fallback is reported by one event and a log line, because a write
// in place can leave a damaged file if it breaks off.
TEST_F(DocumentSaveTests, PermissionDeniedFallsBackToWritingInPlace) {
    auto replacer = std::make_shared<DenyingReplacer>();
    writer = std::make_shared<DocumentFileWriter>(replacer, std::make_shared<DefaultInPlaceDocumentFileWriter>());
    auto path = dir.write("a.md", "one");
    // The permission bits before the save; the write in place must leave them unchanged.
    auto inode = std::filesystem::status(path).permissions();
    auto document = open(path);
    edit(*document, "two");
    penvarro::platform::LogCapture logs;
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "two");
    EXPECT_EQ(std::filesystem::status(path).permissions(), inode);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"document.save_in_place_fallback"});
    auto props = events[0].second;
    EXPECT_EQ(props.at("save_operation"), penvarro::platform::TelemetryProperty("save"));
    EXPECT_EQ(props.at("save_intent"), penvarro::platform::TelemetryProperty("manual_save"));
    EXPECT_EQ(props.at("fallback_reason"),
              penvarro::platform::TelemetryProperty("atomic_replacement_permission_denied"));
    EXPECT_EQ(props.at("url_scheme"), penvarro::platform::TelemetryProperty("file"));
    EXPECT_EQ(props.at("is_ubiquitous"), penvarro::platform::TelemetryProperty(false));
    EXPECT_TRUE(logs.contains(penvarro::platform::LogLevel::Error,
                              "Atomic replacement denied for a.md; falling back to in-place write"));
}

// Only a refused permission leads to the in-place write. On a full disk that write could destroy
// the one good copy, so ENOSPC reaches the caller as it is and the file keeps "one".
TEST_F(DocumentSaveTests, OtherReplacementFailuresAreTheSavesFailure) {
    auto replacer = std::make_shared<DenyingReplacer>();
    // Fails without touching the file. The in-place writer beside it does work, so a wrong
    // fallback would show up as "two" on disk.
    struct FullDisk : AtomicDocumentFileReplacing {
        penvarro::platform::Result<void, FileError> replace(std::string_view, const FileURL& url,
                                                            const penvarro::platform::FilePresenter*) override {
            return penvarro::platform::failure(FileError(ENOSPC, "write", url.path()));
        }
    };
    writer = std::make_shared<DocumentFileWriter>(std::make_shared<FullDisk>(),
                                                  std::make_shared<DefaultInPlaceDocumentFileWriter>());
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().fileError());
    EXPECT_EQ(result.error().fileError()->code(), ENOSPC);
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(eventNames().empty());
    EXPECT_TRUE(document->isDocumentEdited());
}

// The replacement is denied and the in-place write then fails as well. The error has to tell the
// caller what became of the file: untouched, put back, or possibly damaged.
TEST_F(DocumentSaveTests, FailedInPlaceWritesReportHowTheyEnded) {
    auto recorder = std::make_shared<BreadcrumbRecorder>();
    // The sink is set through a free function and not through the fixture, so it would outlast
    // this test; the last line of the test takes it out again.
    penvarro::model::setDiagnosticsBreadcrumbSink(recorder);
    struct Case {
        InPlaceWriteFailure::Stage stage;
        int restoreFailures; // failures of the writer in total (the restore write is the second)
        std::string event;
        SaveError::Kind kind;
    };
    // The stage and the number of failures decide the ending. A first write that fails before
    // changing anything needs no restore. With afterMutation and 1, the write fails and the second
    // one, the restore, succeeds: recovered. With 2, the restore fails too: corrupted.
    const Case cases[] = {
        {InPlaceWriteFailure::Stage::beforeMutation, 1, "document.save_in_place_unchanged",
         SaveError::Kind::saveFailedFileUnchanged},
        {InPlaceWriteFailure::Stage::afterMutation, 1, "document.save_in_place_recovered",
         SaveError::Kind::saveFailedButRestoredOriginal},
        {InPlaceWriteFailure::Stage::afterMutation, 2, "document.save_in_place_corrupted",
         SaveError::Kind::saveFailedAndFileMayBeCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // These lists grow from save to save. They are emptied for each case, because the checks
        // below compare their whole content.
        events.clear();
        capturedErrors.clear();
        recorder->crumbs.clear();
        auto inPlace = std::make_shared<FailingInPlaceWriter>();
        inPlace->failAt = c.stage;
        inPlace->failuresLeft = c.restoreFailures;
        writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
        // A striking name, so that the breadcrumb check below can find it if it leaks.
        auto path = dir.write("secret-name.md", "original text");
        auto document = open(path);
        edit(*document, "new text that is longer");
        auto result = save(*document, SaveReason::terminationSync);
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().saveError());
        EXPECT_EQ(result.error().saveError()->kind(), c.kind);
        EXPECT_EQ(eventNames(), std::vector<std::string>{c.event});
        EXPECT_TRUE(document->isDocumentEdited());
        if (c.kind == SaveError::Kind::saveFailedButRestoredOriginal) {
            EXPECT_EQ(readFile(path), "original text");
        }
        // Only the ending that may have damaged the file leaves a breadcrumb and a captured error.
        // The two milder endings are reported by their event alone.
        if (c.kind == SaveError::Kind::saveFailedAndFileMayBeCorrupted) {
            ASSERT_EQ(recorder->crumbs.size(), 1u);
            const auto& crumb = recorder->crumbs[0];
            EXPECT_EQ(crumb.category, "document.save");
            EXPECT_EQ(crumb.message, "document.save_in_place_corrupted");
            EXPECT_EQ(std::get<std::string>(crumb.data.at("saveOperation")), "save");
            EXPECT_EQ(std::get<std::string>(crumb.data.at("saveIntent")), "termination_sync");
            EXPECT_TRUE(crumb.data.count("documentFingerprint"));
            // The breadcrumb may identify the document by its fingerprint but must not reveal the
            // file's name. Values of other types than string give a null pointer here and are
            // passed over.
            for (const auto& [key, value] : crumb.data) {
                if (auto* text = std::get_if<std::string>(&value)) {
                    EXPECT_EQ(text->find("secret-name"), std::string::npos) << key;
                }
            }
            ASSERT_EQ(capturedErrors.size(), 1u);
            EXPECT_EQ(capturedErrors[0].caseName, "SaveError.saveFailedAndFileMayBeCorrupted");
            EXPECT_EQ(capturedErrors[0].domain, "posix");
            EXPECT_EQ(capturedErrors[0].code, ENOSPC);
        } else {
            EXPECT_TRUE(recorder->crumbs.empty());
            EXPECT_TRUE(capturedErrors.empty());
        }
    }
    penvarro::model::setDiagnosticsBreadcrumbSink(nullptr);
}

// autosaveElsewhere succeeds without clearing the edited mark, as the user's file is still to be
// saved. idleAutosave clears it in spite of its name, so the mark depends on the reason and not on
// success alone.
TEST_F(DocumentSaveTests, AutosaveElsewhereMarksAutosavedAndOthersClear) {
    auto document = open(dir.write("a.md", "one"));
    edit(*document, "two");
    ASSERT_TRUE(save(*document, SaveReason::autosaveElsewhere));
    EXPECT_TRUE(document->isDocumentEdited()) << "an autosave leaves the edited state";
    edit(*document, "three");
    ASSERT_TRUE(save(*document, SaveReason::idleAutosave));
    EXPECT_FALSE(document->isDocumentEdited());
}

// The first save is held at its question while a second one is started. The second has to wait:
// running at once, it would work on the same file with the encoding still undecided.
TEST_F(DocumentSaveTests, SaveStartedDuringAPromptWaitsItsTurn) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    edit(*document, "\xE6\xBC\xA2");
    // Empty means that the save has not finished. That is why the checks below test first the
    // optional and then, through *first, the result inside it.
    std::optional<DocumentSaveResult> first, second;
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { first = co_await document->save(SaveReason::manualSave); });
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    EXPECT_TRUE(document->isSaving());
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { second = co_await document->save(SaveReason::idleAutosave); });
    runMainLoopFor(100ms);
    EXPECT_FALSE(second) << "the idle autosave does not run alongside the waiting save";
    EXPECT_EQ(readFile(path), "caf\xE9");
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return first && second; }));
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->kind(), Kind::saved);
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->kind(), Kind::saved);
    // One question for two saves: when the second gets its turn, the file has already become
    // UTF-8.
    EXPECT_EQ(alerts->alerts().size(), 1u);
    EXPECT_FALSE(document->isSaving());
}

// A look at the disk before the question is not enough, as the file can change while the user
// thinks. The save has to look again after the answer; agreeing to the conversion is not consent
// to overwrite another program's text.
TEST_F(DocumentSaveTests, ChangeOnDiskDuringTheConversionPromptIsNotOverwritten) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    edit(*document, "\xE6\xBC\xA2");
    std::optional<DocumentSaveResult> result;
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { result = co_await document->save(SaveReason::manualSave); });
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    tick();
    writeFromOtherThread(path, "written by another program");
    runMainLoopFor(200ms);
    EXPECT_EQ(alerts->openCount(), 1u) << "no second question while the first is open";
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind(), Kind::abortedForUnreconciledDiskChange);
    EXPECT_EQ(readFile(path), "written by another program");
    // The deferred check then runs and asks about the conflict.
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    EXPECT_EQ(alerts->alerts().back().messageText, "File Modified Externally");
    // Ends the open question by keeping the local text, and the short run of the main loop lets
    // that answer be applied before the test's objects go away.
    alerts->answer(alertSecondButton);
    runMainLoopFor(50ms);
}

// saveTo writes a copy and leaves the document with its old file, so "one" remains the saved
// content and the text still counts as unsaved. saveAs moves the document: file, saved content and
// edited mark all change together.
TEST_F(DocumentSaveTests, SaveToACopyDoesNotMarkTheDocumentSaved) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    auto copy = FileURL(dir / "copy.md");
    auto result = penvarro::platform::runBlocking(document->saveToURL(copy, "text/markdown", SaveOperation::saveTo));
    ASSERT_TRUE(result);
    EXPECT_EQ(readFile(copy.path()), "two");
    EXPECT_EQ(document->savedContent(), "one");
    EXPECT_FALSE(document->contentMatchesSavedContent());
    EXPECT_EQ(document->fileURL(), FileURL(path));

    auto moved = FileURL(dir / "moved.md");
    result = penvarro::platform::runBlocking(document->saveToURL(moved, "text/markdown", SaveOperation::saveAs));
    ASSERT_TRUE(result);
    EXPECT_EQ(document->fileURL(), moved);
    EXPECT_EQ(document->savedContent(), "two");
    EXPECT_FALSE(document->isDocumentEdited());
}

// saveToURL has no outcome for a save left to the user, so what save() answers as
// manualSaveRequired becomes an error here. Otherwise a caller would take the unwritten text for
// saved. The policy stays the same for the manual save, which goes through.
TEST_F(DocumentSaveTests, InPlaceEntryPointMapsOutcomesToErrors) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    versions->answerAlways(
        VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::addVersionFailed));
    auto autosave = penvarro::platform::runBlocking(
        document->saveToURL(document->fileURL(), "", SaveOperation::autosaveInPlace));
    ASSERT_FALSE(autosave);
    // std::get throws if the error holds another type, so this line checks the kind of error as
    // well as its value.
    EXPECT_EQ(std::get<SourceFileSaveError>(autosave.error()), SourceFileSaveError::manualSaveRequired);
    auto manual = penvarro::platform::runBlocking(document->saveToURL(document->fileURL(), "", SaveOperation::save));
    EXPECT_TRUE(manual);
    EXPECT_EQ(readFile(path), "two");
}

// The target's folder does not exist, so the write fails. The message names "a.md", the file the
// document still belongs to, and not "b.md": a document may take its new place only after the
// write has succeeded.
TEST_F(DocumentSaveTests, FailedSaveAsIsShownNamingTheFile) {
    auto document = open(dir.write("a.md", "one"));
    edit(*document, "two");
    alerts->queueAnswer(alertFirstButton);
    auto target = FileURL(dir / "no-such-folder" / "b.md");
    auto result = penvarro::platform::runBlocking(document->saveToURL(target, "text/markdown", SaveOperation::saveAs));
    ASSERT_FALSE(result);
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “a.md” could not be saved.");
    EXPECT_FALSE(alerts->alerts()[0].informativeText.empty());
    EXPECT_EQ(document->fileURL(), FileURL(dir / "a.md"));
    EXPECT_TRUE(document->isDocumentEdited());
}

// An untitled document may answer saved without writing. This one has a file, so the missing type
// must not send it down that path, or the text would be lost while the edited mark is cleared.
TEST_F(DocumentSaveTests, DocumentWithAFileButNoTypeIsStillWritten) {
    auto path = dir.write("notes", "one");
    auto document = open(path);
    document->setFileType("");
    edit(*document, "two");
    auto result = save(*document, SaveReason::preSwitchSync);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "two") << "a save that answers saved must have written the text";
    EXPECT_FALSE(document->isDocumentEdited());
}

// The save begins for a.md, but the document belongs to b.md by the time the answer comes. Going
// on with the old path would bring a.md back as a stray second file, so the save stops and leaves
// the text edited for the next one.
TEST_F(DocumentSaveTests, FileMovedDuringTheConversionPromptGetsTheTextNotTheOldPlace) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    edit(*document, "\xE6\xBC\xA2");
    std::optional<DocumentSaveResult> result;
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { result = co_await document->save(SaveReason::manualSave); });
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    // While the question is open the file is moved and the document follows it.
    auto moved = dir / "b.md";
    std::filesystem::rename(path, moved);
    document->setFileURL(FileURL(moved));
    alerts->answer(alertFirstButton);
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind(), Kind::abortedForUnreconciledDiskChange);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written to the old place";
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->contentMatchesSavedContent());

    // The next save writes the moved file. (Looking at the moved file may have taken its
    // encoding again, so the question may come back: agree once more.)
    ASSERT_TRUE(runMainLoopUntil([&] {
        return !document->externalChangeCoordinator().isReconcilingExternalChange() &&
               !document->externalChangeCoordinator().hasPendingDebounce();
    }));
    alerts->queueAnswer(alertFirstButton);
    auto again = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind(), Kind::saved);
    EXPECT_EQ(readFile(moved), "\xE6\xBC\xA2");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Replacing a file by rename needs write permission on the folder only, so it would succeed even
// on a read-only file. The save therefore has to respect the file's own mode. An unchanged inode
// and mode show that the file was neither swapped nor made writable for a moment and left so.
TEST_F(DocumentSaveTests, FileTheUserMayNotWriteIsNotReplaced) {
    // Root may write anything: a file without any write bit is what it may not change here.
    // (Other users are refused by the permission check itself.)
    auto path = dir.write("a.md", "one");
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto document = open(path);
    edit(*document, "two");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().fileError());
    EXPECT_EQ(result.error().fileError()->code(), EACCES);
    EXPECT_EQ(readFile(path), "one");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(document->isDocumentEdited());
    // After the refusal the buffer still holds the user's text, so it can be saved elsewhere.
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "two");
}

// Counts the files ending in .record in the recovery folder. A missing folder counts as none, as
// iterating over it would throw. The caller compares a count before with one after, so records
// from elsewhere do not disturb it.
std::size_t recoveryRecords() {
    auto folder = penvarro::platform::Paths::recoveryDir();
    std::size_t records = 0;
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        records += entry.path().extension() == ".record";
    return records;
}

// Replacing by rename would give a.md a new inode and leave the other name with the old text. The
// file is therefore written in place, which the same inode and a link count of 2 confirm.
TEST_F(DocumentSaveTests, FileWithOtherHardLinksIsWrittenInPlace) {
    const auto recordsBefore = recoveryRecords();
    auto path = dir.write("a.md", "one");
    auto other = dir / "other-name.md";
    std::filesystem::create_hard_link(path, other);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto document = open(path);
    edit(*document, "two, longer than before");
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(path), "two, longer than before");
    EXPECT_EQ(readFile(other), "two, longer than before") << "both names still show one file";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    // The watch reports writes in place; the check finds the document's own text.
    runMainLoopFor(4 * debounce);
    ASSERT_TRUE(runMainLoopUntil([&] { return !document->externalChangeCoordinator().isReconcilingExternalChange(); }));
    // A single byte over the 23 written before: unless the file is cut, 22 bytes of the old text
    // would remain behind the "3".
    edit(*document, "3");
    result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    EXPECT_EQ(readFile(other), "3") << "a shorter text is cut to its length";
    // The recovery copies of writes that ended well are gone.
    EXPECT_EQ(recoveryRecords(), recordsBefore);
}

// Eight MiB make the save long enough for the main loop to turn while it is under way. A save that
// held the main thread throughout would leave the count at 0.
TEST_F(DocumentSaveTests, TheWindowKeepsRunningWhileALargeSaveWrites) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    std::string large(8 * 1024 * 1024, 'x');
    edit(*document, large);
    std::optional<DocumentSaveResult> result;
    penvarro::platform::detach(
        [&]() -> penvarro::platform::Task<void> { result = co_await document->save(SaveReason::manualSave); });
    // The main loop gets turns while the save is under way (it used to be held for all of it).
    int turnsWhileSaving = 0;
    ASSERT_TRUE(runMainLoopUntil([&] {
        // The condition is evaluated again as the main loop runs, so it serves as a counter too.
        // It counts only while the save has begun and not yet delivered its result.
        if (!result && document->isSaving()) ++turnsWhileSaving;
        return result.has_value();
    }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind(), Kind::saved);
    EXPECT_GT(turnsWhileSaving, 0);
    EXPECT_EQ(readFile(path), large);
    EXPECT_FALSE(document->isDocumentEdited());
}

} // namespace documentSaveTests
