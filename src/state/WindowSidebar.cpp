/*
 * Builds a window's sidebar controller on the first request and returns the same one afterwards.
 * The public fields for the loader, the watcher factory and the change hook are read at that
 * moment, so they must be set before the first sidebarController() call. The window's other
 * services come from its context.
 */
#include "state/WindowSidebar.h"

#include "editing/WikilinkIndex.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "git/GitServiceRegistry.h"
#include "git/RegistryGitStatusSource.h"
#include "platform/FileSystemWatcher.h"
#include "state/WindowPartHandles.h"
#include "state/WindowStateContext.h"

namespace penvarro::state {

// Keeps a reference to `context`, not a copy, so the context must outlive this object; WindowState
// passes its own member, which is declared ahead of the sidebar.
WindowSidebar::WindowSidebar(const WindowStateContext& context)
    : fileTreeLoader(std::make_shared<filetree::LiveFileTreeLoader>()),
      watcherFactory([] { return std::make_shared<platform::FileSystemWatcher>(); }), context_(context) {}

WindowSidebar::~WindowSidebar() {
    // The controller may outlive the window: it must not reach the window while it goes.
    if (sidebarController_) sidebarController_->onFileSystemChange = nullptr;
}

const std::shared_ptr<filetree::SidebarController>& WindowSidebar::sidebarController() {
    if (sidebarController_) return sidebarController_;
    const auto& context = context_;
    filetree::SidebarController::Dependencies dependencies;
    dependencies.watcher = watcherFactory ? watcherFactory() : std::make_shared<platform::FileSystemWatcher>();
    dependencies.loader = fileTreeLoader ? fileTreeLoader : std::make_shared<filetree::LiveFileTreeLoader>();
    dependencies.gitStatus = std::make_shared<git::RegistryGitStatusSource>(
        context.gitRegistry ? *context.gitRegistry : git::GitServiceRegistry::shared());
    dependencies.wikilinkIndex = context.makeWikilinkIndex ? context.makeWikilinkIndex()
                                                           : std::make_shared<editing::WikilinkIndex>();
    dependencies.defaults = context.defaults;
    dependencies.settings = context.sidebarSettings;
    dependencies.temporaryDirectories = context.temporaryDirectories;
    sidebarController_ = filetree::SidebarController::make(std::move(dependencies));
    // The hook is copied here, so assigning afterFileSystemChange later does not reach a
    // controller that is already built.
    sidebarController_->onFileSystemChange = afterFileSystemChange;
    return sidebarController_;
}

bool WindowSidebar::isSidebarVisible() const {
    // An expired or unset split view counts as a hidden sidebar.
    auto splitView = splitViewController.lock();
    return splitView && !splitView->isSidebarCollapsed();
}

std::optional<model::SidebarSnapshot> WindowSidebar::takePendingSidebarSnapshot() {
    // The exchange empties the field, so a second call gets none; a plain move would leave the
    // optional engaged with a moved-from snapshot.
    return std::exchange(pendingSidebarSnapshot, std::nullopt);
}

} // namespace penvarro::state
