/*
 * Runs documents against the real version history service and a real store in a temporary folder.
 * A test opens a file, edits the buffer and saves or reloads, then compares the file on disk with
 * the texts the store kept. The old text must be in the store before a save or a reload replaces
 * it. Alerts are scripted, so a test answers them itself.
 */
#include "VersionHistoryTestSupport.h"

#include <thread>

#include "documents/AlertPresenter.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "documents/TextFileReader.h"
#include "platform/Async.h"

namespace penvarro::git::testing {
namespace {

using documents::DocumentSaveOutcome;
using documents::PenvarroDocument;
using documents::SaveBeforeVersionUnavailableReason;
using documents::SaveReason;
using documents::VersionStoragePolicy;

// Documents saved and reloaded with the real service on a real store.
struct VersionHistoryIntegrationTests : ::testing::Test {
    VersionHistoryEnvironment env;
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();

    documents::PenvarroDocumentServices services() {
        documents::PenvarroDocumentServices s;
        s.versionHistory = env.service;
        s.alerts = alerts;
        s.captureTelemetry = [](const std::string&, const platform::TelemetryProperties&) {};
        // Kept short so that a test does not wait long for debounced work.
        s.debounceInterval = 50ms;
        return s;
    }

    // Opens the file as the window's controller does: read, fill the buffer, apply.
    std::shared_ptr<PenvarroDocument> open(const FileURL& url) {
        auto document = PenvarroDocument::create(services());
        document->setFileURL(url);
        document->setFileType(documents::documentTypeIdentifier(url));
        auto read = documents::readTextFile(url);
        EXPECT_TRUE(read);
        // The buffer gets the text first; applyLoadedContent then receives the same text with its
        // encoding and line ending.
        document->contentBuffer().setContent(read->content);
        document->applyLoadedContent(read->content, read->encoding, read->lineEnding);
        return document;
    }

    static void edit(PenvarroDocument& document, const std::string& text) {
        document.contentBuffer().setContent(text);
        // The test fills the buffer directly, so it also reports the change that makes the
        // document count as edited.
        document.updateChangeCount(platform::DocumentChange::done);
    }

    static documents::DocumentSaveResult save(PenvarroDocument& document, SaveReason reason) {
        return platform::runBlocking(document.save(reason));
    }

    // Lets the file's modification time move on between two writes.
    static void tick() { std::this_thread::sleep_for(15ms); }
};

TEST_F(VersionHistoryIntegrationTests, EverySaveKeepsThePreviousContent) {
    auto url = env.write("notes.md", "one");
    auto document = open(url);
    // The file starts as "one". Saving "two" keeps "one", saving "three" keeps "two", and "three"
    // itself is on disk but not yet a version.
    for (auto [text, reason] :
         {std::pair{"two", SaveReason::manualSave}, std::pair{"three", SaveReason::idleAutosave}}) {
        edit(*document, text);
        tick();
        auto result = save(*document, reason);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind(), DocumentSaveOutcome::Kind::saved);
        EXPECT_EQ(test::readFile(url.fsPath()), text);
    }
    EXPECT_EQ(env.storedTexts(url), (std::vector<std::string>{"one", "two"}));
    // The list the compare chip reads sees the versions the saves kept.
    EXPECT_EQ(env.service->versionEntries(url).size(), 2u);
    document->close();
}

TEST_F(VersionHistoryIntegrationTests, ARefusingStoreHoldsAutosaveBack) {
    auto url = env.write("notes.md", "one");
    auto document = open(url);
    // Refuses only after the document is open, so the failure falls on the save and not on the
    // loading.
    env.refuse(true);
    edit(*document, "two");
    platform::LogCapture capture;
    auto result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), DocumentSaveOutcome::Kind::manualSaveRequired);
    EXPECT_TRUE(capture.contains("left unwritten without a kept version (idle_autosave, add_version_failed)"));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(test::readFile(url.fsPath()), "one") << "nothing is overwritten without a version";
    // Once the store takes versions again, the next save keeps the old text and writes.
    env.refuse(false);
    // No new edit is made: the held-back save left the document edited, so the same text is still
    // there to write.
    result = save(*document, SaveReason::idleAutosave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), DocumentSaveOutcome::Kind::saved);
    EXPECT_EQ(test::readFile(url.fsPath()), "two");
    EXPECT_EQ(env.storedTexts(url), std::vector<std::string>{"one"});
    document->close();
}

TEST_F(VersionHistoryIntegrationTests, ReloadFromDiskKeepsTheLocalTextAsAVersion) {
    auto url = env.write("notes.md", "one");
    auto document = open(url);
    test::runMainLoopFor(30ms); // let the folder watch settle
    edit(*document, "mine");
    tick();
    {
        // The write comes from outside the document. Joining the thread finishes it before the
        // main loop runs and the folder watch can report it.
        std::thread other([&] { std::ofstream(url.path(), std::ios::trunc) << "theirs"; });
        other.join();
    }
    // The buffer holds the unsaved "mine" while the disk now says "theirs", so the document has to
    // ask before it replaces either.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return alerts->openCount() == 1; }));
    alerts->answer(documents::alertFirstButton); // "Reload from Disk"
    ASSERT_TRUE(test::runMainLoopUntil([&] { return *document->contentBuffer().sharedContent() == "theirs"; }));
    // The reload keeps the text that was about to be lost from the buffer; neither "one" nor
    // "theirs" becomes a version.
    EXPECT_EQ(env.storedTexts(url), std::vector<std::string>{"mine"});
    document->close();
}

} // namespace
} // namespace penvarro::git::testing
