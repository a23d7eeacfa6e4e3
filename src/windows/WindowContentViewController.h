#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Async.h"
#include "model/ImageSettings.h"
#include "model/OpenRequest.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "state/WindowState.h"
#include "windows/SplitArrangement.h"
#include "windows/ToolbarItemValidation.h"

namespace Gtk {
class Box;
class Paned;
class Widget;
} // namespace Gtk

namespace penvarro::platform {
class Defaults;
class ObservationLoop;
} // namespace penvarro::platform

namespace penvarro::state {
class AppState;
}

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::filetree {
class LocationStore;
}

namespace penvarro::sidebar {
class SidebarViewController;
}

namespace penvarro::windows {

class WindowDropView;

// Images dropped on a window (or chosen with Insert Image), to be inserted into its document.
struct WindowImageDrop {
    std::vector<platform::FileURL> localImages;
    std::vector<std::string> remoteImages;
    model::ImageSettings::Snapshot settings;
    platform::FileURL documentURL;
    std::shared_ptr<filetree::LocationStore> locationStore;
    std::shared_ptr<editor::EditorWebView> editor;
    // The window's saved document now (none: untitled or no file): references are inserted
    // only while it is still `documentURL`.
    std::function<std::optional<platform::FileURL>()> currentDocument;
};

// The content of one document window: a split of the sidebar (collapsed at creation, 200 to
// 500 px wide, its arrangement kept under "PenvarroContentSplitView.v2") and the detail pane.
// It follows the window's file and the application's switches while shown, and answers
// toolbar validation for its window. Main thread; made with create().
class WindowContentViewController : public state::WindowSplitView,
                                    public std::enable_shared_from_this<WindowContentViewController> {
public:
    struct Options {
        // Where the split arrangement is kept (the standard store when null).
        platform::Defaults* defaults = nullptr;
        // How long after the last divider move the arrangement is saved.
        std::chrono::milliseconds arrangementSaveDelay{300};
        // Whether the desktop prefers a dark appearance (asked at each validation).
        std::function<bool()> systemAppearanceIsDark = [] { return false; };
        // The detail pane (managed); an empty area when null.
        Gtk::Widget* detailPane = nullptr;
        // Inserts dropped images into a document (the image insertion); without it the images
        // are logged and left out.
        std::function<platform::Task<void>(WindowImageDrop)> imageDropHandler;
    };

    static std::shared_ptr<WindowContentViewController> create(std::shared_ptr<state::WindowState> windowState,
                                                               state::AppState& appState, Options options);
    ~WindowContentViewController() override;

    // The root widget (the split).
    Gtk::Widget& view();
    Gtk::Paned& splitView() { return *paned_; }
    sidebar::SidebarViewController& sidebar() { return *sidebar_; }
    Gtk::Widget& detailView() { return *detail_; }

    // --- The sidebar ---
    bool isSidebarCollapsed() const override;
    void setSidebarCollapsed(bool collapsed);
    // Opens the sidebar; in a window not shown yet, once it shows (over the saved arrangement).
    void showSidebar();
    void toggleSidebar();
    const SplitArrangement& arrangement() const { return arrangement_; }

    // --- Shown and hidden ---
    // Applies the saved arrangement and starts following the window's and the app's state.
    void viewWillAppear();
    // Stops following.
    void viewDidDisappear();

    // What the toolbar items' enabled states are worked out from.
    ToolbarValidationState validationState() const;

    // The standardized URL of the window's saved file; none without a file or when untitled.
    std::optional<platform::FileURL> currentStandardizedFileURL() const;

    // Told when something the toolbar shows changed (the window controller refreshes it).
    std::function<void()> onNeedsToolbarRefresh;
    // A document was just created in a sidebar folder.
    void handleNewDocumentCreated(const platform::FileURL& url);

    // --- Drops ---
    // The road to the window router; without it drops and Insert Image do nothing.
    std::function<platform::Task<void>(model::OpenRequest)> openRequest;
    // The window's controller: the anchor of what a drop opens.
    std::weak_ptr<model::WindowControllerHandle> windowController;
    // The editor the detail pane shows, if any.
    std::function<std::shared_ptr<editor::EditorWebView>()> currentEditorWebViewProvider;
    std::shared_ptr<editor::EditorWebView> currentEditorWebView() const;
    // Sorts dropped or chosen URIs: images into the shown document, other files as tabs of
    // this window (the first in place of an empty untitled document). Returns at once; the
    // insertion and the opening run in main-loop tasks.
    void handleDroppedURLs(const std::vector<std::string>& uris);
    WindowDropView& dropView() { return *dropView_; }

private:
    WindowContentViewController(std::shared_ptr<state::WindowState> windowState, state::AppState& appState,
                                Options options);
    void build();
    // Opens `url` through the window router, anchored at this window.
    void openThroughRouter(const platform::FileURL& url, model::OpenRequest::Source source,
                           model::OpenRequest::Preference preference);
    // Ctrl+A in the sidebar: the editor takes the keyboard and selects its whole text.
    void selectAllInEditor();
    // The editor takes the keyboard (a file the sidebar opened with Return or a double click).
    void focusEditor();
    void handleCurrentFileChange();
    // Sends the source mode switch to the shown editor (on only for a Markdown document).
    void applySourceMode();
    // Brings the shown editor's Git diff in line with the application's Show Diff switch.
    void syncGitDiffForCurrentFile();
    // Points the window's Git tracker and sidebar at its current file.
    void syncCurrentFileServices();
    void handleDividerMoved();
    void scheduleArrangementSave();
    void saveArrangement();
    void requestToolbarRefresh();
    platform::Defaults& defaults() const;

    std::shared_ptr<state::WindowState> windowState_;
    state::AppState& appState_;
    Options options_;
    std::unique_ptr<Gtk::Paned> root_;
    Gtk::Paned* paned_ = nullptr;
    std::shared_ptr<sidebar::SidebarViewController> sidebar_;
    Gtk::Widget* sidebarView_ = nullptr;
    Gtk::Widget* detail_ = nullptr;
    SplitArrangement arrangement_;
    // Set once the window has first shown (its file then reaches the sidebar and the Git tracker).
    bool hasAppeared_ = false;
    // The sidebar opens when the window first shows (showSidebar before it did).
    bool revealSidebarOnAppear_ = false;
    bool applyingArrangement_ = false;
    std::optional<platform::FileURL> observedCurrentFileURL_;
    std::shared_ptr<platform::ObservationLoop> pinnedLocationsLoop_;
    std::shared_ptr<platform::ObservationLoop> currentFileLoop_;
    std::shared_ptr<platform::ObservationLoop> gitDiffEnabledLoop_;
    std::shared_ptr<platform::ObservationLoop> sourceModeLoop_;
    std::optional<platform::DetachedTask> pendingArrangementSave_;
    std::unique_ptr<WindowDropView> dropView_;
};

} // namespace penvarro::windows
