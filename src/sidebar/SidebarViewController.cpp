/*
 * Drives a window's sidebar pane: a stack with two pages, the root list and the tree of one pinned
 * folder. Observed model changes reach handleStateChange(), which has SidebarStateStep decide what
 * to do; clicks and restored snapshots go to navigation_, and the move it answers is carried out
 * by apply(). While a slide runs, the tree's rows are held; the end of the slide comes back
 * through slideEnded() and apply(), which lets them catch up. Panes are made with create(),
 * because the handlers set in loadView() need a shared pointer that already owns the pane. State
 * is observed between map and unmap, and the step run at each map catches up with the rest.
 */
#include "sidebar/SidebarViewController.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/FileNode.h"
#include "model/FileTreeCache.h"
#include "model/SidebarSnapshot.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/FadeView.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarLargeTitleView.h"
#include "sidebar/SidebarNavBar.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootDataSource.h"
#include "sidebar/SidebarRootOutline.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace penvarro::sidebar {

using platform::FileURL;

namespace {

// Built at the first call and shared by the panes of all windows.
const platform::Logger& sidebarViewControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// loadView() adds the pages under these names and apply() switches by them, so both must use the
// same constants.
constexpr const char* rootPage = "root";
constexpr const char* treePage = "tree";
constexpr unsigned slideMilliseconds = 200;
// The fade over the top of a scrolled tree.
constexpr int fadeMaskHeight = 12;
// The scroll offset must be greater than this for the fade to show: 0.5 still hides it, 0.6 shows
// it.
constexpr double fadeMaskThreshold = 0.5;

// stat() follows symbolic links, so a link to a folder counts as one. Any failure answers false,
// an unreadable parent folder as much as a missing one. The aliveness check runs this in the
// background, so it must not touch the pane's state.
bool isDirectory(const FileURL& url) {
    struct stat info {};
    return ::stat(url.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Standardized so that its path can be compared as text with the standardized root of a tree and
// with the path kept in an aliveness signature.
FileURL pinFolder(const model::PinnedLocation& pin) {
    return FileURL(pin.lastKnownPath, true).standardized();
}

// The panes of every open window, so that a new one can start from a tree another has read.
std::vector<std::weak_ptr<SidebarViewController>>& livePanes() {
    // Weak, so being listed does not keep a closed window's pane alive; expired entries stay until
    // the next create() clears them. There is no lock, so use it from one thread.
    static std::vector<std::weak_ptr<SidebarViewController>> panes;
    return panes;
}

// A tree of nodes of its own: folders opened or read later in one tree leave the other as it is.
model::FileNode::Ptr copyTree(const model::FileNode& node) {
    // Copying a node copies pointers to its children, so each child is replaced by a copy in turn.
    // For a folder holding a file and a subfolder with one file, that makes four new nodes.
    // Children not read yet stay unread, and null entries stay null.
    auto copy = std::make_shared<model::FileNode>(node);
    if (copy->children)
        for (auto& child : *copy->children)
            if (child) child = copyTree(*child);
    return copy;
}

} // namespace

// The shared pointer has to exist before loadView(), since weak_from_this() yields an empty
// pointer inside the constructor and every handler would then do nothing. The snapshot comes after
// loadView() because showing a pin's tree needs the coordinator, the bars and both pages.
std::shared_ptr<SidebarViewController> SidebarViewController::create(Dependencies dependencies) {
    std::shared_ptr<SidebarViewController> controller(new SidebarViewController(std::move(dependencies)));
    controller->loadView();
    controller->restorePendingSidebarSnapshot();
    auto& panes = livePanes();
    std::erase_if(panes, [](const auto& pane) { return pane.expired(); });
    panes.push_back(controller);
    return controller;
}

SidebarViewController::SidebarViewController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), column_(Gtk::Orientation::VERTICAL) {
    // A replaceable hook: scheduleAlivenessCheck() copies it for each check, and an empty one
    // turns the checks off.
    pinnedLocationDirectoryExists = isDirectory;
}

// Handlers holding a weak pointer can no longer lock it at this point. Disconnecting the
// connections also drops the idle callbacks still queued and stops the stack and scroll signals
// before the widgets are taken apart.
SidebarViewController::~SidebarViewController() {
    *alive_ = false;
    if (loop_) loop_->setIsActive(false);
    transitionRunning_.disconnect();
    releaseTreeHold_.disconnect();
    keepTreeScreenful_.disconnect();
    scrollValue_.disconnect();
    scrollRange_.disconnect();
    // The outlines and bars are owned here: out of their containers before they go.
    if (root_) stack_.remove(root_->outline());
    treeOverlay_.remove_overlay(fadeMask_);
    treeOverlay_.unset_child();
    stack_.remove(treeOverlay_);
    if (navBar_) column_.remove(*navBar_);
    if (largeTitle_) column_.remove(*largeTitle_);
    column_.remove(stack_);
    wrapper_.unset_child();
}

// Builds the widgets and their hooks. The handlers capture a weak pointer because the pane owns
// the widgets and the widgets own the handlers: a shared pointer there would form a cycle and the
// pane would not be freed.
void SidebarViewController::loadView() {
    std::weak_ptr<SidebarViewController> weak = weak_from_this();
    const auto& controller = dependencies_.sidebarController;
    const auto& store = dependencies_.locationStore;
    const auto& service = dependencies_.fileOperationService;

    wrapper_.add_css_class("sidebar");
    wrapper_.set_child(column_);
    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([weak](double, double) {
        if (auto self = weak.lock()) self->handleSidebarHoverChanged(true);
    });
    hover->signal_leave().connect([weak] {
        if (auto self = weak.lock()) self->handleSidebarHoverChanged(false);
    });
    wrapper_.add_controller(hover);
    // Mapping and unmapping start and stop the observation loop, so a hidden sidebar does no work
    // for model changes.
    wrapper_.signal_map().connect([weak] {
        if (auto self = weak.lock()) self->viewWillAppear();
    });
    wrapper_.signal_unmap().connect([weak] {
        if (auto self = weak.lock()) self->viewDidDisappear();
    });

    // Both bars start hidden because the root page shows first; showTreeChrome() and
    // hideTreeChrome() then switch them as a pair.
    navBar_ = std::make_unique<SidebarNavBar>();
    navBar_->set_visible(false);
    navBar_->onBack = [weak] {
        if (auto self = weak.lock()) self->showRoot();
    };
    navBar_->onNewFolder = [weak] {
        if (auto self = weak.lock()) self->createNewFolder();
    };
    navBar_->onSortChanged = [weak](const model::SortPreference& preference) {
        auto self = weak.lock();
        if (self && self->dependencies_.sidebarController)
            self->dependencies_.sidebarController->setSortPreference(preference);
    };
    largeTitle_ = std::make_unique<SidebarLargeTitleView>();
    largeTitle_->set_visible(false);
    column_.append(*navBar_);
    column_.append(*largeTitle_);
    column_.append(stack_);
    stack_.set_vexpand(true);
    stack_.set_hexpand(true);
    stack_.set_transition_duration(slideMilliseconds);
    // Homogeneous in both directions: the stack asks for the size of its larger page, so switching
    // pages does not resize the pane.
    stack_.set_hhomogeneous(true);
    stack_.set_vhomogeneous(true);
    // The outline sliding out is cut at the pane's edge.
    stack_.set_overflow(Gtk::Overflow::HIDDEN);

    // The root list.
    auto source = SidebarRootDataSource::create(store, controller, service);
    source->gitStatusManager = dependencies_.gitStatusManager;
    source->onSelectPin = [weak](const model::PinnedLocation& pin) {
        if (auto self = weak.lock()) self->navigateToPinnedLocation(pin, true);
    };
    // A file row of either list opens through the window's one hook.
    auto openFile = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onOpenFile) self->onOpenFile(url);
    };
    source->onOpenFile = openFile;
    source->onBrowseUp = [weak] {
        if (auto self = weak.lock()) self->browseUp();
    };
    source->sidebarHoverProvider = [weak] {
        auto self = weak.lock();
        return self && self->hovered_;
    };
    root_ = SidebarRootOutline::create(source);
    // The window's hook is looked up at the time of the call, not copied, so the owner may set or
    // change openElsewhere after create() has returned. The other hooks forwarded here work the
    // same way.
    root_->openElsewhere = [weak](const FileURL& url, model::OpenRequest::Source from,
                                  model::OpenRequest::Preference preference) {
        auto self = weak.lock();
        if (self && self->openElsewhere) self->openElsewhere(url, from, preference);
    };
    root_->onNewDocumentCreated = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onNewDocumentCreated) self->onNewDocumentCreated(url);
    };
    root_->currentFile = [weak] {
        auto self = weak.lock();
        return self ? self->currentFileURL() : std::nullopt;
    };
    root_->outline().selectAllInEditor = [weak] {
        auto self = weak.lock();
        if (self && self->selectAllInEditor) self->selectAllInEditor();
    };
    root_->focusDocument = [weak] {
        auto self = weak.lock();
        if (self && self->focusDocument) self->focusDocument();
    };
    stack_.add(root_->outline(), rootPage);

    // The tree of a pinned folder.
    treeOutline_ = std::make_unique<SidebarOutlineView>();
    // This and the coordinator hooks below are copied from the root list, so they must be set
    // there first; a hook assigned to root_ later would not reach the tree.
    treeOutline_->selectAllInEditor = root_->outline().selectAllInEditor;
    SidebarFileTreeCoordinator::Dependencies treeDependencies;
    treeDependencies.sidebarController = controller;
    treeDependencies.fileOperationService = service;
    treeDependencies.store = store;
    coordinator_ = SidebarFileTreeCoordinator::create(*treeOutline_, std::move(treeDependencies));
    coordinator_->onOpenFile = openFile;
    coordinator_->focusDocument = root_->focusDocument;
    coordinator_->onNewDocumentCreated = root_->onNewDocumentCreated;
    coordinator_->onFileTrashed = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onFileTrashed) self->onFileTrashed(url);
    };
    coordinator_->openElsewhere = root_->openElsewhere;
    coordinator_->currentFile = root_->currentFile;
    // The tree is out of sight until a pin is shown.
    coordinator_->holdSnapshots(true);
    treeOverlay_.set_child(*treeOutline_);
    fadeMask_.set_content_height(fadeMaskHeight);
    fadeMask_.set_valign(Gtk::Align::START);
    // Clicks and scrolling over the fade go through to the rows beneath it.
    fadeMask_.set_can_target(false);
    fadeMask_.set_visible(false);
    fadeMask_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
        // The sidebar's own background, fading out downwards.
        Gdk::RGBA background("white");
        // White is the fallback: the lookup leaves the colour as it was when the theme does not
        // define this name.
        treeOutline_->get_style_context()->lookup_color("theme_base_color", background);
        auto gradient = Cairo::LinearGradient::create(0, 0, 0, height);
        // Both stops have the same colour and differ in opacity alone, from 1 at the top to 0 at
        // the bottom; with a height of 12 the fade is half opaque at 6.
        gradient->add_color_stop_rgba(0, background.get_red(), background.get_green(), background.get_blue(), 1);
        gradient->add_color_stop_rgba(1, background.get_red(), background.get_green(), background.get_blue(), 0);
        cairo->set_source(gradient);
        cairo->rectangle(0, 0, width, height);
        cairo->fill();
    });
    treeOverlay_.add_overlay(fadeMask_);
    stack_.add(treeOverlay_, treePage);
    stack_.set_visible_child(rootPage);

    // The property changes both when a slide starts and when it ends; the first test picks the
    // end. The second skips slides already ended elsewhere, by apply() or by hiding the pane, so
    // that none is ended twice.
    transitionRunning_ = stack_.property_transition_running().signal_changed().connect([weak] {
        auto self = weak.lock();
        if (self && !self->stack_.get_transition_running() && self->navigation_.isTransitioning()) self->slideEnded();
    });
    // Two signals of one adjustment: value_changed follows scrolling and moves the fade, changed
    // follows the range and gives a waiting scroll offset another try as rows arrive.
    auto adjustment = treeOutline_->get_vadjustment();
    scrollValue_ = adjustment->signal_value_changed().connect([weak] {
        if (auto self = weak.lock()) self->updateTreeScrollFadeMask();
    });
    scrollRange_ = adjustment->signal_changed().connect([weak] {
        if (auto self = weak.lock()) self->applyPendingScrollOffset();
    });

    // Last, so that the hooks above are in place before the root list starts to follow the model.
    root_->startFollowing();
}

// A snapshot of the root list sets the controller directly and leaves the page as it is. One of a
// tree goes through navigation without animation; if its pin no longer exists, the root list
// stays.
void SidebarViewController::restorePendingSidebarSnapshot() {
    auto window = dependencies_.windowState.lock();
    if (!window) return;
    auto snapshot = window->sidebar().takePendingSidebarSnapshot();
    if (!snapshot) return;
    const auto& controller = dependencies_.sidebarController;
    if (const auto* current = std::get_if<model::SidebarSnapshot::RootWithCurrent>(&snapshot->state)) {
        if (!controller) return;
        controller->navigationSource = filetree::NavigationSource::autoFollow;
        controller->setSelectedPin(std::nullopt);
        controller->setTreeRoot(current->rootDirectory, std::nullopt);
    } else if (const auto* tree = std::get_if<model::SidebarSnapshot::Tree>(&snapshot->state)) {
        auto pin = dependencies_.locationStore ? dependencies_.locationStore->pinnedLocationWithID(tree->pinID)
                                               : std::nullopt;
        if (!pin) return;
        // Must come before the navigation: selecting the pin roots the tree there, and the copy
        // has to be in the cache by then.
        adoptTreeShownElsewhere(*pin);
        navigateToPinnedLocation(*pin, false);
    }
}

// Puts a copy of a tree another pane has already read into this window's cache, unless the cache
// has an entry for the folder. The other pane need not show a pin: its tree being rooted at the
// same path is enough.
void SidebarViewController::adoptTreeShownElsewhere(const model::PinnedLocation& pin) {
    const auto& controller = dependencies_.sidebarController;
    if (!controller) return;
    const auto folder = pinFolder(pin);
    const auto key = model::FileTreeCache::key(folder);
    if (controller->tree().fileTreeCache.lookup(key)) return;
    for (const auto& weak : livePanes()) {
        auto other = weak.lock();
        if (!other || other.get() == this || !other->dependencies_.sidebarController) continue;
        const auto& root = other->dependencies_.sidebarController->tree().peekFileTreeRoot();
        // A root whose children have not been read would give nothing to show, so the search goes
        // on to the next pane.
        if (!root || !root->children || root->url().standardized().path() != folder.path()) continue;
        // Rooting there then shows this copy at once; the folder is read again behind it, as for
        // any tree this window read before.
        controller->tree().fileTreeCache.store(copyTree(*root), key);
        sidebarViewControllerLog().info("Sidebar starts from the tree another window shows");
        return;
    }
}

// Starts observing afresh each time the pane is mapped; a loop left from an earlier map is stopped
// first, so that two do not report the same change.
void SidebarViewController::viewWillAppear() {
    std::weak_ptr<SidebarViewController> weak = weak_from_this();
    if (loop_) loop_->setIsActive(false);
    loop_ = platform::ObservationLoop::make(
        [weak] {
            // The results are discarded because reading the values is what makes the loop watch
            // them. A new value used by handleStateChange() has to be read here too, or its
            // changes will not start a step.
            auto self = weak.lock();
            if (!self) return;
            if (const auto& store = self->dependencies_.locationStore) (void)store->pinnedLocations();
            if (const auto& controller = self->dependencies_.sidebarController) {
                (void)controller->selectedPin();
                (void)controller->fileTreeRoot();
                (void)controller->tree().outlineContentRevision();
                (void)controller->tree().treeVersion();
                (void)controller->pendingReveal();
            }
            if (auto window = self->dependencies_.windowState.lock()) (void)window->file();
        },
        [weak] {
            if (auto self = weak.lock()) self->handleStateChange();
        });
    updateTreeScrollFadeMask();
    // Run directly as well, to catch up with what changed while the pane was hidden and nothing
    // was observed.
    handleStateChange();
}

void SidebarViewController::viewDidDisappear() {
    if (loop_) loop_->setIsActive(false);
    loop_.reset();
    // A running check's answer is no longer wanted.
    lastAlivenessCheck_.reset();
    // Cleared here because the abandoned check will not do it: it finds a different signature when
    // it resumes and leaves before reaching the line that resets the flag.
    alivenessRunning_ = false;
    // A slide cut short by hiding the pane ends here.
    if (navigation_.isTransitioning()) slideEnded();
}

// Before its first allocation the stack has width 0 and there is nothing to slide; the user's
// reduced-motion setting also turns the slide off.
bool SidebarViewController::canAnimate() const {
    return wrapper_.get_mapped() && stack_.get_width() > 0 && !platform::gtk::prefersReducedMotion(wrapper_);
}

std::optional<FileURL> SidebarViewController::currentFileURL() const {
    auto window = dependencies_.windowState.lock();
    if (!window || !window->file()) return std::nullopt;
    return window->file()->url();
}

// --- The state step ---

void SidebarViewController::handleStateChange() {
    // Selecting a pin during the step reports changes at once: they run as a further step.
    if (inStateStep_) {
        // The nested call leaves a note and returns; the outer call sees it at the end of its
        // round and starts another with fresh input.
        stateStepAgain_ = true;
        return;
    }
    const auto& controller = dependencies_.sidebarController;
    if (!controller) return;
    inStateStep_ = true;
    // At most four rounds, so changes that keep causing each other cannot loop forever. Typically
    // a first round selects a pin, which sets stateStepAgain_, and a second round changes nothing
    // and breaks out.
    for (int round = 0; round < 4; ++round) {
        stateStepAgain_ = false;
        std::vector<model::PinnedLocation> pins;
        if (dependencies_.locationStore) pins = dependencies_.locationStore->pinnedLocations();
        SidebarStateStepInput input;
        input.viewState = navigation_.viewState();
        input.hasHandledFirstStateChange = hasHandledFirstStateChange_;
        input.pins = pins;
        input.selectedPin = controller->selectedPin();
        if (const auto& root = controller->fileTreeRoot()) input.fileTreeRoot = root->url();
        if (const auto& reveal = controller->pendingReveal()) {
            input.revealURL = reveal->url;
            input.revealNavigationRoot = reveal->navigationRootURL;
        }
        auto step = SidebarStateStep::decide(input);
        // Relies on decide() naming revealIntoPin only when a reveal was passed in, since
        // revealURL is dereferenced. The request is replaced before navigating, so it is already
        // waiting when the pin's rows are applied.
        if (step.revealIntoPin) {
            // The file is revealed once the pin's tree lists it.
            controller->setPendingReveal(filetree::SidebarController::RevealRequest{
                input.revealURL->standardized(), model::UUID::random(), std::nullopt});
            navigateToPinnedLocation(*step.revealIntoPin, step.navigationAnimated);
        } else if (step.showSelectedPin) {
            navigateToPinnedLocation(*step.showSelectedPin, step.navigationAnimated);
        }
        // Navigating has changed the view state, the selected pin and perhaps the root, so the
        // tree part is decided again from current values. The reveal is left out because it has
        // been dealt with; of this second decision only the tree part and its pin are used.
        if (step.revealIntoPin || step.showSelectedPin) {
            input.viewState = navigation_.viewState();
            input.selectedPin = controller->selectedPin();
            input.fileTreeRoot.reset();
            if (const auto& root = controller->fileTreeRoot()) input.fileTreeRoot = root->url();
            input.revealURL.reset();
            input.revealNavigationRoot.reset();
            step = SidebarStateStep::decide(input);
        }
        // Set after both decisions, so the second one in the first round still counts as the first
        // state change.
        hasHandledFirstStateChange_ = true;
        switch (step.tree) {
        // A release already queued is left alone: updateTreeHold(false) would cancel it and change
        // the rows at once, before the slide's last frame is drawn.
        case SidebarStateStep::Tree::none:
            // The root list: the hidden outline follows a tree the sidebar now has, or keeps its rows.
            if (!navigation_.isTransitioning() && !releaseTreeHold_.connected()) updateTreeHold(false);
            break;
        case SidebarStateStep::Tree::showRoot: showRoot(); break;
        // Selects the pin again without applying rows here; if that changes the model, a further
        // step takes care of the rows.
        case SidebarStateStep::Tree::reselectPin:
            controller->selectPin(*step.shownPin);
            largeTitle_->setTitle(step.shownPin->name);
            navBar_->setCurrentSortPreference(controller->sortPreference());
            break;
        case SidebarStateStep::Tree::applyTree:
            scheduleAlivenessCheck(*step.shownPin);
            largeTitle_->setTitle(step.shownPin->name);
            navBar_->setCurrentSortPreference(controller->sortPreference());
            applyTreeSnapshot();
            updateTreeScrollFadeMask();
            lastSeenTreeContentRevision_ = controller->tree().outlineContentRevision();
            lastSeenTreeVersion_ = controller->tree().treeVersion();
            break;
        }
        if (!stateStepAgain_) break;
    }
    // Every way out of the loop must reach this line. A return added inside it would leave the
    // flag set, and each later call would merely note itself and do nothing.
    inStateStep_ = false;
}

void SidebarViewController::applyTreeSnapshot() {
    if (coordinator_) coordinator_->applySnapshot();
}

// --- Navigation ---

void SidebarViewController::navigateToPinnedLocation(const model::PinnedLocation& pin, bool animated) {
    apply(navigation_.navigateToPin(pin, animated, canAnimate()));
}

void SidebarViewController::showRoot() {
    apply(navigation_.showRoot(canAnimate()));
}

// Shows the tree without a slide and returns to the saved scroll position. Nothing happens when
// the pin is gone.
void SidebarViewController::showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot) {
    const auto& store = dependencies_.locationStore;
    auto pin = store ? store->pinnedLocationWithID(snapshot.pinID) : std::nullopt;
    if (!pin) return;
    apply(navigation_.showTreeAtOnce(*pin));
    // Set after apply(), which clears the offset when a move goes back to the root list. It is
    // tried at once and otherwise waits for the rows to reach that far.
    pendingScrollOffset_ = snapshot.scrollOffset.y;
    applyPendingScrollOffset();
    updateTreeScrollFadeMask();
}

// Carries out a move in a fixed order: the model and rows first, then the bars, the page, and last
// what the hidden or sliding tree may do. afterSlide is true when slideEnded() calls, and puts row
// work off until the last frame is drawn.
void SidebarViewController::apply(const SidebarNavigation::Move& move, bool afterSlide) {
    const auto& controller = dependencies_.sidebarController;
    if (move.selectPin) {
        // Selected before the hold is lifted; the other way round, the outline could first catch
        // up with the tree of the previous root.
        if (controller) controller->selectPin(*move.selectPin);
        // The pin's rows are in place before the tree slides in.
        coordinator_->holdSnapshots(false);
        applyTreeSnapshot();
        showTreeChrome(*move.selectPin);
        sidebarViewControllerLog().info("Sidebar shows a pinned folder's tree");
    }
    if (move.resumeAutoFollow) {
        // The tree leaving keeps its rows: the controller re-rooting for the root list touches
        // none of them while the tree slides out or stays out of sight.
        coordinator_->holdSnapshots(true);
        // The offset belonged to the tree being left; kept, it would scroll the next tree shown.
        pendingScrollOffset_.reset();
        std::vector<model::PinnedLocation> pins;
        if (dependencies_.locationStore) pins = dependencies_.locationStore->pinnedLocations();
        if (controller) controller->resumeAutoFollow(currentFileURL(), pins);
        hideTreeChrome();
    }
    switch (move.slide) {
    case SidebarNavigation::Slide::none: break;
    case SidebarNavigation::Slide::forward:
        stack_.set_visible_child(treePage,
                                 move.animated ? Gtk::StackTransitionType::SLIDE_LEFT : Gtk::StackTransitionType::NONE);
        break;
    case SidebarNavigation::Slide::back:
        stack_.set_visible_child(rootPage, move.animated ? Gtk::StackTransitionType::SLIDE_RIGHT
                                                         : Gtk::StackTransitionType::NONE);
        break;
    }
    // A slide the stack did not run (nothing to draw it on) has ended already.
    if (move.slide != SidebarNavigation::Slide::none && navigation_.isTransitioning() &&
        !stack_.get_transition_running()) {
        // slideEnded() has already run apply() to its end. Going on from here would update the
        // hold and the kept rows again with afterSlide false, cancelling the idle work just
        // queued.
        slideEnded();
        return;
    }
    updateTreeHold(afterSlide);
    updateTreeRowsKept(afterSlide);
}

void SidebarViewController::updateTreeRowsKept(bool afterSlide) {
    // Drops a request left by an earlier move, since the tree may be about to slide back in.
    // During a slide nothing more is done; its end calls this again.
    keepTreeScreenful_.disconnect();
    if (navigation_.isTransitioning()) return;
    // Out of sight the tree keeps one screenful of row widgets, so that its slide back in starts
    // with no more rows to make than it shows; the rest follow once it has slid in.
    if (navigation_.showsTree()) {
        treeOutline_->showEveryRowAgain();
        return;
    }
    if (!afterSlide) {
        treeOutline_->keepOneScreenfulWhileHidden();
        return;
    }
    // Dropping the other rows' widgets takes a while with a large folder: the slide's last frame
    // is drawn first.
    std::weak_ptr<SidebarViewController> weak = weak_from_this();
    // Default idle priority ranks below GTK's redraw, so a frame that is due gets painted first.
    // The state is tested again inside because a new navigation may have begun in the meantime.
    keepTreeScreenful_ = platform::gtk::connectIdle(
        "SidebarViewController keep tree screenful",
        [weak] {
            auto self = weak.lock();
            if (self && !self->navigation_.isTransitioning() && !self->navigation_.showsTree())
                self->treeOutline_->keepOneScreenfulWhileHidden();
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

bool SidebarViewController::treeHeld() const {
    if (navigation_.isTransitioning()) return true;
    if (navigation_.showsTree()) return false;
    // Out of sight the outline follows the sidebar's own tree when it has one; going back
    // without one (nothing left to follow) keeps the pin's rows for its return.
    const auto& controller = dependencies_.sidebarController;
    return !controller || !controller->tree().peekFileTreeRoot();
}

void SidebarViewController::updateTreeHold(bool afterSlide) {
    // Rows change only while no slide runs: what arrives during one (a refreshed reading of the
    // folder, the re-rooting of going back) waits for its end.
    releaseTreeHold_.disconnect();
    const bool hold = treeHeld();
    // Waiting is worth it only when held rows are about to be released right after a slide.
    // Starting a hold, or confirming that there is none, takes effect at once.
    if (hold || !afterSlide || !coordinator_->holdsSnapshots()) {
        coordinator_->holdSnapshots(hold);
        return;
    }
    // A slide just ended: its last frame is drawn first, then the rows catch up.
    std::weak_ptr<SidebarViewController> weak = weak_from_this();
    releaseTreeHold_ = platform::gtk::connectIdle(
        "SidebarViewController release tree hold",
        [weak] {
            auto self = weak.lock();
            // Asked again rather than remembered: a new slide may have started since this was
            // queued.
            if (self && !self->treeHeld()) self->coordinator_->holdSnapshots(false);
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}
// Reached when a slide finishes, when hiding the pane cuts it short, and when the stack did not
// run it. The move navigation_ answers goes through the same path as any other, so a follow-up
// slide works too.
void SidebarViewController::slideEnded() {
    apply(navigation_.slideEnded(canAnimate()), true);
}

// apply() calls this after selectPin(), so the sort order shown is the one the controller has with
// this pin selected.
void SidebarViewController::showTreeChrome(const model::PinnedLocation& pin) {
    largeTitle_->setTitle(pin.name);
    if (const auto& controller = dependencies_.sidebarController)
        navBar_->setCurrentSortPreference(controller->sortPreference());
    navBar_->set_visible(true);
    largeTitle_->set_visible(true);
    updateTreeScrollFadeMask();
}

void SidebarViewController::hideTreeChrome() {
    navBar_->set_visible(false);
    largeTitle_->set_visible(false);
    updateTreeScrollFadeMask();
}

void SidebarViewController::updateTreeScrollFadeMask() {
    // All three must hold: a tree is the current view, its title is visible, and its rows are
    // scrolled off the top. Visibility is set only on a change, as this runs for each scroll
    // movement.
    const bool show = !navigation_.viewState().isRoot() && largeTitle_->get_visible() &&
                      treeOutline_->get_vadjustment()->get_value() > fadeMaskThreshold;
    if (fadeMask_.get_visible() != show) fadeMask_.set_visible(show);
}

void SidebarViewController::applyPendingScrollOffset() {
    if (!pendingScrollOffset_) return;
    auto adjustment = treeOutline_->get_vadjustment();
    const double wanted = *pendingScrollOffset_;
    // The top needs no scrolling, so there is nothing to wait for.
    if (wanted <= 0) {
        pendingScrollOffset_.reset();
        return;
    }
    // Only once the rows reach that far: an earlier value would be clamped.
    if (adjustment->get_page_size() <= 0 || adjustment->get_upper() - adjustment->get_page_size() < wanted) return;
    // With 1000 of content and a page of 400 the furthest offset is 600, so a wanted 700 waits
    // until the content reaches 1100. Cleared once used, or later changes of the range would pull
    // the user back to it.
    pendingScrollOffset_.reset();
    adjustment->set_value(wanted);
    updateTreeScrollFadeMask();
}

void SidebarViewController::focusOutline() {
    const bool tree = navigation_.showsTree();
    (tree ? *treeOutline_ : root_->outline()).focusList();
    sidebarViewControllerLog().info("Sidebar took the keyboard focus ({})", tree ? "folder outline" : "root list");
}

// Both calls choose the list by showsTree(), so the focus and the hand-over concern the same one.
void SidebarViewController::focusOutlineUntilTheDocumentShows() {
    focusOutline();
    (navigation_.showsTree() ? *treeOutline_ : root_->outline()).handKeyboardToNextOpen();
}

void SidebarViewController::handleSidebarHoverChanged(bool hovered) {
    // Stored before the root list is told, because the list reads it back through
    // sidebarHoverProvider.
    hovered_ = hovered;
    navBar_->setSidebarHovered(hovered);
    if (root_) root_->sidebarHoverChanged();
}

// --- New items and browsing up ---

std::optional<FileURL> SidebarViewController::newItemFolder() const {
    // No folder on the root page or without a tree. Otherwise a selected folder wins over the
    // tree's root.
    const auto& controller = dependencies_.sidebarController;
    if (navigation_.viewState().isRoot() || !controller || !controller->fileTreeRoot()) return std::nullopt;
    if (auto selected = coordinator_->selectedFolderURL()) return selected;
    return controller->fileTreeRoot()->url();
}

std::optional<FileURL> SidebarViewController::createNewDocument(bool notifyCreation) {
    auto folder = newItemFolder();
    const auto& service = dependencies_.fileOperationService;
    if (!folder || !service) return std::nullopt;
    auto created = service->createNewDocument(*folder);
    // The created file is returned whether or not the hook is called, so a caller passing false
    // can still act on it.
    if (created && notifyCreation && onNewDocumentCreated) onNewDocumentCreated(*created);
    return created;
}

void SidebarViewController::createNewFolder() {
    const auto& controller = dependencies_.sidebarController;
    const auto& service = dependencies_.fileOperationService;
    if (!controller || !controller->fileTreeRoot() || !service) return;
    auto folder = coordinator_->selectedFolderURL().value_or(controller->fileTreeRoot()->url());
    auto created = service->createNewFolder(folder);
    if (!created) return;
    // The rename starts once the folder's row is listed, and closes the creation's undo group.
    coordinator_->adapter().pendingAction.setRename(*created);
    // Applied directly instead of waiting for an observed change, and after the rename is set, so
    // the new row finds it pending.
    coordinator_->applySnapshot();
}

void SidebarViewController::browseUp() {
    const auto& controller = dependencies_.sidebarController;
    if (!controller || !controller->fileTreeRoot()) return;
    const auto root = controller->fileTreeRoot()->url().standardized();
    const auto parent = root.deletingLastPathComponent().standardized();
    // At the top of the file system the parent is the folder itself and nothing changes. From /a/b
    // the tree moves to /a, with the pin deselected because the new root is no longer the pin's
    // folder.
    if (parent.path() == root.path()) return;
    controller->setSelectedPin(std::nullopt);
    controller->navigationSource = filetree::NavigationSource::manualBrowse;
    controller->setTreeRoot(parent, std::nullopt);
}

// --- Aliveness of the shown pin's folder ---

void SidebarViewController::scheduleAlivenessCheck(const model::PinnedLocation& pin) {
    const auto& controller = dependencies_.sidebarController;
    if (!controller || !pinnedLocationDirectoryExists) return;
    const auto folder = pinFolder(pin);
    // Suppose a check runs for revision 7 when a step arrives at revision 8 with the same pin and
    // folder: no second one starts. Once it has finished, the stored signature still says 7, so
    // the next step at 8 starts a new check.
    AlivenessSignature signature{pin.id, folder.path(), controller->tree().outlineContentRevision(),
                                 controller->tree().treeVersion()};
    // The running check covers this folder; a finished one covers these counters.
    if (alivenessRunning_ && lastAlivenessCheck_ && lastAlivenessCheck_->pinID == pin.id &&
        lastAlivenessCheck_->path == signature.path)
        return;
    if (lastAlivenessCheck_ == signature) return;
    lastAlivenessCheck_ = signature;
    alivenessRunning_ = true;
    std::weak_ptr<SidebarViewController> weak = weak_from_this();
    // The test and the folder are copied into the task, so the background work uses nothing of the
    // pane.
    auto exists = pinnedLocationDirectoryExists;
    auto check = [weak, signature, exists, folder]() -> platform::Task<void> {
        auto test = [exists, folder] { return exists(folder); };
        const bool found = co_await platform::runInBackground(std::move(test));
        // Locked after the wait, so a slow disk does not keep a closed pane alive.
        auto self = weak.lock();
        // Superseded by a newer check, or the pane stopped showing this pin.
        if (!self || self->lastAlivenessCheck_ != signature) co_return;
        // Cleared by the current check alone; a superseded one has left above, as the flag then
        // belongs to its successor.
        self->alivenessRunning_ = false;
        if (self->navigation_.viewState().treePin != signature.pinID) co_return;
        const auto& store = self->dependencies_.locationStore;
        // Looked up anew, since the pin may have been removed or given another folder during the
        // wait, and the answer would then concern the wrong path.
        auto pin = store ? store->pinnedLocationWithID(signature.pinID) : std::nullopt;
        if (!pin || pinFolder(*pin).path() != signature.path) co_return;
        if (!found) {
            sidebarViewControllerLog().info("The shown pinned folder is missing; checking the pin again");
            store->recheckPinnedLocation(signature.pinID);
        }
    };
    // The lambda itself is handed over, not the task it returns: a coroutine lambda's captures
    // live in the lambda object, which must last until the coroutine has finished with them.
    platform::detach(std::move(check));
}

} // namespace penvarro::sidebar
