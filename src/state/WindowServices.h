#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "model/PinnedLocation.h"

namespace penvarro::filetree {
class FileOperationService;
class FileOperationWindowState;
} // namespace penvarro::filetree

namespace penvarro::git {
class CurrentFileGitTracker;
class DiffService;
} // namespace penvarro::git

namespace penvarro::model {
class NavigationHistory;
}

namespace penvarro::state {

class WindowCompareState;
class WindowShownFile;
class WindowSidebar;
struct WindowStateContext;

// A window's file operations, navigation history and Git services, each built on first use
// and kept for the life of the window. Part of its window state, which owns it; the closures
// it hands to its services end with it.
class WindowServices {
public:
    // What they are built with: the window's context, its shown file, its sidebar, its compare
    // state, and the window as the file operations see it.
    struct Window {
        const WindowStateContext& context;
        const WindowShownFile& shown;
        WindowSidebar& sidebar;
        const WindowCompareState& compare;
        filetree::FileOperationWindowState* fileOperationsWindow;
    };
    explicit WindowServices(Window window);
    ~WindowServices();
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

    // Reading it builds the sidebar controller too; its window is set by the window controller.
    const std::shared_ptr<filetree::FileOperationService>& fileOperationService();
    model::NavigationHistory& navigationHistory();
    git::DiffService& diffService();
    const std::shared_ptr<git::CurrentFileGitTracker>& currentFileGitTracker();
    // Which services exist (no service is built by asking).
    bool hasBuiltFileOperationService() const { return fileOperationService_ != nullptr; }
    bool hasBuiltCurrentFileGitTracker() const { return currentFileGitTracker_ != nullptr; }

    // Whether the Git diff is on; the window controller installs one reading the app state.
    std::function<bool()> isGitDiffEnabledProvider = [] { return false; };

    // Whether the tracker's Git state is the current file's (reads are observed).
    bool hasGitStateForCurrentFile();
    bool currentFileHasUncommittedChanges();

    // Points the Git tracker and the sidebar at the current file.
    void syncCurrentFileServices(const std::vector<model::PinnedLocation>& pinnedLocations);
    // Runs after each file-system change the sidebar handled: refreshes the tracker's Git
    // service when it is not the sidebar's own.
    void refreshSeparateGitService();

private:
    friend struct WindowStateTestAccess;

    Window window_;
    // The diff service's providers hold this weakly: they end once the services are gone.
    std::shared_ptr<WindowServices*> lifetime_ = std::make_shared<WindowServices*>(this);
    std::shared_ptr<filetree::FileOperationService> fileOperationService_;
    std::unique_ptr<model::NavigationHistory> navigationHistory_;
    std::unique_ptr<git::DiffService> diffService_;
    std::shared_ptr<git::CurrentFileGitTracker> currentFileGitTracker_;
};

} // namespace penvarro::state
