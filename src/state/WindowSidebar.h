#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "model/SidebarSnapshot.h"

namespace penvarro::filetree {
class FileTreeLoading;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::platform {
class DirectoryWatching;
}

namespace penvarro::state {

class WindowSplitView;
struct WindowStateContext;

// A window's sidebar: its controller, built on first use and kept for the life of the
// window, what that controller is built with, and whether the split view shows it. Part of
// its window state, which owns it.
class WindowSidebar {
public:
    // The controller is built with `context`'s services and settings.
    explicit WindowSidebar(const WindowStateContext& context);
    ~WindowSidebar();
    WindowSidebar(const WindowSidebar&) = delete;
    WindowSidebar& operator=(const WindowSidebar&) = delete;

    const std::shared_ptr<filetree::SidebarController>& sidebarController();
    // Whether the controller exists (it is not built by asking).
    bool hasBuiltSidebarController() const { return sidebarController_ != nullptr; }

    // Set by the window controller; handed to the sidebar controller when it is built.
    std::shared_ptr<filetree::FileTreeLoading> fileTreeLoader;
    std::function<std::shared_ptr<platform::DirectoryWatching>()> watcherFactory;
    // Runs after each file-system change the controller handled (set by the window state; it
    // holds the window weakly). Handed to the controller when it is built.
    std::function<void()> afterFileSystemChange;
    // The window's split view (set by the window controller).
    std::weak_ptr<WindowSplitView> splitViewController;
    // Whether the split view lives with its sidebar expanded.
    bool isSidebarVisible() const;

    // A sidebar state to restore in a new tab (plain; taken by the sidebar view).
    std::optional<model::SidebarSnapshot> pendingSidebarSnapshot;
    std::optional<model::SidebarSnapshot> takePendingSidebarSnapshot();

private:
    const WindowStateContext& context_;
    std::shared_ptr<filetree::SidebarController> sidebarController_;
};

} // namespace penvarro::state
