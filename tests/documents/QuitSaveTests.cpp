/*
 * Runs the save pass made at quit over lists of documents and checks its yes or no answer, the
 * files on disk, the alerts and the log. Documents with a file are saved in list order, and the
 * first failure or cancelled prompt ends the pass with false. Windows holding untitled text are
 * asked only after those files are written. Alerts are answered from a queue, so each case queues
 * its answer before calling quit, and a failing writer has to be installed before the documents
 * are opened.
 */
#include "DocumentControllerTestSupport.h"
#include "documents/AlertPresenter.h"
#include "documents/DocumentSavePolicy.h"
#include "platform/Log.h"

namespace penvarro::documents::testing {
namespace {

// The quit's saves, with the fixture's window holding an untitled document when a case makes one.
struct QuitSaveTest : DocumentControllerFixture {
    platform::LogCapture logs;

    // Blocks until the asynchronous pass has finished; true means the quit may go ahead. Without a
    // windowPolicyOf no window is offered for untitled text.
    bool quit(std::vector<std::shared_ptr<platform::Document>> documents,
              DocumentSavePolicy::WindowPolicyOf windowPolicyOf = {}) {
        return platform::runBlocking(DocumentSavePolicy::saveForQuit(std::move(documents), std::move(windowPolicyOf)));
    }

    // Documents opened after this cannot be written: the first write fails before it touches the file.
    void failTheFirstWrite() {
        // Both ways of writing are swapped out: the replacer denies, and the in-place writer fails
        // at its stage before mutation, so the old file contents remain.
        auto inPlace = std::make_shared<FailingInPlaceWriter>();
        inPlace->failAt = InPlaceWriteFailure::Stage::beforeMutation;
        writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
    }
};

TEST_F(QuitSaveTest, NoDocumentsQuitAtOnce) {
    EXPECT_TRUE(quit({}));
}

TEST_F(QuitSaveTest, UnchangedDocumentsAndOtherKindsAreLeftAlone) {
    auto path = dir.write("a.md", "same");
    auto document = open(path);
    const auto before = std::filesystem::last_write_time(path);
    auto untitled = PenvarroDocument::create(services());
    // This text has no file and the call passes no window lookup, so the pass neither saves it nor
    // asks about it.
    untitled->contentBuffer().setContent("never saved");
    auto other = std::make_shared<platform::Document>();
    // The plain base-class document is marked as changed, yet the pass skips it because it is not
    // a kind it saves.
    other->updateChangeCount(platform::DocumentChange::done);
    EXPECT_TRUE(quit({other, document, untitled}));
    // An unchanged modification time shows the file was not even rewritten with the same text.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(QuitSaveTest, UneditedDocumentWhoseTextDiffersAtEqualLengthIsSaved) {
    auto path = dir.write("a.md", "abcé");
    auto document = open(path);
    // é and è take two bytes each in UTF-8 and differ only in the last one, so neither the edited
    // flag nor a length check would notice this change; the pass has to compare the text.
    document->contentBuffer().setContent("abcè"); // same UTF-16 length, not marked edited
    ASSERT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(quit({document}));
    EXPECT_EQ(test::readFile(path), "abcè");
}

TEST_F(QuitSaveTest, EditedDocumentsAreSavedInOrder) {
    versions->answerAlways(VersionStoragePolicy::autosaveAllowed());
    auto a = open(dir.write("one/a.md", "a"));
    auto b = open(dir.write("two/b.md", "b"));
    edit(*a, "a2");
    edit(*b, "b2");
    // No alert is expected. The answer is there for one that appears anyway, and the loop below
    // then reports its text as a failure.
    alerts->queueAnswer(alertFirstButton);
    EXPECT_TRUE(quit({a, b}));
    for (const auto& alert : alerts->alerts()) ADD_FAILURE() << alert.messageText << " / " << alert.informativeText;
    EXPECT_EQ(test::readFile(dir / "one/a.md"), "a2");
    EXPECT_EQ(test::readFile(dir / "two/b.md"), "b2");
    EXPECT_FALSE(a->isDocumentEdited());
    EXPECT_FALSE(b->isDocumentEdited());
}

TEST_F(QuitSaveTest, FirstFailureStopsThePassLogsTheFileAndShowsTheAlert) {
    failTheFirstWrite();
    auto first = open(dir.write("first.md", "one"));
    auto second = open(dir.write("second.md", "two"));
    edit(*first, "one changed");
    edit(*second, "two changed");
    alerts->queueAnswer(alertFirstButton);
    // The failure of the first document ends the pass, so the second is never tried: its file
    // keeps "two" and it stays edited.
    EXPECT_FALSE(quit({first, second}));
    // The log line carries the bare file name, not the whole path.
    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "Quit save failed for first.md: "));
    EXPECT_EQ(test::readFile(dir / "second.md"), "two");
    EXPECT_TRUE(second->isDocumentEdited());
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “first.md” could not be saved.");
    EXPECT_FALSE(alerts->alerts()[0].informativeText.empty());
}

TEST_F(QuitSaveTest, WithoutVersionStorageTheClosePromptDecides) {
    const auto noVersions = VersionStoragePolicy::manualSaveRequired(
        SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume);
    struct Case {
        int answer;
        bool quits;
        std::string onDisk;
    };
    // The answers follow the button order Save, Discard, Cancel: the second quits and drops the
    // edit, the third stops the quit, and the first writes "new" and quits.
    for (const auto& c : {Case{alertSecondButton, true, "old"}, Case{alertThirdButton, false, "old"},
                          Case{alertFirstButton, true, "new"}}) {
        SCOPED_TRACE(c.answer);
        versions->answerAlways(noVersions);
        // Each round puts "old" back and opens a fresh document, so no result depends on the round
        // before.
        auto path = dir.write("a.md", "old");
        auto document = open(path);
        edit(*document, "new");
        // Alerts pile up across the rounds, so the count is taken relative to this point.
        const auto shown = alerts->alerts().size();
        alerts->queueAnswer(c.answer);
        EXPECT_EQ(quit({document}), c.quits);
        EXPECT_EQ(alerts->alerts().size(), shown + 1);
        EXPECT_EQ(alerts->alerts().back().buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
        EXPECT_EQ(test::readFile(path), c.onDisk);
    }
}

TEST_F(QuitSaveTest, SaveHeldBackByADiskChangeCancelsWithAnAlertAndLeavesTheFile) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "mine");
    // While a reconciliation is open the save is held back, and the quit has to treat that as a
    // refusal and not as a success.
    document->externalChangeCoordinator().beginReconciliation();
    alerts->queueAnswer(alertFirstButton);
    EXPECT_FALSE(quit({document}));
    document->externalChangeCoordinator().endReconciliation();
    EXPECT_EQ(test::readFile(path), "one");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “a.md” could not be saved.");
    // A save that was held back raises the same alert as a failed write but is not logged as a
    // failure.
    EXPECT_FALSE(logs.contains("Quit save failed"));
}

TEST_F(QuitSaveTest, TheWindowsAreAskedOnlyOnceEveryEditedFileIsSaved) {
    struct Case {
        const char* name;
        bool firstWriteFails;
        bool quits;
        std::vector<std::string> onDiskWhenAsked; // "a,b" each time a window is asked
        std::vector<std::string> alertTexts;
    };
    const std::string failed = "The document “a.md” could not be saved.";
    for (const auto& c : {Case{"every save succeeds", false, true, {"a2,b2"}, {"Save Changes?"}},
                          Case{"the first save fails", true, false, {}, {failed}}}) {
        SCOPED_TRACE(c.name);
        versions->answerAlways(VersionStoragePolicy::autosaveAllowed());
        // Drops a failing writer that an earlier round may have installed, before the controller
        // and the documents of this round are made.
        writer = nullptr;
        makeController();
        platform::runBlocking(controller->createUntitledDocument());
        type("draft");
        auto untitled = controller->currentDocument();
        // Comes after the untitled document exists and before the two files are opened, so the
        // failing writer applies to a and b.
        if (c.firstWriteFails) failTheFirstWrite();
        auto a = open(dir.write("a.md", "a"));
        auto b = open(dir.write("b.md", "b"));
        edit(*a, "a2");
        edit(*b, "b2");
        const auto shown = alerts->alerts().size();
        // The untitled text comes first in the list: its window still waits for the files' saves.
        std::vector<std::string> onDiskWhenAsked;
        auto windowPolicyOf = [&](const PenvarroDocument& document) -> std::shared_ptr<DocumentSavePolicy> {
            // Null means the document has no window to ask, which is the case for both files.
            if (&document != untitled.get()) return nullptr;
            // Records the disk at the moment of asking: "a2,b2" shows both saves were finished,
            // while asking in list order would have recorded "a,b".
            onDiskWhenAsked.push_back(test::readFile(dir / "a.md") + "," + test::readFile(dir / "b.md"));
            return controller->savePolicy();
        };
        alerts->queueAnswer(c.firstWriteFails ? alertFirstButton : alertSecondButton); // OK, or Discard
        EXPECT_EQ(quit({untitled, a, b}, windowPolicyOf), c.quits);
        // Stays empty when the first save fails, because the pass ends before it reaches any
        // window.
        EXPECT_EQ(onDiskWhenAsked, c.onDiskWhenAsked);
        std::vector<std::string> alertTexts;
        for (auto i = shown; i < alerts->alerts().size(); ++i) alertTexts.push_back(alerts->alerts()[i].messageText);
        EXPECT_EQ(alertTexts, c.alertTexts);
        // The next round rewrites the same two files, so this round's documents are let go first.
        controller->detachDocument();
        a->close();
        b->close();
    }
}

} // namespace
} // namespace penvarro::documents::testing
