#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedAlertPresenter.h"
#include "ScriptedFileOperationWindow.h"
#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "model/SidebarSettings.h"
#include "platform/Defaults.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"
#include "platform/UndoManager.h"
#include "TestSupport.h"

namespace penvarro::test {

// A document controller that records what the file operations ask of it, with an optional
// current file.
class RecordingDocuments : public filetree::FileOperationDocumentController {
public:
    // As a coroutine it notes the call and reads saveAnswer when its body runs; setting saveAnswer
    // to false plays a save that failed or was declined.
    platform::Task<bool> saveBeforeSwitch() override {
        calls.push_back("save");
        co_return saveAnswer;
    }
    void closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls) override {
        // Noted even when the current file is not affected, so a test sees the request itself and
        // not just its result.
        calls.push_back("close " + join(urls));
        if (currentFile && currentFileIsAtOrInside(urls)) currentFile.reset();
    }
    bool currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const override {
        if (!currentFile) return false;
        for (const auto& url : urls)
            if (url.contains(*currentFile)) return true;
        return false;
    }
    void updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL) override {
        calls.push_back("update " + oldURL.lastPathComponent() + " -> " + newURL.lastPathComponent());
        // Runs before currentFile is rewritten, so a callback that looks at it still finds the old
        // location.
        if (onUpdate) onUpdate(oldURL, newURL);
        if (currentFile && oldURL.contains(*currentFile))
            currentFile = platform::FileURL(newURL.path() + currentFile->path().substr(oldURL.path().size()));
    }
    std::optional<platform::FileURL> currentFileURL() const override { return currentFile; }
    // Uses last path components, so expected texts do not contain the temporary folder: two files
    // give "a.md,b.md".
    static std::string join(const std::vector<platform::FileURL>& urls) {
        std::string text;
        for (const auto& url : urls) text += (text.empty() ? "" : ",") + url.lastPathComponent();
        return text;
    }

    std::optional<platform::FileURL> currentFile;
    bool saveAnswer = true;
    std::vector<std::string> calls;
    std::function<void(const platform::FileURL&, const platform::FileURL&)> onUpdate;
};

class RecordingWindowState : public filetree::FileOperationWindowState {
public:
    // The pointer is followed without a check, so a test that swaps in another recorder must not
    // leave it null.
    filetree::FileOperationDocumentController& documentController() override { return *documents; }
    std::shared_ptr<RecordingDocuments> documents = std::make_shared<RecordingDocuments>();
};

// Reports no changes on disk, so a tree update seen by a test did not come from a watcher.
class NullWatcher : public platform::DirectoryWatching {
public:
    void start(const std::optional<platform::FileURL>&) override {}
    void stop() override {}
};

class NullGitStatus : public filetree::GitStatusSource {
public:
    // A null answer means there is no git service for the folder.
    std::shared_ptr<Service> acquire(const platform::FileURL&) override { return nullptr; }
    void release(const platform::FileURL&) override {}
};

class NullWikilinks : public filetree::WikilinkIndexing {
public:
    void setRoot(std::optional<platform::FileURL>) override {}
    void rescan() override {}
    void clear() override {}
};

// A real tree rooted at a temp folder, a service with a window (undo manager and scripted
// alerts) and a recording document controller.
class FileOperationTest : public ::testing::Test {
protected:
    FileOperationTest() {
        // With both settings on, files are listed whatever their name or type, so inTree is not
        // misled by a display filter.
        settings.setShowHiddenFiles(true);
        settings.setShowUnopenableFiles(true);
        sidebar = filetree::SidebarController::make(
            {std::make_shared<NullWatcher>(), std::make_shared<filetree::LiveFileTreeLoader>(),
             std::make_shared<NullGitStatus>(), std::make_shared<NullWikilinks>(), &defaults, &settings});
        // The service gets a plain pointer to state, which is declared before it and therefore
        // outlives the fixture's own reference to the service.
        service = filetree::FileOperationService::make(sidebar, &state);
        // Takes the place of moving stored versions: the pair of names is noted in versionMoves
        // for the test to compare.
        service->relocateVersions = [this](const platform::FileURL& from, const platform::FileURL& to) {
            versionMoves.push_back(from.lastPathComponent() + " -> " + to.lastPathComponent());
        };
        window->undo = undo;
        window->alerts = alerts;
        service->setDelegate(window);
    }
    // The body runs before the members are destroyed, so the sidebar shuts down while the defaults
    // and settings it points to still exist.
    ~FileOperationTest() override { sidebar->tearDown(); }

    void SetUp() override { std::filesystem::create_directories(root); }

    // Roots the tree at the work folder and waits for it.
    void showTree() {
        // Read before the load starts. Taken afterwards, it could already include the finished
        // load, and the wait for a higher version would run out.
        auto before = sidebar->tree().treeVersion();
        sidebar->setTreeRoot(url(""), std::nullopt);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(
            runMainLoopUntil([&] { return sidebar->tree().treeVersion() > before && sidebar->fileTreeRoot(); }));
    }
    // Asks the sidebar's index, while exists asks the disk; after an operation the two can be
    // compared.
    bool inTree(const std::string& relative) const { return sidebar->tree().urlNodeIndex.count(url(relative)) > 0; }

    platform::FileURL url(const std::string& relative) const {
        // The root is handled apart because joining an empty name to a path would add a trailing
        // slash.
        return relative.empty() ? platform::FileURL(root, true) : platform::FileURL(root / relative);
    }
    std::filesystem::path path(const std::string& relative) const { return root / relative; }
    // Does not follow links, so a symbolic link whose target is gone still counts as existing.
    bool exists(const std::string& relative) const { return platform::existsNoFollow(path(relative).string()); }
    void write(const std::string& relative, const std::string& content) const {
        // The prefix has to match the folder name in root, as this path starts at dir.
        dir.write("work/" + relative, content);
    }
    std::string read(const std::string& relative) const { return readFile(path(relative)); }
    platform::Result<platform::FileURL, platform::FileSystemError> move(const std::string& item,
                                                                        const std::string& folder) {
        // Waits for the operation to finish, so the test can check its effects on the next line.
        return platform::runBlocking(service->move(url(item), url(folder)));
    }

    // The order is needed: root and defaults are built from dir, and settings from defaults.
    TempDir dir;
    std::filesystem::path root = dir / "work";
    platform::Defaults defaults{dir / "defaults.json"};
    model::SidebarSettings settings{defaults};
    std::shared_ptr<filetree::SidebarController> sidebar;
    RecordingWindowState state;
    std::shared_ptr<filetree::FileOperationService> service;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
    std::vector<std::string> versionMoves;
};

} // namespace penvarro::test
