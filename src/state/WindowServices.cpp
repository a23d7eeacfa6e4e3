#include "state/WindowServices.h"

#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffService.h"
#include "state/WindowCompareState.h"
#include "model/AppearanceSettings.h"
#include "model/NavigationHistory.h"
#include "platform/StatFileSystemPath.h"
#include "state/WindowFileOperationsBridge.h"
#include "state/WindowSidebar.h"
#include "state/WindowPartHandles.h"
#include "state/WindowStateContext.h"

namespace penvarro::state {

namespace {

std::optional<platform::FileURL> urlOf(const std::optional<model::FileItem>& file) {
    if (!file) return std::nullopt;
    return file->url();
}

} // namespace

WindowServices::WindowServices(Window window) : window_(window) {}

WindowServices::~WindowServices() {
    // The file operations may outlive the window: they must not reach it while it goes.
    if (fileOperationService_) fileOperationService_->windowState = nullptr;
}

const std::shared_ptr<filetree::FileOperationService>& WindowServices::fileOperationService() {
    if (!fileOperationService_) {
        auto sidebar = window_.sidebar.sidebarController();
        // Through the bridge the service asks the document controller to save before the
        // window's file goes and to close it afterwards; the bridge builds the controller when a
        // deletion first needs it.
        fileOperationService_ = filetree::FileOperationService::make(std::move(sidebar), window_.fileOperationsWindow);
    }
    return fileOperationService_;
}

model::NavigationHistory& WindowServices::navigationHistory() {
    if (!navigationHistory_) {
        auto exists = window_.context.fileExists;
        if (!exists) {
            // A history entry's file still exists when the file system finds something at its path.
            exists = [](const platform::FileURL& url) {
                struct stat info {};
                return platform::statFileSystemPath(url.path().c_str(), &info) == 0;
            };
        }
        navigationHistory_ = std::make_unique<model::NavigationHistory>(std::move(exists));
    }
    return *navigationHistory_;
}

const std::shared_ptr<git::CurrentFileGitTracker>& WindowServices::currentFileGitTracker() {
    if (!currentFileGitTracker_) {
        const auto& context = window_.context;
        git::CurrentFileGitTracker::Options options;
        options.registry = context.gitRegistry;
        options.temporaryDirectories = context.temporaryDirectories;
        currentFileGitTracker_ = git::CurrentFileGitTracker::create(std::move(options));
    }
    return currentFileGitTracker_;
}

git::DiffService& WindowServices::diffService() {
    if (diffService_) return *diffService_;
    std::weak_ptr<WindowServices*> weak = lifetime_;
    model::AppearanceSettings* appearance = window_.context.appearance;
    git::DiffService::Providers providers;
    providers.fileGitState = [weak]() -> std::shared_ptr<git::FileGitState> {
        auto alive = weak.lock();
        if (!alive) return nullptr;
        return (*alive)->currentFileGitTracker()->state();
    };
    providers.preferredStyle = [appearance] {
        return (appearance ? *appearance : model::AppearanceSettings::shared()).diffViewStyle();
    };
    providers.currentFileURL = [weak]() -> std::optional<platform::FileURL> {
        auto alive = weak.lock();
        if (!alive) return std::nullopt;
        return urlOf((*alive)->window_.shown.file());
    };
    providers.isGitDiffEnabled = [weak] {
        auto alive = weak.lock();
        if (!alive) return false;
        const auto& enabled = (*alive)->isGitDiffEnabledProvider;
        return enabled && enabled();
    };
    providers.isVersionCompareActive = [weak] {
        auto alive = weak.lock();
        return alive && (*alive)->window_.compare.currentCompareContext().has_value();
    };
    diffService_ = std::make_unique<git::DiffService>(std::move(providers));
    return *diffService_;
}

void WindowServices::refreshSeparateGitService() {
    const auto& tracker = currentFileGitTracker();
    const auto& trackerService = tracker->fileGitService();
    if (!trackerService) return;
    const auto& sidebarService = window_.sidebar.sidebarController()->gitStatusService();
    // Both come from one registry, which keeps one service per folder: the same folder is the
    // very same service, and the sidebar refreshes its own.
    if (sidebarService && sidebarService->locationDirectory() == trackerService->locationDirectory()) return;
    trackerService->refresh(git::GitStatusRefreshReason::fileSystemChanged);
}

bool WindowServices::hasGitStateForCurrentFile() {
    const auto& current = window_.shown.file();
    if (!current || !current->url()) return false;
    const auto& state = currentFileGitTracker()->state();
    return state && state->fileURL() == current->url()->standardized();
}

bool WindowServices::currentFileHasUncommittedChanges() {
    if (!hasGitStateForCurrentFile()) return false;
    return currentFileGitTracker()->state()->hasUncommittedChanges();
}

void WindowServices::syncCurrentFileServices(const std::vector<model::PinnedLocation>& pinnedLocations) {
    // The tracker first, so the Git state is on its way before the sidebar reveals the file.
    const auto& file = window_.shown.peekFile();
    currentFileGitTracker()->update(urlOf(file));
    window_.sidebar.sidebarController()->followCurrentFile(file, pinnedLocations);
}

} // namespace penvarro::state
