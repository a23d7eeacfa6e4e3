#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/DocumentController.h"
#include "documents/DocumentWindowPort.h"
#include "documents/PenvarroDocument.h"
#include "editing/FindMode.h"
#include "editor/EditorRenderingMode.h"
#include "editor/EditorValueTypes.h"
#include "filetree/FileOperationService.h"
#include "filetree/FileTreeLoading.h"
#include "filetree/WikilinkIndexing.h"
#include "model/FileItem.h"
#include "model/HTMLDisplayMode.h"
#include "model/HTMLPreviewPhase.h"
#include "model/NavigationHistory.h"
#include "model/PinnedLocation.h"
#include "model/SidebarSnapshot.h"
#include "model/UUID.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/FileSystemWatcher.h"
#include "platform/FileURL.h"
#include "platform/NotificationCenter.h"
#include "platform/Observation.h"

namespace penvarro::model {
class AppearanceSettings;
class SidebarSettings;
} // namespace penvarro::model

namespace penvarro::editing {
class FindBarState;
}

namespace penvarro::filetree {
class LocationStore;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::git {
class CurrentFileGitTracker;
class DiffService;
class GitServiceRegistry;
} // namespace penvarro::git

namespace penvarro::state {

// What a window's lazily built services are made with. The program passes its real services;
// tests build their own. Null pointers mean the program's shared instances.
struct WindowStateContext {
    // What the window's document controller is made with (its documents' services, the Save
    // As panel, the document list).
    documents::DocumentControllerServices documentControllerServices;
    // The rest after the last edit before the document saves by itself.
    std::chrono::milliseconds idleAutosaveDelay = documents::DocumentController::defaultIdleAutosaveDelay;
    git::GitServiceRegistry* gitRegistry = nullptr;
    model::AppearanceSettings* appearance = nullptr;
    model::SidebarSettings* sidebarSettings = nullptr;
    // Where "htmlDisplayMode" is read and written, and where its change is posted.
    platform::Defaults* defaults = nullptr;
    platform::NotificationCenter* notificationCenter = nullptr;
    // Folders whose files neither the Git tracker nor the sidebar follow (the machine's
    // temporary folders when unset).
    std::optional<std::vector<std::filesystem::path>> temporaryDirectories;
    // The sidebar's wikilink index (the editing aids' index when unset).
    std::function<std::shared_ptr<filetree::WikilinkIndexing>()> makeWikilinkIndex;
    // Whether a history entry's file still exists (the file system when unset).
    model::NavigationHistory::ExistenceCheck fileExists;
};

// The window's content split view as the window state sees it (the windows layer implements
// it and hands it over weakly at set-up).
class WindowSplitView {
public:
    virtual ~WindowSplitView() = default;
    virtual bool isSidebarCollapsed() const = 0;
};

// The window's title bar as the document controller marks it (the windows layer implements
// it and hands it over weakly at set-up).
class WindowChrome {
public:
    virtual ~WindowChrome() = default;
    virtual void setDocumentEdited(bool edited) = 0;
    virtual void setSubtitle(const std::string& subtitle) = 0;
};

class WindowCompareState;
class WindowDocumentPort;
class WindowFileOperationsBridge;

// One document window's observable hub: the file it shows, what its editor page reports,
// the compare bookkeeping, the HTML code/preview switch, the find mode and the naming session
// of a new document; and the window's services, each built on first use and kept for the
// life of the window. Main thread only; always held by shared_ptr (the closures it hands to
// its services hold it weakly).
//
// Writes of observed fields notify only on a real change. `file` is special: an item equal by
// id and URL is stored silently, a change in place always notifies, and after every store
// fileDidChange runs before observers hear of it.
class WindowState : public std::enable_shared_from_this<WindowState> {
public:
    using FileURL = platform::FileURL;

    // A heading to scroll to once `url` is shown.
    struct PendingAnchor {
        FileURL url;
        std::string slug;
    };

    static std::shared_ptr<WindowState> create(WindowStateContext context = {});
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    const WindowStateContext& context() const { return context_; }

    // --- The current file ---
    const std::optional<model::FileItem>& file() const { return file_.get(); }
    // Stores `file`: notifies when it differs by id or URL (nil against a value differs),
    // otherwise stores it silently; then fileDidChange.
    void setFile(std::optional<model::FileItem> file);
    // Changes the stored item in place (e.g. its URL after a rename); always notifies.
    void modifyFile(const std::function<void(std::optional<model::FileItem>&)>& change);
    const platform::ObservationPoint& filePoint() const { return file_.point(); }

    // --- What the editor page reports ---
    const editor::EditorModeState& editorModeState() const { return editorModeState_.get(); }
    void setEditorModeState(const editor::EditorModeState& state) { editorModeState_.setIfChanged(state); }

    // A sidebar state to restore in a new tab (plain; taken by the sidebar view).
    std::optional<model::SidebarSnapshot> pendingSidebarSnapshot;
    std::optional<model::SidebarSnapshot> takePendingSidebarSnapshot();
    // A heading to scroll to once its file is shown (plain).
    std::optional<PendingAnchor> pendingAnchor;
    // The anchor's slug when it belongs to `shownURL`, clearing it; none otherwise.
    std::optional<std::string> takePendingAnchor(const FileURL& shownURL);

    // --- The naming session of a just-created document ---
    const std::optional<FileURL>& newDocumentNamingSessionURL() const { return newDocumentNamingSessionURL_.get(); }
    void setNewDocumentNamingSessionURL(std::optional<FileURL> url) {
        newDocumentNamingSessionURL_.setIfChanged(std::move(url));
    }
    // Plain: the title editor starts editing this URL once.
    std::optional<FileURL> pendingTitleEditURL;

    // --- Parts ---
    // The version-compare bookkeeping.
    WindowCompareState& compare() { return *compare_; }
    const WindowCompareState& compare() const { return *compare_; }

    // --- Editor view, find bar, HTML ---
    editor::EditorRenderingMode editorRenderingMode() const { return editorRenderingMode_.get(); }
    void setEditorRenderingMode(editor::EditorRenderingMode mode) { editorRenderingMode_.setIfChanged(mode); }
    editing::FindMode findMode() const { return findMode_.get(); }
    void setFindMode(editing::FindMode mode) { findMode_.setIfChanged(mode); }
    model::HTMLDisplayMode htmlDisplayMode() const { return htmlDisplayMode_.get(); }
    const model::HTMLPreviewPhase& htmlPreviewPhase() const { return htmlPreviewPhase_.get(); }
    void setHTMLPreviewPhase(model::HTMLPreviewPhase phase) { htmlPreviewPhase_.setIfChanged(std::move(phase)); }
    const model::UUID& htmlPreviewReloadToken() const { return htmlPreviewReloadToken_.get(); }
    void setHTMLPreviewReloadToken(const model::UUID& token) { htmlPreviewReloadToken_.setIfChanged(token); }
    bool forceEditable() const { return forceEditable_.get(); }
    void setForceEditable(bool value) { forceEditable_.setIfChanged(value); }
    bool didBootstrap() const { return didBootstrap_.get(); }

    // --- Set by the window controller ---
    std::weak_ptr<WindowSplitView> splitViewController;
    std::weak_ptr<WindowChrome> chrome;
    // The window's controller as documents see it (alerts and panels attach to it).
    std::weak_ptr<platform::DocumentWindowController> windowController;
    // Whether the Git diff is on; the window controller installs one reading the app state.
    std::function<bool()> isGitDiffEnabledProvider = [] { return false; };
    // Handed to the sidebar controller when it is built.
    std::shared_ptr<filetree::FileTreeLoading> fileTreeLoader;
    std::function<std::shared_ptr<platform::DirectoryWatching>()> watcherFactory;

    // --- Services, each built on first use and kept ---
    // The window's document side (saves, opens and closes its document).
    const std::shared_ptr<documents::DocumentController>& documentController();
    // Makes `controller` the window's document controller, for a window layer that made its
    // own over its own port: the registry, the file operations and the quit pass then reach
    // that one. Call it before anything asks for the controller.
    void adoptDocumentController(std::shared_ptr<documents::DocumentController> controller);
    // Reading it builds the sidebar controller too; its window is set by the window controller.
    const std::shared_ptr<filetree::FileOperationService>& fileOperationService();
    model::NavigationHistory& navigationHistory();
    const std::shared_ptr<editing::FindBarState>& findBarState();
    git::DiffService& diffService();
    const std::shared_ptr<filetree::SidebarController>& sidebarController();
    const std::shared_ptr<git::CurrentFileGitTracker>& currentFileGitTracker();
    // Which services exist (no service is built by asking).
    bool hasBuiltSidebarController() const { return sidebarController_ != nullptr; }
    bool hasBuiltDocumentController() const { return documentController_ != nullptr; }
    bool hasBuiltFileOperationService() const { return fileOperationService_ != nullptr; }
    bool hasBuiltCurrentFileGitTracker() const { return currentFileGitTracker_ != nullptr; }
    bool hasBuiltDiffService() const { return diffService_ != nullptr; }
    bool hasBuiltFindBarState() const { return findBarState_ != nullptr; }
    bool hasBuiltNavigationHistory() const { return navigationHistory_ != nullptr; }

    // --- Derived queries (reads are observed) ---
    std::optional<editor::EditorRenderMode> currentEditorRenderMode() const;
    bool isHTMLPreviewActive() const;
    // No file, or an untitled document without text (read under the buffer's lock).
    bool isEmptyUntitled();
    bool hasGitStateForCurrentFile();
    bool currentFileHasUncommittedChanges();
    bool isSidebarVisible() const;
    bool isNewDocumentNamingSession(const FileURL& url) const;
    bool consumePendingTitleEdit(const FileURL& url);

    // --- Operations ---
    // Gives a window without a file its first file (a new untitled item without a URL).
    void seedInitialFile(const std::optional<FileURL>& documentURL);
    // One-time start-up of a document window (a second call does nothing); the document
    // controller takes over `document` or opens `documentURL`.
    // didBootstrap is set before the first suspension; the pins are read at the end.
    platform::Task<void> performStartup(std::optional<FileURL> documentURL,
                                        std::shared_ptr<documents::PenvarroDocument> document,
                                        std::shared_ptr<filetree::LocationStore> locationStore);
    void switchHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist);
    void setHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist);
    void beginNewDocumentNamingSession(const FileURL& url);
    void endNewDocumentNamingSession(const FileURL& url);
    void handleCurrentFileURLChange(const std::optional<FileURL>& from, const std::optional<FileURL>& to);
    void syncCurrentFileServices(const std::vector<model::PinnedLocation>& pinnedLocations);

    // Runs after each file-system change the sidebar handled: refreshes the tracker's Git
    // service when it is not the sidebar's own.
    void refreshSeparateGitService();

    // The window as its document controller sees it (alive as long as the window state).
    std::shared_ptr<documents::DocumentWindowPort> documentWindowPort();

    // The file item for `url`: standardised, id = its absolute string, classified.
    static model::FileItem fileItemForURL(const FileURL& url);

private:
    explicit WindowState(WindowStateContext context);

    void installDocumentControllerHooks();
    void fileDidChange(const std::optional<model::FileItem>& oldValue);
    void resetEditorModeForFile();
    void resetHTMLStateForFile();
    model::HTMLDisplayMode readHTMLDisplayModeDefault() const;
    platform::Defaults& defaults() const;

    WindowStateContext context_;

    platform::Observable<std::optional<model::FileItem>> file_;
    platform::Observable<editor::EditorModeState> editorModeState_;
    platform::Observable<std::optional<FileURL>> newDocumentNamingSessionURL_;
    platform::Observable<editor::EditorRenderingMode> editorRenderingMode_{editor::EditorRenderingMode::full};
    platform::Observable<editing::FindMode> findMode_{editing::FindMode::hidden};
    platform::Observable<model::HTMLDisplayMode> htmlDisplayMode_{model::HTMLDisplayMode::preview};
    platform::Observable<model::HTMLPreviewPhase> htmlPreviewPhase_{model::HTMLPreviewPhase::idle()};
    platform::Observable<model::UUID> htmlPreviewReloadToken_{model::UUID::random()};
    platform::Observable<bool> forceEditable_{false};
    platform::Observable<bool> didBootstrap_{false};

    friend class WindowDocumentPort;
    friend class WindowCompareState;

    std::unique_ptr<WindowCompareState> compare_;

    std::unique_ptr<WindowDocumentPort> documentPort_;
    std::unique_ptr<WindowFileOperationsBridge> fileOperationsBridge_;
    std::shared_ptr<documents::DocumentController> documentController_;
    std::shared_ptr<filetree::FileOperationService> fileOperationService_;
    std::unique_ptr<model::NavigationHistory> navigationHistory_;
    std::shared_ptr<editing::FindBarState> findBarState_;
    std::unique_ptr<git::DiffService> diffService_;
    std::shared_ptr<filetree::SidebarController> sidebarController_;
    std::shared_ptr<git::CurrentFileGitTracker> currentFileGitTracker_;
};

} // namespace penvarro::state
