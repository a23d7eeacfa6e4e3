#pragma once

#include <set>

#include "PenvarroDocumentTestSupport.h"
#include "documents/DocumentController.h"
#include "ScriptedSaveDialogPresenter.h"

namespace penvarro::documents::testing {

// A window as the controller sees it: the file, find bar, history, undo and chrome, recorded.
struct FakeDocumentWindow : DocumentWindowPort {
    std::optional<model::FileItem> currentFile;
    std::vector<std::optional<model::FileItem>> shownItems; // every setFile, in order
    bool forceEditable = false;
    bool findBarShown = false;
    int findBarResets = 0;
    model::NavigationHistory history{[](const FileURL&) { return true; }};
    std::set<std::string> newFileTokens; // standardized paths
    platform::UndoManager undo;
    bool edited = false;
    std::string subtitle;
    std::shared_ptr<platform::DocumentWindowController>
        controller = std::make_shared<platform::DocumentWindowController>();

    std::optional<model::FileItem> file() const override { return currentFile; }
    void setFile(std::optional<model::FileItem> item) override {
        currentFile = item;
        shownItems.push_back(std::move(item));
    }
    void setForceEditable(bool value) override { forceEditable = value; }
    void hideFindBar() override { findBarShown = false; }
    void resetFindBar() override { ++findBarResets; }
    model::NavigationHistory& navigationHistory() override { return history; }
    bool removeNewFileUndoToken(const FileURL& url) override {
        return newFileTokens.erase(url.standardized().path()) > 0;
    }
    platform::UndoManager* undoManager() override { return &undo; }
    void setDocumentEdited(bool value) override { edited = value; }
    void setSubtitle(const std::string& value) override { subtitle = value; }
    std::shared_ptr<platform::DocumentWindowController> windowController() const override { return controller; }
};

struct DocumentControllerFixture : DocumentFixture {
    std::shared_ptr<FakeDocumentWindow> window = std::make_shared<FakeDocumentWindow>();
    std::shared_ptr<ScriptedSaveDialogPresenter> saveDialog = std::make_shared<ScriptedSaveDialogPresenter>();
    platform::DocumentRegistry registry{platform::RecentDocuments(dir / "recently-used.xbel")};
    std::chrono::steady_clock::time_point clockNow{std::chrono::hours(1)};
    std::chrono::milliseconds idleDelay = 50ms;
    std::shared_ptr<DocumentController> controller;
    std::vector<FileURL> closedForCommandLine;
    // How files whose name decides nothing are looked at (the disk's answer when empty).
    DocumentReading::FileLook fileLook;

    void SetUp() override { makeController(); }
    void TearDown() override {
        if (controller) controller->detachDocument();
    }

    void makeController() {
        DocumentControllerServices s;
        s.document = services();
        s.saveDialog = saveDialog;
        s.documentRegistry = &registry;
        s.activityClock = [this] { return clockNow; };
        s.fileLook = fileLook;
        controller = DocumentController::create(window, s, idleDelay);
        controller->signalFileClosed = [this](const FileURL& url) { closedForCommandLine.push_back(url); };
    }

    // Opens the file and waits for its text to arrive.
    bool openInWindow(const std::filesystem::path& path) {
        const bool opened = platform::runBlocking(controller->openFile(FileURL(path)));
        platform::runBlocking(controller->reading()->waitForContent());
        return opened;
    }
    // What the editor reports after the user typed: the window file's whole text.
    void type(const std::string& text) {
        ASSERT_TRUE(window->currentFile.has_value());
        controller->contentDidChange(window->currentFile->id(), text);
    }
    std::string bufferText() const {
        auto document = controller->currentDocument();
        return document ? *document->contentBuffer().sharedContent() : std::string("<no document>");
    }
    // The reasons of the activity summaries sent so far.
    std::vector<std::string> summaryReasons() {
        std::lock_guard guard(eventsLock);
        std::vector<std::string> reasons;
        for (auto& [name, properties] : events) {
            if (name != "editor.activity_summary") continue;
            reasons.push_back(std::get<std::string>(properties.at("reason").value()));
        }
        return reasons;
    }
    void advance(std::chrono::milliseconds duration) { clockNow += duration; }
};

} // namespace penvarro::documents::testing
