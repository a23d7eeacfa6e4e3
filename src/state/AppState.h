#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/PenvarroDocument.h"
#include "model/UpdaterPresenter.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "state/LaunchBehavior.h"
#include "state/WindowState.h"

namespace penvarro::model {
class AppearanceSettings;
} // namespace penvarro::model

namespace penvarro::cli {
class CLIInstallService;
class CLISocketServer;
class DefaultEditorService;
} // namespace penvarro::cli

namespace penvarro::filetree {
class LocationStore;
}

namespace penvarro::git {
class GitServiceRegistry;
class GitStatusManager;
} // namespace penvarro::git

namespace penvarro::state {

// The one application-wide object: the long-lived services (pinned locations, their Git
// status, the command-line companion's socket and link, the default-application service,
// appearance and sidebar settings, update availability), the two app-wide switches, the
// recently closed tabs and the quit's saves. Created once at start-up; main thread.
class AppState {
public:
    static constexpr std::size_t closedTabLimit = 20;

    static constexpr const char* launchBehaviorKey = "launchBehavior";
    static constexpr const char* documentOpenBehaviorKey = "documentOpenBehavior";
    static constexpr const char* quitAfterLastWindowClosedKey = "quitAfterLastWindowClosed";

    struct Options {
        // The pinned locations; a new store when null.
        std::shared_ptr<filetree::LocationStore> locationStore;
        // Pins a default folder when nothing is pinned (the program passes true).
        bool createDefaultLocation = false;
        std::optional<platform::FileURL> defaultLocationFolder;
        // Where the three behaviour settings are read (the standard store when null).
        platform::Defaults* defaults = nullptr;
        // Where the Git status manager acquires its services (the shared registry when null).
        git::GitServiceRegistry* gitRegistry = nullptr;
        // The documents the quit saves (the shared list when null).
        platform::DocumentRegistry* documentRegistry = nullptr;
        // Makers of the services that touch the system; the real ones when empty.
        std::function<std::shared_ptr<cli::CLISocketServer>()> makeCLISocketServer;
        std::function<std::shared_ptr<cli::CLIInstallService>()> makeCLIInstallService;
        std::function<std::shared_ptr<cli::DefaultEditorService>()> makeDefaultEditorService;
        std::function<std::shared_ptr<documents::VersionHistoryService>()> makeVersionHistoryService;
    };

    explicit AppState(Options options);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::shared_ptr<filetree::LocationStore>& locationStore() const { return locationStore_; }
    // Made on first use over the location store.
    const std::shared_ptr<git::GitStatusManager>& gitStatusManager();
    const std::shared_ptr<cli::CLISocketServer>& cliSocketServer() const { return cliSocketServer_; }
    const std::shared_ptr<cli::CLIInstallService>& cliInstallService() const { return cliInstallService_; }
    const std::shared_ptr<cli::DefaultEditorService>& defaultEditorService() const { return defaultEditorService_; }
    model::AppearanceSettings& appearance() const;
    model::UpdaterPresenter& updaterPresenter() { return updaterPresenter_; }
    // The program's document history: every document of every window keeps its versions there
    // (made on first use).
    const std::shared_ptr<documents::VersionHistoryService>& versionHistoryService();

    // App-wide switches (observed; notify only on a change).
    bool isGitDiffEnabled() const { return isGitDiffEnabled_.get(); }
    void setGitDiffEnabled(bool enabled) { isGitDiffEnabled_.setIfChanged(enabled); }
    bool isSourceModeEnabled() const { return isSourceModeEnabled_.get(); }
    void setSourceModeEnabled(bool enabled) { isSourceModeEnabled_.setIfChanged(enabled); }

    // --- Recently closed tabs (memory only, oldest first, at most 20) ---
    const std::vector<platform::FileURL>& closedTabURLs() const { return closedTabURLs_; }
    void recordClosedTab(const platform::FileURL& url);
    // The most recently closed file that still exists (by lstat); gone ones are dropped.
    std::optional<platform::FileURL> popReopenableClosedTab();

    // --- Behaviour settings, read anew each time ---
    // "documentOpenBehavior": newTab unless exactly "newWindow".
    DocumentOpenBehavior documentOpenBehavior() const;
    bool opensDocumentsInNewWindow() const { return documentOpenBehavior() == DocumentOpenBehavior::newWindow; }
    // "quitAfterLastWindowClosed": a stored Boolean as stored; absent or any other type reads
    // true (there is no Dock to come back from).
    bool quitAfterLastWindowClosed() const;

    // The quit's saves over the document list (`DocumentSavePolicy::saveForQuit`): each text
    // document shown in a document window is answered for by that window's save policy. False
    // cancels the quit.
    platform::Task<bool> saveDocumentsForQuit();

private:
    platform::Defaults& defaults() const;

    Options options_;
    std::shared_ptr<filetree::LocationStore> locationStore_;
    std::shared_ptr<git::GitStatusManager> gitStatusManager_;
    std::shared_ptr<cli::CLISocketServer> cliSocketServer_;
    std::shared_ptr<cli::CLIInstallService> cliInstallService_;
    std::shared_ptr<cli::DefaultEditorService> defaultEditorService_;
    std::shared_ptr<documents::VersionHistoryService> versionHistoryService_;
    model::UpdaterPresenter updaterPresenter_;
    platform::Observable<bool> isGitDiffEnabled_{false};
    platform::Observable<bool> isSourceModeEnabled_{false};
    std::vector<platform::FileURL> closedTabURLs_;
};

} // namespace penvarro::state
