/*
 * Checks what happens to the file, the window's edited mark and the alerts when a document is
 * saved by command, by autosave, or before a switch, close or quit. The tests open a file or an
 * untitled document, type into it, queue the answers to coming questions, run a save and compare
 * the results. Scripted presenters stand in for the user, and the version storage and file writer
 * can be set to hold back or fail a save. Presenters, window and writer are replaced before a
 * controller is made, because the controller is built around them.
 */
#include "DocumentControllerTestSupport.h"

namespace documentControllerSaveTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::test::readFile;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {

struct DocumentControllerSaveTest : DocumentControllerFixture {
    // Makes the version storage answer that saving here needs the user's word. This can be set
    // after the controller is made, since the storage object stays the same and is asked at save
    // time.
    void noVersionStorage() {
        versions->answerAlways(
            VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume));
    }
    // Replaces both ways of writing, the swap of the file and the write in place, because a
    // failure of one alone could be made up for by the other. The failure comes before the file is
    // touched, so its old text stays. A new controller is made to take up the writer, so this has
    // to come before the document is opened.
    void failingWrites() {
        auto inPlace = std::make_shared<FailingInPlaceWriter>();
        inPlace->failAt = InPlaceWriteFailure::Stage::beforeMutation;
        inPlace->failuresLeft = 100;
        writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
        makeController();
    }
    SaveAttemptResult saveWith(SaveReason reason, std::optional<std::string> label, bool alert, bool prompt) {
        return platform::runBlocking(controller->savePolicy()->saveWithReason(reason, std::move(label), alert, prompt));
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : alerts->alerts()) titles.push_back(alert.messageText);
        return titles;
    }
};

} // namespace

// Every row starts with "one" on disk and "two" in the buffer. The result, the file, the alert
// titles, the summaries and the edited mark are then compared together, since a save may go wrong
// in one of them alone.
TEST_F(DocumentControllerSaveTest, SaveWithReasonOutcomes) {
    struct Row {
        std::string name;
        std::function<void(DocumentControllerSaveTest&)> arrange;
        SaveReason reason;
        std::optional<std::string> label;
        bool showAlert;
        bool allowPrompt;
        SaveAttemptResult result;
        std::string fileAfter;
        std::vector<std::string> alerts;
        std::vector<std::string> summaries;
        bool editedAfter;
    };
    const std::string failed = "The document \u201Ca.md\u201D could not be saved.";
    const std::string manualPrompt = "Save Changes?";
    const std::vector<Row> rows = {
        {"saved",
         [](auto&) {},
         SaveReason::preSwitchSync,
         "pre_switch_save",
         true,
         true,
         SaveAttemptResult::saved,
         "two",
         {},
         {"pre_switch_save"},
         false},
        {"saved without label",
         [](auto&) {},
         SaveReason::manualSave,
         std::nullopt,
         true,
         false,
         SaveAttemptResult::saved,
         "two",
         {},
         {},
         false},
        {"held back by a change on disk",
         [](DocumentControllerSaveTest& t) {
             // While a change on disk is being reconciled the save reports failure, and no alert
             // appears although the row allows one. The file keeps "one", so the version from
             // outside isn't overwritten.
             t.controller->currentDocument()->externalChangeCoordinator().beginReconciliation();
         },
         SaveReason::preSwitchSync,
         "pre_switch_save",
         true,
         true,
         SaveAttemptResult::failed,
         "one",
         {},
         {},
         true},
        {"manual save required, no prompt allowed",
         [](DocumentControllerSaveTest& t) { t.noVersionStorage(); },
         SaveReason::idleAutosave,
         std::nullopt,
         false,
         false,
         SaveAttemptResult::deferred,
         "one",
         {},
         {},
         true},
        {"manual save required, prompt answered Save",
         [](DocumentControllerSaveTest& t) {
             // The Save button stands in for the consent the location requires, so the same
             // request that would be deferred without a prompt now writes the file. No summary is
             // recorded here, although the row passes a label.
             t.noVersionStorage();
             t.alerts->queueAnswer(alertFirstButton);
         },
         SaveReason::preSwitchSync,
         "pre_switch_save",
         true,
         true,
         SaveAttemptResult::saved,
         "two",
         {manualPrompt},
         {},
         false},
        {"manual save required, prompt cancelled",
         [](DocumentControllerSaveTest& t) {
             t.noVersionStorage();
             t.alerts->queueAnswer(alertThirdButton);
         },
         SaveReason::preSwitchSync,
         "window_close_save",
         true,
         true,
         SaveAttemptResult::cancelled,
         "one",
         {manualPrompt},
         {},
         true},
        {"error with alert",
         [](DocumentControllerSaveTest& t) { t.alerts->queueAnswer(alertFirstButton); },
         SaveReason::preSwitchSync,
         "pre_switch_save",
         true,
         true,
         SaveAttemptResult::failed,
         "one",
         {failed},
         {},
         true},
        {"error without alert",
         [](auto&) {},
         SaveReason::focusLostAutosave,
         "focus_lost_autosave",
         false,
         false,
         SaveAttemptResult::failed,
         "one",
         {},
         {},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away the failing writer that an earlier row may have left behind; the next line
        // does the same for the answers of the version storage.
        writer = nullptr;
        versions->answerAlways(std::nullopt);
        alerts = std::make_shared<ScriptedAlertPresenter>();
        alerts->setHasActiveWindow(true);
        {
            std::lock_guard guard(eventsLock);
            events.clear();
        }
        window = std::make_shared<FakeDocumentWindow>();
        // The start of the row's name chooses the failing writer. A row renamed so that it gains
        // or loses "error" at the front would run against the other writer.
        if (row.name.rfind("error", 0) == 0) {
            failingWrites();
        } else {
            makeController();
        }
        auto path = dir.write("a.md", "one");
        ASSERT_TRUE(openInWindow(path));
        type("two");
        {
            // Drops the events of opening the file, so that the summaries compared below come from
            // the save. The lock is taken because the event list is guarded by it.
            std::lock_guard guard(eventsLock);
            events.clear();
        }
        // Comes after the open and the typing, because one of the rows reaches into the current
        // document, which doesn't exist before.
        row.arrange(*this);
        EXPECT_EQ(saveWith(row.reason, row.label, row.showAlert, row.allowPrompt), row.result);
        EXPECT_EQ(readFile(path), row.fileAfter);
        EXPECT_EQ(alertTitles(), row.alerts);
        EXPECT_EQ(summaryReasons(), row.summaries);
        EXPECT_EQ(window->edited, row.editedAfter);
        EXPECT_EQ(window->subtitle, row.editedAfter ? "Edited" : "");
        // The typed text stays in the buffer in every row, whether it was saved, held back,
        // cancelled or failed.
        EXPECT_EQ(bufferText(), "two");
        // Ends the state that the row about a change on disk began; it runs after the other rows
        // too.
        controller->currentDocument()->externalChangeCoordinator().endReconciliation();
        controller->detachDocument();
    }
}

TEST_F(DocumentControllerSaveTest, DecliningTheConversionToUTF8IsCancelledSilently) {
    // The byte E9 alone isn't valid UTF-8, so the file is read in a single-byte encoding. The
    // character typed next has no place in such an encoding, and the save has to ask whether to
    // convert.
    auto path = dir.write("a.md", "caf\xE9");
    ASSERT_TRUE(openInWindow(path));
    type("\xE6\xBC\xA2");
    alerts->queueAnswer(alertSecondButton); // Cancel the conversion
    // Prompts for saving are switched off here, yet the conversion question still appears.
    // Declining it counts as cancelled and not as failed, so no error alert follows.
    EXPECT_EQ(saveWith(SaveReason::manualSave, std::nullopt, true, false), SaveAttemptResult::cancelled);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Convert File to UTF-8?"});
    EXPECT_EQ(readFile(path), "caf\xE9");
    EXPECT_TRUE(window->edited);
}

TEST_F(DocumentControllerSaveTest, SaveCommandShowsFailuresButNotADeclinedConversion) {
    auto path = dir.write("a.md", "caf\xE9");
    ASSERT_TRUE(openInWindow(path));
    type("\xE6\xBC\xA2");
    alerts->queueAnswer(alertSecondButton); // Cancel the conversion
    platform::runBlocking(controller->savePolicy()->saveManually());
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Convert File to UTF-8?"}) << "only the conversion question";
    EXPECT_EQ(readFile(path), "caf\xE9");
    controller->detachDocument();

    alerts = std::make_shared<ScriptedAlertPresenter>();
    window = std::make_shared<FakeDocumentWindow>();
    // Makes the new controller, so the fresh presenter and window have to be set before it. The
    // alert count further down then begins at zero.
    failingWrites();
    auto other = dir.write("b.md", "one");
    ASSERT_TRUE(openInWindow(other));
    type("two");
    alerts->queueAnswer(alertFirstButton);
    platform::runBlocking(controller->savePolicy()->saveManually());
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “b.md” could not be saved.");
    EXPECT_EQ(
        alerts->alerts()[0].informativeText,
        "The save failed, but your file was left unchanged. You may not have permission to write to this location.");
    EXPECT_EQ(readFile(other), "one");
    EXPECT_TRUE(window->edited);
}

TEST_F(DocumentControllerSaveTest, NothingToWriteClearsTheMark) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    // Set by hand, without an edit behind it. The save finds the buffer equal to the file, clears
    // the mark and leaves without asking the version storage for anything.
    window->edited = true;
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    EXPECT_FALSE(window->edited);
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_TRUE(summaryReasons().empty());
}

TEST_F(DocumentControllerSaveTest, IdleAutosaveSavesOnceAfterTheLastChange) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one a");
    type("one ab");
    type("one abc");
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(path) == "one abc"; }));
    // Waits well past another idle delay, so that a second autosave, left over from one of the
    // earlier changes, would show up in the count.
    runMainLoopFor(idleDelay * 3);
    EXPECT_EQ(versions->appendedURLs().size(), 1u);
    EXPECT_FALSE(window->edited);
    EXPECT_FALSE(controller->savePolicy()->hasPendingIdleAutosave());
    EXPECT_TRUE(summaryReasons().empty()); // the idle autosave asks for no summary
}

// The text is back at its saved state before the delay runs out, so nothing is written and no
// version is added. The edited mark goes by comparing the text, not by the fact that something was
// typed.
TEST_F(DocumentControllerSaveTest, IdleAutosaveDoesNothingWhenTheTextWentBack) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("one!");
    type("one");
    runMainLoopFor(idleDelay * 4);
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_FALSE(window->edited);
}

// An untitled document has no file to write to, and an autosave must not open a dialog the user
// didn't ask for. Neither idling nor losing focus does anything, and the text stays marked as
// edited.
TEST_F(DocumentControllerSaveTest, UntitledTextIsNeverAutosaved) {
    platform::runBlocking(controller->createUntitledDocument());
    type("draft");
    EXPECT_FALSE(controller->savePolicy()->hasPendingIdleAutosave());
    runMainLoopFor(idleDelay * 4);
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    EXPECT_TRUE(saveDialog->requests().empty());
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_TRUE(window->edited);
}

TEST_F(DocumentControllerSaveTest, IdleAutosaveIsSkippedWhileAQuestionIsOpen) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("two");
    noVersionStorage();
    std::optional<bool> switchAnswer;
    auto keep = controller;
    // Runs detached because the save stops at its question, and this test has to answer it later.
    // The captured controller keeps the object alive while the task is suspended.
    auto pending = platform::detach([keep, &switchAnswer]() -> platform::Task<void> {
        auto save = keep->savePolicy()->saveBeforeSwitch();
        switchAnswer = co_await std::move(save);
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    type("three"); // restarts the idle autosave while the question is open
    runMainLoopFor(idleDelay * 4);
    // The storage was asked once, by the save that led to the question. An autosave started in the
    // meantime would ask again and raise the count to 2.
    EXPECT_EQ(versions->appendedURLs().size(), 1u);
    alerts->answer(alertThirdButton); // Cancel
    ASSERT_TRUE(runMainLoopUntil([&] { return switchAnswer.has_value(); }));
    EXPECT_FALSE(*switchAnswer);
    // Cancelling doesn't bring the skipped autosave back either: the count stays at 1, the file
    // keeps "one" and the newer text stays in the buffer.
    runMainLoopFor(idleDelay * 4);
    EXPECT_EQ(versions->appendedURLs().size(), 1u);
    EXPECT_EQ(readFile(path), "one");
    EXPECT_EQ(bufferText(), "three");
}

TEST_F(DocumentControllerSaveTest, SaveOfAnUntitledDocumentOpensSaveAs) {
    platform::runBlocking(controller->createUntitledDocument());
    type("draft");
    auto target = dir / "draft.md";
    saveDialog->queueAnswer(FileURL(target));
    platform::runBlocking(controller->savePolicy()->saveManually());
    ASSERT_EQ(saveDialog->requests().size(), 1u);
    const auto& request = saveDialog->requests()[0];
    EXPECT_EQ(request.proposedName, "Untitled.md");
    ASSERT_EQ(request.fileTypes.size(), 2u);
    EXPECT_EQ(request.fileTypes[0].name, "Markdown");
    EXPECT_EQ(request.fileTypes[0].mimeTypes, std::vector<std::string>{"text/markdown"});
    EXPECT_EQ(request.fileTypes[1].mimeTypes, std::vector<std::string>{"text/plain"});
    EXPECT_EQ(request.window, window->controller);
    EXPECT_EQ(readFile(target), "draft");
    // After the save the window and the document both point at the new file. Saving again would
    // then write there and not ask for a place once more.
    ASSERT_TRUE(window->currentFile->url().has_value());
    EXPECT_EQ(*window->currentFile->url(), FileURL(target));
    ASSERT_NE(controller->currentDocument(), nullptr);
    EXPECT_EQ(controller->currentDocument()->fileURL(), FileURL(target));
    EXPECT_EQ(bufferText(), "draft");
    EXPECT_FALSE(window->edited);
    const auto reasons = summaryReasons();
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons[0], "save_as");
}

TEST_F(DocumentControllerSaveTest, SaveAsIntoAFolderThatCannotBeWrittenKeepsEverything) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("two");
    auto document = controller->currentDocument();
    // The folder is never created, so the write fails after the dialog has been answered.
    saveDialog->queueAnswer(FileURL(dir / "no-such-folder" / "b.md"));
    alerts->queueAnswer(alertFirstButton);
    platform::runBlocking(controller->savePolicy()->saveAs(*window->currentFile));
    ASSERT_EQ(alerts->alerts().size(), 1u); // the write's own alert, no second one
    EXPECT_NE(alerts->alerts()[0].messageText.find("could not be saved"), std::string::npos)
        << alerts->alerts()[0].messageText;
    // The same document object with its old address: the window moves to the new file only after a
    // successful write, so a failed one leaves nothing to undo.
    EXPECT_EQ(controller->currentDocument(), document);
    EXPECT_EQ(window->currentFile->url(), FileURL(path));
    EXPECT_EQ(bufferText(), "two");
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(window->edited);
}

TEST_F(DocumentControllerSaveTest, UntitledPromptOnSwitchCloseAndQuit) {
    using Entry = std::function<platform::Task<bool>(DocumentController&)>;
    // The three ways out of a document share one contract, true to go on and false to stay, so the
    // same checks run over each.
    const std::vector<std::pair<std::string, Entry>> entries = {
        {"switch", [](DocumentController& c) { return c.savePolicy()->saveBeforeSwitch(); }},
        {"close", [](DocumentController& c) { return c.savePolicy()->saveOnWindowClose(); }},
        {"quit", [](DocumentController& c) { return c.savePolicy()->saveForTermination(); }},
    };
    struct Answer {
        int button;
        bool proceeds;
    };
    for (const auto& [name, entry] : entries) {
        // Discard lets the action go on and Cancel stops it. Save isn't tried here because it
        // leads on to the save dialog, which has a test of its own.
        for (Answer answer : {Answer{alertSecondButton, true}, Answer{alertThirdButton, false}}) {
            SCOPED_TRACE(name + " " + std::to_string(answer.button));
            alerts = std::make_shared<ScriptedAlertPresenter>();
            window = std::make_shared<FakeDocumentWindow>();
            makeController();
            platform::runBlocking(controller->createUntitledDocument());
            type("draft");
            alerts->queueAnswer(answer.button);
            auto run = entry(*controller);
            EXPECT_EQ(platform::runBlocking(std::move(run)), answer.proceeds);
            ASSERT_EQ(alerts->alerts().size(), 1u);
            const auto& alert = alerts->alerts()[0];
            EXPECT_EQ(alert.messageText, "Save Changes?");
            EXPECT_EQ(alert.informativeText,
                      "Do you want to save \"Untitled.md\"? Your changes will be lost if you don't save.");
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
            EXPECT_EQ(bufferText(), "draft"); // the caller drops it, not the prompt
            EXPECT_TRUE(saveDialog->requests().empty());
            controller->detachDocument();
        }
        // Empty untitled text goes on without asking.
        alerts = std::make_shared<ScriptedAlertPresenter>();
        window = std::make_shared<FakeDocumentWindow>();
        makeController();
        platform::runBlocking(controller->createUntitledDocument());
        auto run = entry(*controller);
        EXPECT_TRUE(platform::runBlocking(std::move(run))) << name;
        EXPECT_TRUE(alerts->alerts().empty()) << name;
        controller->detachDocument();
    }
}

TEST_F(DocumentControllerSaveTest, CloseAfterAFailedSaveAsksWhetherToDiscard) {
    // The first button keeps the window open, so the close is refused; the second discards the
    // changes and lets it go on.
    for (auto [button, closes] : {std::pair{alertFirstButton, false}, std::pair{alertSecondButton, true}}) {
        SCOPED_TRACE(button);
        alerts = std::make_shared<ScriptedAlertPresenter>();
        window = std::make_shared<FakeDocumentWindow>();
        failingWrites();
        auto path = dir.write("a.md", "one");
        ASSERT_TRUE(openInWindow(path));
        type("two");
        // Answers are used up in the order they are queued: the first goes to the alert about the
        // failed save, the second to the question whether to close anyway.
        alerts->queueAnswer(alertFirstButton); // OK on the save failure
        alerts->queueAnswer(button);
        EXPECT_EQ(platform::runBlocking(controller->savePolicy()->saveOnWindowClose()), closes);
        ASSERT_EQ(alerts->alerts().size(), 2u);
        const auto& alert = alerts->alerts()[1];
        EXPECT_EQ(alert.messageText, "The document could not be saved before closing.");
        EXPECT_EQ(alert.informativeText,
                  "Keep the window open to resolve the save problem, or close it and discard your unsaved changes.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Keep Window Open", "Discard Changes and Close"}));
        EXPECT_EQ(readFile(path), "one");
        // Choosing to discard doesn't empty the buffer by itself; the answer merely allows the
        // close.
        EXPECT_EQ(bufferText(), "two");
        controller->detachDocument();
    }
}

TEST_F(DocumentControllerSaveTest, FocusLossSavesAndSummarises) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    type("two");
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    EXPECT_EQ(readFile(path), "two");
    EXPECT_FALSE(window->edited);
    EXPECT_EQ(summaryReasons(), std::vector<std::string>{"focus_lost_autosave"});
    // The typing had started an idle autosave. The save on losing focus leaves none waiting, so
    // the same text isn't written twice.
    EXPECT_FALSE(controller->savePolicy()->hasPendingIdleAutosave());
}

TEST_F(DocumentControllerSaveTest, ALocationWithoutVersionsIsSavedOnlyByTheUser) {
    auto path = dir.write("a.md", "one");
    ASSERT_TRUE(openInWindow(path));
    noVersionStorage();
    type("two");
    // Both automatic ways are tried, the loss of focus and then the idle delay, and neither
    // writes. The manual save below succeeds under the same storage answer, because the command
    // itself is the user's word.
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    runMainLoopFor(idleDelay * 4);
    EXPECT_EQ(readFile(path), "one");
    EXPECT_TRUE(window->edited);
    platform::runBlocking(controller->savePolicy()->saveManually());
    EXPECT_EQ(readFile(path), "two");
    EXPECT_FALSE(window->edited);
}

TEST_F(DocumentControllerSaveTest, SaveInTheUntitledPromptGoesThroughTheSaveDialog) {
    // Save, then the panel: a chosen file lets the switch go on; a cancelled panel refuses it.
    for (bool choose : {true, false}) {
        SCOPED_TRACE(choose);
        alerts = std::make_shared<ScriptedAlertPresenter>();
        // A new presenter for each pass keeps the request count at 1. It has to be set before the
        // controller is made, as the controller is given it then.
        saveDialog = std::make_shared<ScriptedSaveDialogPresenter>();
        window = std::make_shared<FakeDocumentWindow>();
        makeController();
        platform::runBlocking(controller->createUntitledDocument());
        type("draft");
        // The two passes share one folder, so they use different names; a file left by the first
        // can't be mistaken for one written by the second.
        const auto target = dir / (choose ? "chosen.md" : "never.md");
        alerts->queueAnswer(alertFirstButton);
        // An empty answer stands for a cancelled panel. The Save button alone isn't enough then:
        // the switch is refused, no file appears and the document stays untitled with its text.
        saveDialog->queueAnswer(choose ? std::optional<FileURL>(FileURL(target)) : std::nullopt);
        EXPECT_EQ(platform::runBlocking(controller->savePolicy()->saveBeforeSwitch()), choose);
        EXPECT_EQ(saveDialog->requests().size(), 1u);
        EXPECT_EQ(std::filesystem::exists(target), choose);
        if (choose) {
            EXPECT_EQ(readFile(target), "draft");
            EXPECT_EQ(window->currentFile->url(), FileURL(target));
        } else {
            EXPECT_TRUE(window->currentFile->isUntitled());
        }
        EXPECT_EQ(bufferText(), "draft");
        controller->detachDocument();
    }
}

} // namespace documentControllerSaveTests
