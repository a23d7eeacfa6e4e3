/*
 * Runs the save pass that precedes quitting over real files in a test directory and checks three
 * things: whether quitting may go on, what is on disk, and which alerts appeared. Documents are
 * handled in the order given, and the first one that fails or is cancelled ends the pass. Whether
 * a prompt comes up depends on the version storage policy set through `versions`, and button
 * presses are queued in `alerts` before the pass starts.
 */
#include "app/SaveEditedDocumentsBeforeQuit.h"

#include "../documents/PenvarroDocumentTestSupport.h"
#include "documents/AlertPresenter.h"
#include "platform/Log.h"

namespace penvarro::documents::testing {
namespace {

using app::saveEditedDocumentsBeforeQuit;

struct QuitSaveTest : DocumentFixture {
    platform::LogCapture logs;

    // Blocks until the asynchronous pass has finished, so the checks that follow see its final
    // effects. True means the quit may proceed.
    bool quit(std::vector<std::shared_ptr<platform::Document>> documents) {
        return platform::runBlocking(saveEditedDocumentsBeforeQuit(std::move(documents)));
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
    untitled->contentBuffer().setContent("never saved");
    // A plain base-class document with a pending change: it must neither be saved nor hold up the
    // quit, because the pass concerns itself with another document type.
    auto other = std::make_shared<platform::Document>();
    other->updateChangeCount(platform::DocumentChange::done);
    EXPECT_TRUE(quit({other, document, untitled}));
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_TRUE(versions->appendedURLs().empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(QuitSaveTest, UneditedDocumentWhoseTextDiffersAtEqualLengthIsSaved) {
    auto path = dir.write("a.md", "abcé");
    auto document = open(path);
    // Neither the edited flag nor a length comparison reveals this change, so the pass has to
    // compare the text itself to find it.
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
    alerts->queueAnswer(alertFirstButton);
    EXPECT_TRUE(quit({a, b}));
    // No alert is expected under this policy. Should one appear, its text becomes the failure
    // message, and the answer queued above covers its prompt.
    for (const auto& alert : alerts->alerts()) ADD_FAILURE() << alert.messageText << " / " << alert.informativeText;
    EXPECT_EQ(test::readFile(dir / "one/a.md"), "a2");
    EXPECT_EQ(test::readFile(dir / "two/b.md"), "b2");
    EXPECT_FALSE(a->isDocumentEdited());
    EXPECT_FALSE(b->isDocumentEdited());
}

TEST_F(QuitSaveTest, FirstFailureStopsThePassLogsTheFileAndShowsTheAlert) {
    auto inPlace = std::make_shared<FailingInPlaceWriter>();
    inPlace->failAt = InPlaceWriteFailure::Stage::beforeMutation;
    // Both the replacer and the in-place writer are swapped for failing ones, so that no second
    // way of writing can rescue the save.
    writer = std::make_shared<DocumentFileWriter>(std::make_shared<DenyingReplacer>(), inPlace);
    auto first = open(dir.write("first.md", "one"));
    auto second = open(dir.write("second.md", "two"));
    edit(*first, "one changed");
    edit(*second, "two changed");
    alerts->queueAnswer(alertFirstButton);
    EXPECT_FALSE(quit({first, second}));
    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "Quit save failed for first.md: "));
    // The second document is still edited and its file unchanged, which shows that the pass
    // stopped before reaching it.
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
    // Button order is Save, Discard, Cancel. The second button quits and leaves "old" on disk, the
    // third stops the quit and also leaves "old", and the first writes "new" and quits.
    for (const auto& c : {Case{alertSecondButton, true, "old"}, Case{alertThirdButton, false, "old"},
                          Case{alertFirstButton, true, "new"}}) {
        SCOPED_TRACE(c.answer);
        versions->answerAlways(noVersions);
        auto path = dir.write("a.md", "old");
        auto document = open(path);
        edit(*document, "new");
        // Alerts pile up across the passes, so each one compares against the count taken just
        // before its own prompt.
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
    // An open reconciliation holds saves back. It has to span the whole quit pass and is closed
    // again right after, before the results are examined.
    document->externalChangeCoordinator().beginReconciliation();
    alerts->queueAnswer(alertFirstButton);
    EXPECT_FALSE(quit({document}));
    document->externalChangeCoordinator().endReconciliation();
    EXPECT_EQ(test::readFile(path), "one");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document “a.md” could not be saved.");
    // The user sees the same message as for a failed write, but a save that was held back leaves
    // no failure line in the log.
    EXPECT_FALSE(logs.contains("Quit save failed"));
}

} // namespace
} // namespace penvarro::documents::testing
