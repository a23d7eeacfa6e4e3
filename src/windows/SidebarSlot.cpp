/*
 * Stacks a root list and a folder outline in one box and shows one of them, chosen by whether the
 * window's sidebar controller has a selected pin. The folder outline exists from construction; the
 * root list and the coordinator that drives the folder outline are built on the first map or focus
 * request, whichever comes first. From then on an observation loop repeats the choice when the pin
 * changes. Files chosen or created in either outline leave through the slot's own function
 * members, while both ask the window state for the current file.
 */
#include "windows/SidebarSlot.h"

#include <gtk/gtk.h>

#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootDataSource.h"
#include "sidebar/SidebarRootOutline.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace penvarro::windows {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

} // namespace

SidebarSlot::SidebarSlot(std::weak_ptr<state::WindowState> windowState)
    : Gtk::Box(Gtk::Orientation::VERTICAL), windowState_(std::move(windowState)) {
    add_css_class("sidebar");
    outline_ = Gtk::make_managed<sidebar::SidebarOutlineView>();
    outline_->selectAllInEditor = [this] { selectAllInEditor(); };
    append(*outline_);
    // The tree is followed from the first time the sidebar shows.
    signal_map().connect([this] { attach(); });
}

// The loop's second function captures a bare `this`, so it is switched off before the members go.
// It is null when the sidebar was never attached.
SidebarSlot::~SidebarSlot() {
    if (pinSelectionLoop_) pinSelectionLoop_->setIsActive(false);
}

// Runs at every map and from focusOutline(), so each half checks whether it is already built. When
// the window state is gone nothing is built, and a later call tries again.
void SidebarSlot::attach() {
    attachRoot();
    if (coordinator_) return;
    auto state = windowState_.lock();
    if (!state) return;
    sidebar::SidebarFileTreeCoordinator::Dependencies dependencies;
    dependencies.sidebarController = state->sidebar().sidebarController();
    dependencies.fileOperationService = state->services().fileOperationService();
    // Read once, here and in attachRoot(): a store assigned to the slot after attaching does not
    // get passed on.
    dependencies.store = locationStore;
    coordinator_ = sidebar::SidebarFileTreeCoordinator::create(*outline_, std::move(dependencies));
    // The member is looked up when the call comes, so a handler may be set or replaced after
    // attaching. The test matters because calling an empty std::function throws.
    coordinator_->onOpenFile = [this](const platform::FileURL& url) {
        if (onOpenFile) onOpenFile(url);
    };
    coordinator_->onNewDocumentCreated = [this](const platform::FileURL& url) {
        if (onNewDocumentCreated) onNewDocumentCreated(url);
    };
    coordinator_->openElsewhere = [this](const platform::FileURL& url, model::OpenRequest::Source source,
                                         model::OpenRequest::Preference preference) {
        if (openElsewhere) openElsewhere(url, source, preference);
    };
    // Held weakly, so the stored callback does not itself keep the window state alive; without
    // state or file it answers none.
    std::weak_ptr<state::WindowState> weakState = windowState_;
    coordinator_->currentFile = [weakState]() -> std::optional<platform::FileURL> {
        auto state = weakState.lock();
        if (!state || !state->file()) return std::nullopt;
        return state->file()->url();
    };
}

void SidebarSlot::attachRoot() {
    if (root_) return;
    auto state = windowState_.lock();
    if (!state) return;
    auto controller = state->sidebar().sidebarController();
    auto source = sidebar::SidebarRootDataSource::create(locationStore, controller,
                                                         state->services().fileOperationService());
    source->gitStatusManager = gitStatusManager;
    std::weak_ptr<filetree::SidebarController> weakController = controller;
    source->onSelectPin = [weakController](const model::PinnedLocation& pin) {
        if (auto c = weakController.lock()) c->selectPin(pin);
    };
    source->onOpenFile = [this](const platform::FileURL& url) {
        if (onOpenFile) onOpenFile(url);
    };
    root_ = sidebar::SidebarRootOutline::create(source);
    root_->openElsewhere = [this](const platform::FileURL& url, model::OpenRequest::Source source,
                                  model::OpenRequest::Preference preference) {
        if (openElsewhere) openElsewhere(url, source, preference);
    };
    root_->onNewDocumentCreated = [this](const platform::FileURL& url) {
        if (onNewDocumentCreated) onNewDocumentCreated(url);
    };
    std::weak_ptr<state::WindowState> weakState = windowState_;
    root_->currentFile = [weakState]() -> std::optional<platform::FileURL> {
        auto state = weakState.lock();
        if (!state || !state->file()) return std::nullopt;
        return state->file()->url();
    };
    auto& rootView = root_->outline();
    rootView.selectAllInEditor = [this] { selectAllInEditor(); };
    // Hidden until showCurrentOutline() decides, since both outlines sit in the same box and would
    // otherwise show one above the other.
    rootView.set_visible(false);
    append(rootView);
    root_->startFollowing();
    // The first function reads the selected pin only for the loop to notice it, and drops the
    // value; the second acts on a change. The direct call after it settles which outline shows at
    // the start.
    pinSelectionLoop_ = platform::ObservationLoop::make(
        [weakController] {
            if (auto c = weakController.lock()) (void)c->selectedPin();
        },
        [this] { showCurrentOutline(); });
    showCurrentOutline();
}

void SidebarSlot::showCurrentOutline() {
    auto state = windowState_.lock();
    if (!state || !root_) return;
    const bool root = !state->sidebar().sidebarController()->selectedPin();
    // Asked before showsRoot_ and the visibility change: showsRoot_ still names the outline shown
    // until now, and a hidden widget can't keep the focus.
    const bool hadFocus = (showsRoot_ ? root_->outline().listView() : outline_->listView()).has_focus();
    showsRoot_ = root;
    root_->outline().set_visible(root);
    outline_->set_visible(!root);
    // The keyboard follows the switch only if the old list had it, so a pin change does not pull
    // it out of the editor.
    if (hadFocus) (root ? root_->outline() : *outline_).focusList();
}

void SidebarSlot::focusOutline() {
    // The focus may be asked for before the sidebar was ever mapped. If the root list still can't
    // be built, the folder outline takes the focus, as it exists from the constructor on.
    attach();
    const bool root = showsRoot_ && root_;
    if (root)
        root_->outline().focusList();
    else
        outline_->focusList();
    logger().info("Sidebar took the keyboard focus ({})", root ? "root list" : "folder outline");
}

void SidebarSlot::showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot) {
    viewState_.treePinID = snapshot.pinID;
}

// Both outlines call this for their select-all, which is meant for the text and not for their
// rows. The keyboard moves to the editor first, then its content is selected through the bridge.
void SidebarSlot::selectAllInEditor() {
    auto state = windowState_.lock();
    if (!state || !state->hasBuiltDocumentController()) return;
    auto editor = state->documentController()->editorWebView().lock();
    // No text editor shown: nothing to select.
    if (!editor) return;
    if (GtkWidget* widget = editor->gtkWidget()) gtk_widget_grab_focus(widget);
    if (const auto& bridge = editor->bridge()) bridge->selectAllContent();
}

} // namespace penvarro::windows
