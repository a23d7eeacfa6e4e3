/*
 * Checks how a document controller opens files when the disk is slow: the window shows the file at
 * once and the text follows from a background read. A gate holds each read and each look at a
 * file, so a test can open a file, examine or disturb the window in between, and then release the
 * gate and wait for the outcome. The controllers share one registry of open documents and one
 * read-sharing object, which is how a second open of the same file finds the first. The reader and
 * gate have to be in place before a controller is made, and the reads have to end before they are
 * replaced.
 */
#include "DocumentControllerTestSupport.h"

#include "DiskGate.h"

namespace documentControllerReadTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::test::readFile;

namespace {

// Reads and looks at files for real, as a slow disk would: holds every read and every look at a
// file whose name decides nothing until the test lets them go, counting them per file.
struct GatedReader : test::DiskGate {
    // The hold comes before the disk is touched, so a released read sees the file as it is at that
    // moment, not as it was when the open began. Reads and looks are counted under separate keys
    // made from the last path component.
    TextFileReadSharing::Outcome read(const FileURL& url) {
        hold("read " + url.lastPathComponent());
        return readTextFileAndState(url);
    }
    model::FileOpenability look(const FileURL& url) {
        hold("look " + url.lastPathComponent());
        return model::FileOpenability::classifyURL(url).openability;
    }
    int readsOf(const std::string& name) const { return count("read " + name); }
    int looksAt(const std::string& name) const { return count("look " + name); }
};

// Controllers get a plain pointer to the read-sharing object, so it has to outlive them. The
// fixture therefore keeps it as a member and drops its controller in TearDown, before the members
// of this struct are destroyed.
struct DocumentControllerReadTest : DocumentControllerFixture {
    std::shared_ptr<GatedReader> gate;
    std::unique_ptr<TextFileReadSharing> reads;
    std::shared_ptr<FakeDocumentWindow> otherWindow;

    void SetUp() override {
        dir.write("a.md", "text a");
        dir.write("b.md", "text b");
        // Comes before the controller is made, because the controller's services take the current
        // reader and gate.
        resetReads();
        makeReadingController();
    }
    void TearDown() override {
        DocumentControllerFixture::TearDown();
        controller.reset();
        // A read still held would outlive the test.
        gate->release();
        test::runMainLoopUntil([&] { return reads->runningCount() == 0; });
    }

    // A new reader, its reads held; the controllers made afterwards read through it.
    void resetReads() {
        // Reads held by the old gate are let go and run out before their reader is replaced;
        // otherwise they would still be running in an object about to be destroyed. On the first
        // call there is neither a gate nor a reader. If the wait fails, the assertion leaves this
        // helper and the old pair stays in place.
        if (gate) gate->release();
        if (reads) {
            ASSERT_TRUE(test::runMainLoopUntil([&] { return reads->runningCount() == 0; }));
        }
        gate = std::make_shared<GatedReader>();
        // The lambda holds its own share of the gate, so the gate lives as long as the reader that
        // calls it, even after the fixture has moved on to a new one.
        reads = std::make_unique<TextFileReadSharing>([gate = gate](const FileURL& url) { return gate->read(url); });
    }
    // Without a port the controller serves the fixture's window and becomes the fixture's
    // controller. With a port it belongs to a second window and is just returned, so the first
    // controller stays in place and the caller keeps the second alive.
    std::shared_ptr<DocumentController> makeReadingController(std::shared_ptr<FakeDocumentWindow> port = nullptr) {
        DocumentControllerServices s;
        s.document = services();
        s.saveDialog = saveDialog;
        s.documentRegistry = &registry;
        s.activityClock = [this] { return clockNow; };
        s.textFileReads = reads.get();
        s.fileLook = [gate = gate](const FileURL& url) { return gate->look(url); };
        auto made = DocumentController::create(port ? port : window, s, idleDelay);
        if (!port) controller = made;
        return made;
    }
    // Opens the file; the window shows it while its read is held.
    void openHeld(const std::string& name, const std::shared_ptr<DocumentController>& by = nullptr) {
        // The blocking run returns although the read is held, since opening doesn't wait for the
        // text. A test that uses this helper would hang here if openFile waited for its read.
        ASSERT_TRUE(platform::runBlocking((by ? by : controller)->openFile(FileURL(dir / name))));
    }
    // The release has to come first: the wait blocks this thread, and nothing else would open the
    // gate.
    void releaseAndWait(const std::shared_ptr<DocumentController>& by = nullptr) {
        gate->release();
        platform::runBlocking((by ? by : controller)->reading()->waitForContent());
    }
    std::shared_ptr<platform::Document> listedDocument(const std::string& name) {
        return registry.documentForURL(FileURL(dir / name));
    }
};

} // namespace

TEST_F(DocumentControllerReadTest, TheWindowShowsTheFileAtOnceAndItsTextArrivesFromTheBackground) {
    openHeld("a.md");
    // The open has ended while the read is held: it did not block the main loop.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
    EXPECT_FALSE(gate->ranOnMainThread);
    EXPECT_EQ(window->currentFile->url(), FileURL(dir / "a.md"));
    EXPECT_EQ(window->currentFile->openability(), model::FileOpenability::textEditor);
    EXPECT_TRUE(controller->reading()->isReadingContent());
    // The document is already in the registry but not yet the controller's current one. It becomes
    // current when its text has arrived, so code that asks for the current document can't come
    // upon an empty one.
    EXPECT_EQ(controller->currentDocument(), nullptr);
    // Another open of the file through the list of open documents finds this window.
    auto listed = listedDocument("a.md");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->firstWindowController(), window->controller);
    // The main loop keeps running meanwhile.
    bool turned = false;
    // The task gives way once before it sets the flag, so the flag can turn true only if the main
    // loop goes round while the read is still held.
    platform::detach([&turned]() -> platform::Task<void> {
        co_await platform::yieldOnce();
        turned = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return turned; }));
    EXPECT_TRUE(controller->reading()->isReadingContent());

    releaseAndWait();
    EXPECT_FALSE(controller->reading()->isReadingContent());
    ASSERT_NE(controller->currentDocument(), nullptr);
    // The document listed during the read is the one that receives the text; no second object
    // takes its place, so windows that found it in the registry hold the right one.
    EXPECT_EQ(controller->currentDocument(), listed);
    EXPECT_EQ(bufferText(), "text a");
    EXPECT_TRUE(controller->currentDocument()->onSaveCompleted != nullptr);
    const auto names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "document.opened"), names.end());
    EXPECT_EQ(gate->readsOf("a.md"), 1);
}

TEST_F(DocumentControllerReadTest, NothingIsEditedOrSavedWhileTheFileIsRead) {
    openHeld("a.md");
    // The registry hands out the platform's document type, and the checks below also ask the
    // concrete type whether its content matches the saved one.
    auto listed = std::dynamic_pointer_cast<PenvarroDocument>(listedDocument("a.md"));
    ASSERT_NE(listed, nullptr);
    // What the editor might report meanwhile, and every save the window can ask for.
    type("typed while reading");
    EXPECT_FALSE(window->edited);
    EXPECT_FALSE(controller->savePolicy()->hasPendingIdleAutosave());
    // With the read unfinished there is nothing to write, and that counts as saved rather than
    // failed. Switching, closing and quitting can then go on without a question, as the true
    // answers below confirm.
    for (auto reason : {SaveReason::idleAutosave, SaveReason::focusLostAutosave, SaveReason::preSwitchSync,
                        SaveReason::manualSave, SaveReason::terminationSync}) {
        EXPECT_EQ(platform::runBlocking(controller->savePolicy()->saveWithReason(reason, std::nullopt, true, true)),
                  SaveAttemptResult::saved);
    }
    platform::runBlocking(controller->savePolicy()->autosaveOnFocusLost());
    platform::runBlocking(controller->savePolicy()->saveManually());
    EXPECT_TRUE(platform::runBlocking(controller->savePolicy()->saveBeforeSwitch()));
    EXPECT_TRUE(platform::runBlocking(controller->savePolicy()->saveOnWindowClose()));
    EXPECT_TRUE(platform::runBlocking(controller->savePolicy()->saveForTermination()));
    // The quit's own save passes over the listed document: it holds no edit.
    EXPECT_FALSE(listed->isDocumentEdited());
    EXPECT_TRUE(listed->contentMatchesSavedContent());
    // Neither the typed text nor an empty one has reached the disk, which is what a save of the
    // unfinished document would have caused.
    EXPECT_EQ(readFile(dir / "a.md"), "text a");
    EXPECT_TRUE(alerts->alerts().empty());

    releaseAndWait();
    EXPECT_EQ(bufferText(), "text a");
    EXPECT_FALSE(window->edited);
    EXPECT_FALSE(controller->currentDocument()->isDocumentEdited());
    EXPECT_EQ(readFile(dir / "a.md"), "text a");
    // Edits count from the text that arrived.
    type("text a!");
    EXPECT_TRUE(window->edited);
}

TEST_F(DocumentControllerReadTest, SaveAsWhileTheFileIsReadCopiesItsText) {
    openHeld("a.md");
    saveDialog->queueAnswer(FileURL(dir / "copy.md"));
    bool saved = false;
    // Runs detached because saving the copy needs the text that the gate holds back. A blocking
    // run would keep this thread from ever reaching the release below.
    platform::detach([&]() -> platform::Task<void> {
        auto saving = controller->savePolicy()->saveAs(*window->currentFile);
        co_await std::move(saving);
        saved = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
    gate->release();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return saved; }));
    EXPECT_EQ(readFile(dir / "copy.md"), "text a");
    EXPECT_EQ(window->currentFile->url(), FileURL(dir / "copy.md"));
    EXPECT_EQ(bufferText(), "text a");
}

TEST_F(DocumentControllerReadTest, AnotherOpenOfAFileBeingReadJoinsItsRead) {
    struct Row {
        std::string name;
        // The second argument is filled in by the row that opens a second window; for the other
        // rows it stays null, and the checks on it are skipped.
        std::function<void(DocumentControllerReadTest&, std::shared_ptr<DocumentController>&)> secondOpen;
    };
    const std::vector<Row> rows = {
        {"the same window again",
         [](DocumentControllerReadTest& t, auto&) {
             // Opening the file that the window already shows must not show it again, so the
             // number of shown items stays the same.
             const auto shown = t.window->shownItems.size();
             t.openHeld("a.md");
             EXPECT_EQ(t.window->shownItems.size(), shown);
         }},
        {"another window",
         [](DocumentControllerReadTest& t, std::shared_ptr<DocumentController>& other) {
             t.otherWindow = std::make_shared<FakeDocumentWindow>();
             other = t.makeReadingController(t.otherWindow);
             t.openHeld("a.md", other);
         }},
        {"the same window after another file",
         [](DocumentControllerReadTest& t, auto&) {
             // Choosing b.md in between doesn't end the held read of a.md. Coming back joins that
             // read, so the count for a.md stays at 1.
             t.openHeld("b.md");
             t.openHeld("a.md");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetReads();
        window = std::make_shared<FakeDocumentWindow>();
        makeReadingController();
        std::shared_ptr<DocumentController> other;
        openHeld("a.md");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting >= 1; }));
        row.secondOpen(*this, other);
        // Released after the second open, so that the first read is still running when the second
        // asks for the file. Released earlier, it could have ended, and a second read would be
        // correct.
        gate->release();
        platform::runBlocking(controller->reading()->waitForContent());
        if (other) platform::runBlocking(other->reading()->waitForContent());
        EXPECT_EQ(gate->readsOf("a.md"), 1);
        EXPECT_EQ(bufferText(), "text a");
        if (other) {
            EXPECT_EQ(*other->currentDocument()->contentBuffer().sharedContent(), "text a");
        }
        // The next row opens the same path through the same registry, so the document of this row
        // has to be gone from it.
        controller->detachDocument();
        if (other) other->detachDocument();
    }
}

TEST_F(DocumentControllerReadTest, AReadThatEndsAfterTheWindowMovedOnIsDropped) {
    struct Row {
        std::string name;
        std::function<void(DocumentControllerReadTest&)> moveOn;
        std::function<void(DocumentControllerReadTest&)> check;
    };
    const std::vector<Row> rows = {
        {"another file chosen", [](DocumentControllerReadTest& t) { t.openHeld("b.md"); },
         [](DocumentControllerReadTest& t) {
             platform::runBlocking(t.controller->reading()->waitForContent());
             EXPECT_EQ(t.window->currentFile->url(), FileURL(t.dir / "b.md"));
             EXPECT_EQ(t.bufferText(), "text b");
         }},
        {"the file closed",
         [](DocumentControllerReadTest& t) { t.controller->closeCurrentFileIfAffected({FileURL(t.dir / "a.md")}); },
         [](DocumentControllerReadTest& t) {
             EXPECT_FALSE(t.window->currentFile.has_value());
             EXPECT_EQ(t.controller->currentDocument(), nullptr);
         }},
        {"the window closed", [](DocumentControllerReadTest& t) { t.controller->stopObservingDocument(); },
         [](DocumentControllerReadTest& t) {
             EXPECT_EQ(t.controller->currentDocument(), nullptr);
             EXPECT_EQ(t.controller->telemetryActivity(), nullptr);
         }},
        {"the window gone", [](DocumentControllerReadTest& t) { t.controller.reset(); },
         [](DocumentControllerReadTest&) {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetReads();
        window = std::make_shared<FakeDocumentWindow>();
        makeReadingController();
        openHeld("a.md");
        // Kept by the test so that the document can still be examined after the window has let go
        // of it.
        auto first = listedDocument("a.md");
        ASSERT_NE(first, nullptr);
        // Waits on the same read, after the window's own wait: it ends after the window saw the end.
        bool joinerDone = false;
        // Starts at once, so that it has joined the held read before the window moves on. Its end
        // is the sign that the result has been handed out, which the window can no longer tell
        // once it has stopped waiting.
        platform::detach(
            [reads = reads.get(), &joinerDone, url = FileURL(dir / "a.md")]() -> platform::Task<void> {
                auto joined = reads->read(url);
                (void)co_await std::move(joined);
                joinerDone = true;
            },
            platform::StartMode::Immediately);
        row.moveOn(*this);
        // The document is closed and unlisted while its read is still held; leaving the file
        // doesn't wait for the disk.
        EXPECT_TRUE(first->isClosed());
        EXPECT_EQ(listedDocument("a.md"), nullptr);

        gate->release();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return joinerDone; }));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return reads->runningCount() == 0; }));
        row.check(*this);
        // Asked again after the read has ended, since a late result must not put the abandoned
        // document back into the registry.
        EXPECT_EQ(listedDocument("a.md"), nullptr);
        // In the last row the controller itself is gone, so there is nothing left to ask.
        if (controller) {
            EXPECT_NE(controller->currentDocument(), first);
            EXPECT_FALSE(controller->reading()->isReadingContent());
        }
        EXPECT_EQ(readFile(dir / "a.md"), "text a");
        if (controller) controller->detachDocument();
    }
}

TEST_F(DocumentControllerReadTest, AFileMovedWhileItIsReadIsReadAtItsNewPlace) {
    openHeld("a.md");
    // The held read was started for the old path. When it is let go a.md no longer exists, so the
    // text can come only from another read at c.md, which the count at the end confirms.
    std::filesystem::rename(dir / "a.md", dir / "c.md");
    controller->updateDocumentURL(FileURL(dir / "a.md"), FileURL(dir / "c.md"));
    EXPECT_EQ(window->currentFile->url(), FileURL(dir / "c.md"));
    EXPECT_EQ(listedDocument("a.md"), nullptr);
    releaseAndWait();
    ASSERT_NE(controller->currentDocument(), nullptr);
    EXPECT_EQ(controller->currentDocument()->fileURL(), FileURL(dir / "c.md"));
    EXPECT_EQ(bufferText(), "text a");
    EXPECT_EQ(gate->readsOf("c.md"), 1);
}

// A file whose name tells nothing of how it opens is looked at on the disk by the read, off the
// main thread: while a slow disk holds the look the window runs and shows the file as text on
// its way, and it ends with the text or with the viewer the file's bytes call for.
TEST_F(DocumentControllerReadTest, AFileWhoseNameDecidesNothingIsLookedAtInTheBackground) {
    struct Case {
        std::string name;
        std::string bytes;
        model::FileOpenability shown;
        std::string text; // the window's document's text
        int reads;
    };
    // The second row gives its length of 11 because the bytes begin with a zero, where a plain C
    // string would end. Its name decides nothing, and the look finds it unfit for the text editor,
    // so no read follows and no document remains.
    const std::vector<Case> cases = {
        {"notes", "words under a name that says nothing\n", model::FileOpenability::textEditor,
         "words under a name that says nothing\n", 1},
        {"blob.qqzx", std::string("\0\x01\x02\x03 binary", 11), model::FileOpenability::external, "<no document>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        controller->detachDocument();
        window = std::make_shared<FakeDocumentWindow>();
        resetReads();
        makeReadingController();
        openHeld(c.name);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
        EXPECT_FALSE(gate->ranOnMainThread);
        // The look comes first and alone. Whether there is a read at all depends on its answer, so
        // the read count is still 0 here.
        EXPECT_EQ(gate->looksAt(c.name), 1);
        EXPECT_EQ(gate->readsOf(c.name), 0);
        EXPECT_EQ(window->currentFile->url(), FileURL(dir / c.name));
        EXPECT_EQ(window->currentFile->openability(), model::FileOpenability::textEditor);
        EXPECT_TRUE(controller->reading()->isReadingContent());
        EXPECT_TRUE(controller->reading()->holdsEdits());
        // The main loop keeps running meanwhile.
        bool turned = false;
        platform::detach([&turned]() -> platform::Task<void> {
            co_await platform::yieldOnce();
            turned = true;
        });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return turned; }));
        // One release has to carry the file through both steps, the look and the read that follows
        // it when the file turns out to be text.
        releaseAndWait();
        EXPECT_FALSE(gate->ranOnMainThread);
        EXPECT_EQ(window->currentFile->url(), FileURL(dir / c.name));
        EXPECT_EQ(window->currentFile->openability(), c.shown);
        EXPECT_EQ(bufferText(), c.text);
        EXPECT_EQ(gate->readsOf(c.name), c.reads);
        EXPECT_FALSE(controller->reading()->isReadingContent());
        EXPECT_FALSE(controller->reading()->holdsEdits());
        EXPECT_EQ(listedDocument(c.name) != nullptr, c.reads == 1);
        EXPECT_TRUE(alerts->alerts().empty());
    }
}

TEST_F(DocumentControllerReadTest, ReadFailuresKeepTheirAlertAndLeaveNoDocument) {
    // A folder with a Markdown name: the name promises text, so the window starts with the text
    // editor, and the read then fails on the disk. The window falls back to the external kind, and
    // the listed document is removed.
    std::filesystem::create_directory(dir / "folder.md");
    openHeld("folder.md");
    EXPECT_EQ(window->currentFile->openability(), model::FileOpenability::textEditor);
    releaseAndWait();
    EXPECT_EQ(controller->currentDocument(), nullptr);
    EXPECT_EQ(listedDocument("folder.md"), nullptr);
    EXPECT_EQ(window->currentFile->openability(), model::FileOpenability::external);
    // The alert may appear after the wait for the content has ended, so it is awaited separately.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !alerts->alerts().empty(); }));
    EXPECT_EQ(alerts->alerts()[0].messageText, "The document \u201Cfolder.md\u201D could not be opened.");
}

} // namespace documentControllerReadTests
