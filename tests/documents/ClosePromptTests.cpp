#include "PenvarroDocumentTestSupport.h"

namespace closePromptTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::test::readFile;
using penvarro::test::runMainLoopUntil;

namespace {

struct ClosePromptTests : DocumentFixture {
    std::vector<bool> replies;
    DocumentCloseDelegateContext context() {
        return {[this](PenvarroDocument&, bool shouldClose, void*) { replies.push_back(shouldClose); }, nullptr};
    }
    void requestClose(PenvarroDocument& document) {
        penvarro::platform::runBlocking(internals(document).canCloseDocument(context()));
    }
    void noVersionStorage() {
        versions->answerAlways(
            VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume));
    }
};

} // namespace

TEST_F(ClosePromptTests, UneditedDocumentClosesAtOnce) {
    auto document = open(dir.write("a.md", "one"));
    requestClose(*document);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(ClosePromptTests, EditedDocumentIsSavedThenCloses) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    requestClose(*document);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(readFile(path), "two");
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(ClosePromptTests, PendingReconciliationKeepsTheWindowOpenSilently) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    document->externalChangeCoordinator().beginReconciliation();
    requestClose(*document);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(readFile(path), "one");
    document->externalChangeCoordinator().endReconciliation();
}

TEST_F(ClosePromptTests, PromptAnswersOnALocationWithoutVersions) {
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
        replies.clear();
        auto path = dir.write("note.md", "one");
        auto document = open(path);
        edit(*document, "two");
        std::vector<std::string> externalTexts;
        int completed = 0;
        document->onExternalChange = [&](const std::string& text) { externalTexts.push_back(text); };
        document->onSaveCompleted = [&] { ++completed; };
        noVersionStorage();
        alerts->queueAnswer(row.button);
        requestClose(*document);
        versions->answerAlways(std::nullopt);
        ASSERT_FALSE(alerts->alerts().empty());
        const auto& alert = alerts->alerts().back();
        EXPECT_EQ(alert.messageText, "Save Changes?");
        EXPECT_EQ(alert.informativeText,
                  "Do you want to save the changes you made to \"note.md\"? This file is stored in a location that "
                  "does not support version history, so Penvarro did not save these changes automatically. Your "
                  "changes will be lost if you don't save them.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
        EXPECT_EQ(replies, std::vector<bool>{row.closes});
        EXPECT_EQ(readFile(path), row.fileAfter);
        EXPECT_EQ(document->contentBuffer().content(), row.bufferAfter);
        EXPECT_EQ(document->isDocumentEdited(), row.editedAfter);
        if (row.button == alertSecondButton) {
            EXPECT_EQ(externalTexts, std::vector<std::string>{"one"});
            EXPECT_EQ(completed, 1);
        }
    }
}

TEST_F(ClosePromptTests, DecliningTheConversionInThePromptCancelsWithoutAnErrorAlert) {
    auto path = dir.write("a.md", "caf\xE9");
    auto document = open(path);
    edit(*document, "\xE6\xBC\xA2");
    noVersionStorage();
    alerts->queueAnswer(alertFirstButton);  // Save
    alerts->queueAnswer(alertSecondButton); // Cancel the conversion
    auto outcome = penvarro::platform::runBlocking(document->saveFromClosePrompt());
    EXPECT_EQ(outcome, ClosePromptOutcome::cancelled);
    ASSERT_EQ(alerts->alerts().size(), 2u);
    EXPECT_EQ(alerts->alerts()[1].messageText, "Convert File to UTF-8?");
    EXPECT_EQ(readFile(path), "caf\xE9");
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(ClosePromptTests, FailedCloseSaveIsShownAndKeepsTheWindow) {
    auto inPlace = std::make_shared<FailingInPlaceWriter>();
    inPlace->failAt = InPlaceWriteFailure::Stage::beforeMutation;
    writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    alerts->queueAnswer(alertFirstButton);
    requestClose(*document);
    EXPECT_EQ(replies, std::vector<bool>{false});
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “a.md” could not be saved.");
    EXPECT_EQ(
        alerts->alerts()[0].informativeText,
        "The save failed, but your file was left unchanged. You may not have permission to write to this location.");
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(ClosePromptTests, UntitledDocumentsAndMalformedRequests) {
    auto untitled = PenvarroDocument::create(services());
    edit(*untitled, "text");
    requestClose(*untitled);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(internals(untitled).makeClosePromptAlert().title,
              "Do you want to save the changes you made to \"Untitled.md\"?");
    untitled->setDisplayName("Shown Name");
    EXPECT_EQ(internals(untitled).makeClosePromptAlert().title,
              "Do you want to save the changes you made to \"Shown Name\"?");

    penvarro::platform::LogCapture logs;
    internals(untitled).replyToCloseDelegate(DocumentCloseDelegateContext{}, true);
    EXPECT_TRUE(logs.contains(penvarro::platform::LogLevel::Error, "Close request without a reply callback"));
}

TEST_F(ClosePromptTests, RevertRestoresTheSavedTextWithoutTouchingTheFile) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "two");
    tick();
    document->revertToSavedContent();
    EXPECT_EQ(document->contentBuffer().content(), "one");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(document->contentMatchesSavedContent());
    EXPECT_EQ(readFile(path), "one");
}

} // namespace closePromptTests
