#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/OpenRequest.h"
#include "model/PinnedLocation.h"
#include "model/SidebarStateSnapshot.h"
#include "platform/FileURL.h"
#include "sidebar/SidebarNavigation.h"
#include "sidebar/SidebarWrapperView.h"

namespace penvarro::filetree {
class FileOperationService;
class LocationStore;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::git {
class GitStatusManager;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::state {
class WindowState;
}

namespace penvarro::sidebar {

class SidebarFileTreeCoordinator;
class SidebarLargeTitleView;
class SidebarNavBar;
class SidebarOutlineView;
class SidebarRootOutline;

// The sidebar pane of one document window: the root list (pinned locations and the current
// location) and a pinned folder's tree in one place, sliding between them. Choosing a pin
// slides its tree in from the right under the back bar and a large title; the back bar slides
// the root list back. One state step keeps both in line with the window's sidebar controller,
// the pins, the Git status and the window's file; it restores the sidebar a new window or tab
// was opened with, checks in the background that the shown pin's folder still exists, and
// creates new documents and folders in the shown folder. Main thread only.
class SidebarViewController : public std::enable_shared_from_this<SidebarViewController> {
public:
    struct Dependencies {
        std::shared_ptr<filetree::SidebarController> sidebarController;
        std::shared_ptr<filetree::LocationStore> locationStore;
        std::weak_ptr<state::WindowState> windowState;
        std::shared_ptr<filetree::FileOperationService> fileOperationService;
        std::weak_ptr<git::GitStatusManager> gitStatusManager;
    };

    // Builds the pane and takes the window's pending sidebar snapshot.
    static std::shared_ptr<SidebarViewController> create(Dependencies dependencies);
    ~SidebarViewController();

    // --- Set by the owner ---
    // A file row of the root list or of the tree was chosen (a click, Return, a menu's Open): the
    // one hook through which the window opens it.
    std::function<void(const platform::FileURL&)> onOpenFile;
    std::function<void(const platform::FileURL&)> onNewDocumentCreated;
    std::function<void(const platform::FileURL&)> onFileTrashed;
    // Opens a file in a new tab or window (the rows' menus).
    std::function<void(const platform::FileURL&, model::OpenRequest::Source, model::OpenRequest::Preference)>
        openElsewhere;
    // Ctrl+A in an outline selects the editor's text.
    std::function<void()> selectAllInEditor;
    // Gives the window's document the keyboard (a file row opened with Return or a double
    // click; a single click leaves it in the outline).
    std::function<void()> focusDocument;
    // Whether the folder exists (the aliveness check of the shown pin); run on a worker. By
    // default a stat of the path.
    std::function<bool(const platform::FileURL&)> pinnedLocationDirectoryExists;

    // The pane (goes into the window's split).
    Gtk::Widget& view() { return paneRoot_; }
    const SidebarViewState& viewState() const { return navigation_.viewState(); }
    bool isTransitioning() const { return navigation_.isTransitioning(); }
    // Which outline the pane shows now.
    bool showsTree() const { return navigation_.showsTree(); }

    // Shows the pin's tree at once, without a slide, scrolled to the snapshot's offset.
    void showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot);
    // Gives the keyboard to the outline shown.
    void focusOutline();
    // The same, standing in for a document not ready yet: the document, once shown, takes the
    // keyboard from the list (the user did not put it there).
    void focusOutlineUntilTheDocumentShows();
    // A new document in the folder shown (the selected folder of the tree, else its root);
    // none in the root list or when nothing was created.
    std::optional<platform::FileURL> createNewDocument(bool notifyCreation);
    // A new folder in the folder shown; its inline rename starts once its row is listed.
    void createNewFolder();
    // The root list's current location one level up; nothing at "/".
    void browseUp();
    void navigateToPinnedLocation(const model::PinnedLocation& pin, bool animated);
    // The back bar.
    void showRoot();

    // --- Parts (tests) ---
    SidebarRootOutline& rootOutline() { return *root_; }
    SidebarOutlineView& treeOutline() { return *treeOutline_; }
    SidebarFileTreeCoordinator& coordinator() { return *coordinator_; }
    SidebarNavBar& navBar() { return *navBar_; }
    SidebarLargeTitleView& largeTitle() { return *largeTitle_; }
    Gtk::Stack& stack() { return stack_; }
    // Whether the fade over the top of the scrolled tree shows.
    bool showsFadeMask() const { return fadeMask_.get_visible(); }
    // Whether the tree out of sight is still to drop its row widgets but one screenful (after a
    // slide back, once its last frame is drawn).
    bool treeScreenfulPending() const { return keepTreeScreenful_.connected(); }
    void handleSidebarHoverChanged(bool hovered);
    // Runs the state step now (the observation loop runs it on every change).
    void handleStateChange();

private:
    explicit SidebarViewController(Dependencies dependencies);
    void loadView();
    void restorePendingSidebarSnapshot();
    // A tree of the pin's folder that another window has read becomes this window's cached
    // tree of that folder (a copy of it).
    void adoptTreeShownElsewhere(const model::PinnedLocation& pin);
    void viewWillAppear();
    void viewDidDisappear();
    // `afterSlide`: the move is the end of a slide.
    void apply(const SidebarNavigation::Move& move, bool afterSlide = false);
    void slideEnded();
    bool canAnimate() const;
    void showTreeChrome(const model::PinnedLocation& pin);
    void hideTreeChrome();
    void applyTreeSnapshot();
    // Whether the folder outline keeps its rows now, and holding or releasing it accordingly.
    bool treeHeld() const;
    void updateTreeRowsKept(bool afterSlide);
    void updateTreeHold(bool afterSlide);
    void updateTreeScrollFadeMask();
    void applyPendingScrollOffset();
    void scheduleAlivenessCheck(const model::PinnedLocation& pin);
    std::optional<platform::FileURL> newItemFolder() const;
    std::optional<platform::FileURL> currentFileURL() const;

    Dependencies dependencies_;
    SidebarNavigation navigation_;
    Gtk::Overlay wrapper_;
    // The pane's root around wrapper_: keeps the sidebar in place beside a window's tab row.
    SidebarWrapperView paneRoot_{wrapper_};
    Gtk::Box column_;
    Gtk::Stack stack_;
    Gtk::Overlay treeOverlay_;
    Gtk::DrawingArea fadeMask_;
    std::unique_ptr<SidebarNavBar> navBar_;
    std::unique_ptr<SidebarLargeTitleView> largeTitle_;
    std::shared_ptr<SidebarRootOutline> root_;
    std::unique_ptr<SidebarOutlineView> treeOutline_;
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    sigc::connection transitionRunning_;
    // Lets the tree's rows follow again once a slide's last frame is drawn.
    sigc::connection releaseTreeHold_;
    // Lets the tree out of sight drop all but one screenful of row widgets after a slide's last frame.
    sigc::connection keepTreeScreenful_;
    sigc::connection scrollValue_;
    sigc::connection scrollRange_;
    bool hovered_ = false;
    bool hasHandledFirstStateChange_ = false;
    bool inStateStep_ = false;
    bool stateStepAgain_ = false;
    std::uint64_t lastSeenTreeContentRevision_ = 0;
    std::uint64_t lastSeenTreeVersion_ = 0;
    // The offset a restored tree scrolls to once its rows are laid out.
    std::optional<double> pendingScrollOffset_;
    bool settingScroll_ = false;
    // The last aliveness check of the shown pin: what it was made for, and whether it runs.
    struct AlivenessSignature {
        model::UUID pinID;
        std::string path;
        std::uint64_t content = 0;
        std::uint64_t tree = 0;
        bool operator==(const AlivenessSignature&) const = default;
    };
    std::optional<AlivenessSignature> lastAlivenessCheck_;
    bool alivenessRunning_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::sidebar
