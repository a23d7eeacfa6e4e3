/*
 * Drives a real DocumentController through renames, folder moves, deletions and trashing of the
 * file it shows, with a minimal window port and scripted dialogs around it. The fixture opens a
 * file through the controller. Each test then reports a change of path or asks for a close, and
 * checks the window's item, the document, the signals and the disk against each other. The tests
 * block on the controller's tasks, so each step has finished before the next check. Path matching
 * is also tested by itself with tables, where whole path components count and not string prefixes.
 */
#include "documents/DocumentController.h"
#include "ScriptedSaveDialogPresenter.h"

#include "PenvarroDocumentTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace fileRelocationTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using model::FileItem;
using model::FileOpenability;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// The window as the controller sees it: the shown item and nothing else of a window.
struct RelocationWindow final : DocumentWindowPort {
    std::optional<FileItem> shown;
    // Counts the calls of setFile, so a test can tell an item that was left alone from one
    // replaced by an equal item.
    int fileWrites = 0;
    model::NavigationHistory history{[](const FileURL&) { return true; }};

    std::optional<FileItem> file() const override { return shown; }
    void setFile(std::optional<FileItem> item) override {
        shown = std::move(item);
        ++fileWrites;
    }
    void setForceEditable(bool) override {}
    void hideFindBar() override {}
    void resetFindBar() override {}
    model::NavigationHistory& navigationHistory() override { return history; }
    bool removeNewFileUndoToken(const FileURL&) override { return false; }
    // The undo manager and the window controller are null here, so what the tests run through the
    // controller has to work without either.
    platform::UndoManager* undoManager() override { return nullptr; }
    void setDocumentEdited(bool) override {}
    void setSubtitle(const std::string&) override {}
    std::shared_ptr<platform::DocumentWindowController> windowController() const override { return nullptr; }
};

struct FileRelocationTest : DocumentFixture {
    // Must stay above registry, whose initialiser reads it: members are built in the order of
    // declaration.
    fs::path root = fs::weakly_canonical(dir.path());
    platform::DocumentRegistry registry{platform::RecentDocuments(root / "recent.xbel")};
    std::shared_ptr<RelocationWindow> window = std::make_shared<RelocationWindow>();
    std::shared_ptr<ScriptedSaveDialogPresenter> saveDialog = std::make_shared<ScriptedSaveDialogPresenter>();
    std::shared_ptr<DocumentController> controller;
    std::vector<FileURL> closedSignals;

    FileRelocationTest() {
        DocumentControllerServices s;
        s.document = services();
        s.saveDialog = saveDialog;
        // Lent by address. As registry is declared before controller, it is destroyed after the
        // fixture has let go of the controller.
        s.documentRegistry = &registry;
        controller = DocumentController::create(window, s);
        controller->signalFileClosed = [this](const FileURL& url) { closedSignals.push_back(url); };
    }
    // The body runs before any member is destroyed, so observation stops while the window, the
    // registry and closedSignals still exist.
    ~FileRelocationTest() override { controller->stopObservingDocument(); }

    // Returns once the controller has opened the file and its content has arrived, so a caller can
    // edit, rename or close at once.
    FileURL open(const std::string& name, const std::string& text = "hello\n") {
        const FileURL url(dir.write(name, text));
        // An ASSERT cannot be used here, since it returns without a value; a failed open is
        // recorded and the test goes on.
        EXPECT_TRUE(platform::runBlocking(controller->openFile(url)));
        platform::runBlocking(controller->reading()->waitForContent());
        return url;
    }
};

} // namespace

// Works on paths alone: the test creates none of these files. An empty result means that the
// rename does not touch the current file.
TEST_F(FileRelocationTest, RepointedURL) {
    const FileURL notesFile("/home/u/notes/a.md");
    struct Case {
        const char* name;
        FileURL current, from, to;
        std::optional<FileURL> expected;
    };
    const std::vector<Case> cases = {
        {"the file itself", notesFile, FileURL("/home/u/notes/a.md"), FileURL("/home/u/notes/b.md"),
         FileURL("/home/u/notes/b.md")},
        {"spelled otherwise", FileURL("/home/u/x/../notes/a.md"), FileURL("/home/u/notes/./a.md"),
         FileURL("/home/u/b.md"), FileURL("/home/u/b.md")},
        {"a folder above", notesFile, FileURL("/home/u/notes"), FileURL("/home/u/papers"),
         FileURL("/home/u/papers/a.md")},
        {"a folder URL above", notesFile, FileURL("/home/u/notes/"), FileURL("/srv/notes/"),
         FileURL("/srv/notes/a.md")},
        {"two levels above", FileURL("/home/u/notes/sub/deep/a.md"), FileURL("/home/u/notes"), FileURL("/x"),
         FileURL("/x/sub/deep/a.md")},
        {"a sibling folder note beside notes", notesFile, FileURL("/home/u/note"), FileURL("/home/u/other"),
         std::nullopt},
        {"a sibling file", notesFile, FileURL("/home/u/notes/a.m"), FileURL("/home/u/notes/b.m"), std::nullopt},
        {"the root", notesFile, FileURL("/"), FileURL("/mnt"), FileURL("/mnt/home/u/notes/a.md")},
        {"a file below the current one", notesFile, FileURL("/home/u/notes/a.md/x"), FileURL("/y"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentController::repointedURL(c.current, c.from, c.to), c.expected);
    }
}

TEST_F(FileRelocationTest, RenamingTheShownFileRepointsItemAndDocument) {
    const FileURL url = open("notes.md");
    // A copy, because updateDocumentURL replaces the window's item and the id and token are
    // compared afterwards.
    const auto before = *window->file();
    auto document = controller->currentDocument();
    ASSERT_TRUE(document);

    const FileURL renamed(root / "photo.png");
    // The file is moved on disk first and the controller told second, so the later save finds the
    // file at its new place.
    fs::rename(url.fsPath(), renamed.fsPath());
    controller->updateDocumentURL(url, renamed);

    const auto after = *window->file();
    EXPECT_EQ(after.url(), renamed);
    EXPECT_EQ(after.id(), before.id());
    EXPECT_EQ(after.reloadToken(), before.reloadToken()) << "the pane does not reload";
    EXPECT_EQ(after.openability(), FileOpenability::imageViewer) << "an image extension opens in the image viewer";
    EXPECT_EQ(document->fileURL(), renamed);
    EXPECT_EQ(document->fileType(), documentTypeIdentifier(renamed));
    const auto recent = registry.recentDocuments().recentDocumentURLs(5);
    // Has to be an ASSERT, as front() on an empty list is undefined.
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), renamed);

    // The next save keeps the previous content at the new place and writes there.
    edit(*document, "changed\n");
    ASSERT_TRUE(save(*document, SaveReason::idleAutosave));
    EXPECT_EQ(versions->appendedURLs(), std::vector<FileURL>{renamed});
    EXPECT_EQ(test::readFile(renamed.fsPath()), "changed\n");
    // A save still aimed at the old URL would have created the file there again.
    EXPECT_FALSE(fs::exists(url.fsPath()));
}

TEST_F(FileRelocationTest, RenamingAFolderAboveRebuildsTheURL) {
    fs::create_directories(root / "notes/sub");
    const FileURL url = open("notes/sub/a.md");
    // Read after open, which itself sets the window's item; only later writes are of interest.
    const auto writes = window->fileWrites;

    // "note" is a prefix of "notes" but not one of its folders.
    controller->updateDocumentURL(FileURL(root / "note"), FileURL(root / "other"));
    EXPECT_EQ(window->file()->url(), url);
    EXPECT_EQ(window->fileWrites, writes) << "an unrelated rename changes nothing";

    // Nothing is moved on disk, so the new URL comes from the paths alone: sub/a.md is what
    // remains below notes, and it is appended to papers. The trailing slash must make no
    // difference.
    controller->updateDocumentURL(FileURL(root / "notes/"), FileURL(root / "papers"));
    EXPECT_EQ(window->file()->url(), FileURL(root / "papers/sub/a.md"));
    EXPECT_EQ(controller->currentDocument()->fileURL(), FileURL(root / "papers/sub/a.md"));
}

TEST_F(FileRelocationTest, WhetherTheFileIsAtOrInsideAList) {
    // The root contains every path, so only the lack of a shown file can make this false.
    EXPECT_FALSE(controller->currentFileIsAtOrInside({FileURL("/")})) << "no file";
    fs::create_directories(root / "notes");
    open("notes/a.md");
    struct Case {
        const char* name;
        std::vector<FileURL> list;
        bool expected;
    };
    // One matching entry is enough, wherever it stands: in "the folder" an unrelated path comes
    // first. No folder notes/x is created, so the spelling with .. must match although x does not
    // exist.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"the file", {FileURL(root / "notes/a.md")}, true},
        {"the folder", {FileURL(root / "x"), FileURL(root / "notes/")}, true},
        {"the root", {FileURL("/")}, true},
        {"a sibling note", {FileURL(root / "note")}, false},
        {"a sibling file", {FileURL(root / "notes/a.m")}, false},
        {"spelled with ..", {FileURL(root / "notes/x/../a.md")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controller->currentFileIsAtOrInside(c.list), c.expected);
    }
}

TEST_F(FileRelocationTest, ADeletedFileIsClosedAndItsWaitingClientToldOnce) {
    fs::create_directories(root / "notes");
    const FileURL url = open("notes/a.md");
    // Holds its own reference, so the document can still be asked whether it was closed after the
    // controller has dropped it.
    auto document = controller->currentDocument();

    controller->closeCurrentFileIfAffected({FileURL(root / "note")});
    EXPECT_TRUE(window->file());
    EXPECT_TRUE(closedSignals.empty());

    // Reduces to the notes folder, which contains the shown file; the signal must name that file,
    // not the folder passed in.
    controller->closeCurrentFileIfAffected({FileURL(root / "notes/../notes")});
    EXPECT_FALSE(window->file());
    EXPECT_FALSE(controller->currentDocument());
    EXPECT_TRUE(document->isClosed());
    ASSERT_EQ(closedSignals.size(), 1u);
    EXPECT_EQ(closedSignals[0], url);
    EXPECT_EQ(closedSignals[0].path(), url.path()) << "the standardised URL";

    // With no file shown any more, the same deletion told again must not signal a second time.
    controller->closeCurrentFileIfAffected({FileURL(root / "notes")});
    EXPECT_EQ(closedSignals.size(), 1u);
}

TEST_F(FileRelocationTest, DeletingTheFileSavesFirstAndARefusedSaveKeepsIt) {
    // What the window's file operations do before they delete the window's file.
    auto saveThenDelete = [this](const FileURL& url) {
        // A refused save returns before the close, so the document and its unsaved text survive.
        // The lambda deletes nothing on disk, which is why the saved text can be read back at the
        // end.
        if (!platform::runBlocking(controller->savePolicy()->saveBeforeSwitch())) return;
        controller->closeCurrentFileIfAffected({url});
    };
    const FileURL url = open("a.md");
    controller->contentDidChange(window->file()->id(), "edited\n");
    // Where no version can be kept the save asks first; the user cancels.
    versions->answerAlways(
        VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume));
    // The third button, counted from alertFirstButton. It is queued before the save starts,
    // because runBlocking does not return until the question has been answered.
    alerts->queueAnswer(alertFirstButton + 2);
    saveThenDelete(url);
    EXPECT_EQ(alerts->alerts().size(), 1u);
    EXPECT_TRUE(window->file());
    EXPECT_TRUE(controller->currentDocument());
    EXPECT_EQ(test::readFile(url.fsPath()), "hello\n");
    EXPECT_TRUE(closedSignals.empty());

    versions->answerAlways(std::nullopt);
    // There is no new edit before this second try: "edited\n" reaches the disk only if the
    // cancelled save left the text in the document.
    saveThenDelete(url);
    EXPECT_FALSE(window->file());
    EXPECT_FALSE(controller->currentDocument());
    EXPECT_EQ(test::readFile(url.fsPath()), "edited\n");
    EXPECT_EQ(closedSignals, std::vector<FileURL>{url});
}

TEST_F(FileRelocationTest, ClosingTheWindowOfAnUntitledDocumentAsksOnlyWhenItHasText) {
    platform::runBlocking(controller->createUntitledDocument());
    ASSERT_TRUE(window->file());
    EXPECT_TRUE(platform::runBlocking(controller->savePolicy()->saveOnWindowClose()))
        << "empty text closes without asking";
    EXPECT_TRUE(alerts->alerts().empty());

    controller->contentDidChange(window->file()->id(), "draft");
    alerts->queueAnswer(alertFirstButton + 2); // Cancel
    // False tells the caller that the window must not close.
    EXPECT_FALSE(platform::runBlocking(controller->savePolicy()->saveOnWindowClose()));
    EXPECT_EQ(alerts->alerts().size(), 1u);
    EXPECT_TRUE(window->file()) << "Cancel keeps the document";
    EXPECT_EQ(*controller->currentDocument()->contentBuffer().sharedContent(), "draft");
}

TEST_F(FileRelocationTest, MovingToTheTrashReportsOnlyRealFailures) {
    open("a.md");
    using Outcome = platform::Result<FileURL, platform::FileSystemError>;
    // Captured by reference below, so assigning it later changes what the same callback fails
    // with: first ECANCELED, which stays out of the log, then EACCES, which is logged as an error.
    int error = ECANCELED;
    controller->moveFileToTrash = [&](FileURL url) -> platform::Task<Outcome> {
        co_return Outcome(platform::failure(platform::FileSystemError{error, "move to the Trash", url.path()}));
    };
    {
        platform::LogCapture capture;
        EXPECT_FALSE(platform::runBlocking(controller->moveCurrentFileToTrash()));
        EXPECT_FALSE(capture.contains("Move current file to Trash failed")) << "a refused save logs nothing here";
    }
    error = EACCES;
    {
        // A fresh capture for the second failure, so its log is judged apart from the first one.
        platform::LogCapture capture;
        EXPECT_FALSE(platform::runBlocking(controller->moveCurrentFileToTrash()));
        EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Move current file to Trash failed"));
    }
    EXPECT_TRUE(window->file()) << "the window keeps its file";

    const FileURL trashed(root / "trash/a.md");
    // Reports success without touching the disk; the test checks that the URL given here is handed
    // back to the caller unchanged.
    controller->moveFileToTrash = [&](FileURL) -> platform::Task<Outcome> { co_return Outcome(trashed); };
    EXPECT_EQ(platform::runBlocking(controller->moveCurrentFileToTrash()), trashed);
}

} // namespace fileRelocationTests
