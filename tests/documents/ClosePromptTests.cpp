/*
 * Checks whether a window may close when its document has unsaved changes, and what is left in the
 * file, the editor and the edited flag afterwards. A close request runs the controller's save
 * policy to its end: it tries to save and raises an alert where it can't do so silently. Answers
 * to those alerts are queued beforehand and used in order, because the request blocks until it has
 * a result. The last two tests use documents directly, without closing a window.
 */
#include "DocumentControllerTestSupport.h"

namespace closePromptTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::test::readFile;
using penvarro::test::runMainLoopUntil;

namespace {

// Closing goes the window's way: its document controller saves, and asks where it must.
struct ClosePromptTests : DocumentControllerFixture {
    // True means the window may close, false that it stays open.
    bool requestClose() { return penvarro::platform::runBlocking(controller->savePolicy()->saveOnWindowClose()); }
    // Holds for every later query until another answer is set, so a test that goes on to open more
    // documents has to reset it.
    void noVersionStorage() {
        versions->answerAlways(
            VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume));
    }
};

} // namespace

TEST_F(ClosePromptTests, UneditedDocumentClosesAtOnce) {
    ASSERT_TRUE(openInWindow(dir.write("a.md", "one")));
    EXPECT_TRUE(requestClose());
    // Nothing was edited, so closing must not create a version either.
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(ClosePromptTests, EditedDocumentIsSavedThenCloses) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    // Changes the editor's text only; the file still holds "one" until the close request saves it.
    type("two");
    EXPECT_TRUE(requestClose());
    EXPECT_EQ(readFile(path), "two");
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_FALSE(window->edited);
}

TEST_F(ClosePromptTests, PendingReconciliationHoldsTheSaveAndAsksBeforeClosing) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("two");
    auto document = controller->currentDocument();
    // While a reconciliation is open the save is held back, so the file can't be written. The
    // matching end call at the bottom closes it again.
    document->externalChangeCoordinator().beginReconciliation();
    alerts->queueAnswer(alertFirstButton); // Keep Window Open
    EXPECT_FALSE(requestClose());
    ASSERT_EQ(alerts->alerts().size(), 1u) << "the held-back save shows no error of its own";
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document could not be saved before closing.");
    // The refused close loses nothing on either side: the file keeps its old text and the editor
    // the new one.
    EXPECT_EQ(readFile(path), "one");
    EXPECT_EQ(bufferText(), "two");
    document->externalChangeCoordinator().endReconciliation();
}

TEST_F(ClosePromptTests, PromptAnswersOnALocationWithoutVersions) {
    // One answer to the prompt and the state expected after it. Each row starts with "one" in the
    // file and "two" typed in the editor.
    struct Row {
        int button;
        bool closes;
        std::string fileAfter;
        std::string bufferAfter;
        bool editedAfter;
    };
    const Row rows[] = {
        {alertFirstButton, true, "two", "two", false},  // Save
        {alertSecondButton, true, "one", "one", false}, // Discard
        {alertThirdButton, false, "one", "two", true},  // Cancel
        {alertDismissed, false, "one", "two", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // Fresh alerts and a fresh window keep one row's answers and edited flag out of the next.
        // They must be in place before the controller is made.
        alerts = std::make_shared<ScriptedAlertPresenter>();
        window = std::make_shared<FakeDocumentWindow>();
        makeController();
        // Writes "one" again, because the Save row leaves "two" in the same file.
        auto path = dir.write("note.md", "one");
        ASSERT_TRUE(openInWindow(path));
        type("two");
        // Taken after typing, so a different token later can only come from the close itself.
        const auto tokenBefore = window->currentFile->reloadToken();
        noVersionStorage();
        alerts->queueAnswer(row.button);
        const bool closes = requestClose();
        // The version store is shared by all rows; without this reset the next one would open and
        // edit its document under the manual-save answer.
        versions->answerAlways(std::nullopt);
        ASSERT_FALSE(alerts->alerts().empty());
        const auto& alert = alerts->alerts().back();
        EXPECT_EQ(alert.messageText, "Save Changes?");
        EXPECT_EQ(alert.informativeText,
                  "Do you want to save the changes you made to \"note.md\"? This file is stored in a location that "
                  "does not support version history, so Penvarro did not save these changes automatically. Your "
                  "changes will be lost if you don't save them.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
        EXPECT_EQ(closes, row.closes);
        EXPECT_EQ(readFile(path), row.fileAfter);
        EXPECT_EQ(bufferText(), row.bufferAfter);
        EXPECT_EQ(controller->currentDocument()->isDocumentEdited(), row.editedAfter);
        EXPECT_EQ(window->edited, row.editedAfter);
        // Discard puts the saved text back in the editor.
        EXPECT_EQ(window->currentFile->reloadToken() != tokenBefore, row.button == alertSecondButton);
        controller->detachDocument();
    }
}

TEST_F(ClosePromptTests, DecliningTheConversionInThePromptCancelsWithoutAnErrorAlert) {
    // The lone byte 0xE9 at the end is not valid UTF-8, so the file is opened in another encoding.
    // The character typed below doesn't fit that encoding, and saving therefore has to ask about a
    // conversion.
    auto path = dir.write("a.md", "caf\xE9");
    ASSERT_TRUE(openInWindow(path));
    type("\xE6\xBC\xA2");
    auto document = controller->currentDocument();
    noVersionStorage();
    alerts->queueAnswer(alertFirstButton);  // Save
    alerts->queueAnswer(alertSecondButton); // Cancel the conversion
    EXPECT_FALSE(requestClose());
    // Exactly two, the save prompt and the conversion question: declining is the user's choice, so
    // no third alert reports a failure.
    ASSERT_EQ(alerts->alerts().size(), 2u);
    EXPECT_EQ(alerts->alerts()[1].messageText, "Convert File to UTF-8?");
    EXPECT_EQ(readFile(path), "caf\xE9");
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(ClosePromptTests, FailedCloseSaveIsShownAndKeepsTheWindow) {
    // Both ways of writing fail: the replacer denies, and the in-place writer stops before it
    // changes anything. That is why the file must still read "one" at the end.
    auto inPlace = std::make_shared<FailingInPlaceWriter>();
    inPlace->failAt = InPlaceWriteFailure::Stage::beforeMutation;
    writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
    // Built again so that the controller uses the failing writer set above.
    makeController();
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("two");
    auto document = controller->currentDocument();
    // The order matters: the failure itself is reported first, and only then comes the question
    // whether to close anyway.
    alerts->queueAnswer(alertFirstButton); // OK on the failure
    alerts->queueAnswer(alertFirstButton); // Keep Window Open
    EXPECT_FALSE(requestClose());
    ASSERT_EQ(alerts->alerts().size(), 2u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “a.md” could not be saved.");
    EXPECT_EQ(
        alerts->alerts()[0].informativeText,
        "The save failed, but your file was left unchanged. You may not have permission to write to this location.");
    EXPECT_EQ(alerts->alerts()[1].messageText, "The document could not be saved before closing.");
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(ClosePromptTests, ThePromptNamesTheDocument) {
    // Has no file to take a name from, so the prompt falls back on "Untitled.md" until a display
    // name is set.
    auto untitled = PenvarroDocument::create(services());
    edit(*untitled, "text");
    EXPECT_EQ(internals(untitled).makeClosePromptAlert().title,
              "Do you want to save the changes you made to \"Untitled.md\"?");
    untitled->setDisplayName("Shown Name");
    EXPECT_EQ(internals(untitled).makeClosePromptAlert().title,
              "Do you want to save the changes you made to \"Shown Name\"?");
}

TEST_F(ClosePromptTests, RevertRestoresTheSavedTextWithoutTouchingTheFile) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    tick();
    document->revertToSavedContent();
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "one");
    // The flag and the comparison with the saved text are checked separately, as a revert could
    // restore the text and still leave the document marked as edited.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(document->contentMatchesSavedContent());
    EXPECT_EQ(readFile(path), "one");
}

} // namespace closePromptTests
