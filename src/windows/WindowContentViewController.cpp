/*
 * Builds the split of sidebar and detail pane and ties it to one window's state, the application's
 * switches and the window router. create() constructs the controller and then builds its widgets;
 * viewWillAppear() restores the saved arrangement and starts the observation loops, and
 * viewDidDisappear() stops them. Divider moves and collapsing change one shared arrangement, which
 * is saved after a delay, while a flag keeps the code's own moves from counting as the user's.
 * Opens from the sidebar and dropped files both reach the router as requests anchored at the
 * window's controller.
 */
#include "windows/WindowContentViewController.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include <utility>

#include <gtkmm.h>

#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffService.h"
#include "git/EditorWebViewDiffEditing.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/ObservationLoop.h"
#include "sidebar/SidebarViewController.h"
#include "state/AppState.h"
#include "windows/WindowDrop.h"
#include "windows/WindowDropView.h"
#include <nlohmann/json.hpp>

namespace penvarro::windows {

std::shared_ptr<WindowContentViewController> WindowContentViewController::create(
    std::shared_ptr<state::WindowState> windowState, state::AppState& appState, Options options) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<WindowContentViewController> controller(
        new WindowContentViewController(std::move(windowState), appState, std::move(options)));
    // Building waits until a shared_ptr owns the controller: the handlers connected there can lead
    // to scheduleArrangementSave(), whose weak_from_this() gives an empty pointer without an
    // owner.
    controller->build();
    return controller;
}

WindowContentViewController::WindowContentViewController(std::shared_ptr<state::WindowState> windowState,
                                                         state::AppState& appState, Options options)
    : windowState_(std::move(windowState)), appState_(appState), options_(std::move(options)) {}

WindowContentViewController::~WindowContentViewController() {
    // A save still waiting out its delay is cancelled here, not carried out early.
    if (pendingArrangementSave_) pendingArrangementSave_->cancel();
    // The loops are null in a window that never appeared, hence the check on each.
    for (auto* loop : {&pinnedLocationsLoop_, &currentFileLoop_, &gitDiffEnabledLoop_, &sourceModeLoop_}) {
        if (*loop) (*loop)->setIsActive(false);
    }
    // The drop view was made on the root widget, so it goes while that widget still exists.
    dropView_.reset();
    // The pane is the sidebar controller's: out of the split before either goes.
    if (paned_) gtk_paned_set_start_child(paned_->gobj(), nullptr);
    // A parent that still holds the split lets go of it before `root_` destroys the widget.
    if (root_ && root_->get_parent()) root_->unparent();
}

platform::Defaults& WindowContentViewController::defaults() const {
    return options_.defaults ? *options_.defaults : platform::Defaults::standard();
}

Gtk::Widget& WindowContentViewController::view() {
    return *root_;
}

void WindowContentViewController::build() {
    root_ = std::make_unique<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    paned_ = root_.get();
    paned_->set_hexpand(true);
    paned_->set_vexpand(true);
    paned_->set_wide_handle(false);

    // The pinned folders' Git status is followed from the first window on.
    (void)appState_.gitStatusManager();
    sidebar::SidebarViewController::Dependencies dependencies;
    dependencies.sidebarController = windowState_->sidebar().sidebarController();
    dependencies.locationStore = appState_.locationStore();
    dependencies.windowState = windowState_;
    dependencies.fileOperationService = windowState_->services().fileOperationService();
    dependencies.gitStatusManager = appState_.gitStatusManager();
    // The callbacks set below capture a bare `this`, so they must not be called once the
    // controller is gone.
    sidebar_ = sidebar::SidebarViewController::create(std::move(dependencies));
    // A file row chosen in either list of the sidebar takes the place of this window's document
    // (or selects the tab that shows it already).
    sidebar_->onOpenFile = [this](const platform::FileURL& url) {
        openThroughRouter(url, model::OpenRequest::Source::sidebar, model::OpenRequest::Preference::replaceCurrent);
    };
    sidebar_->onNewDocumentCreated = [this](const platform::FileURL& url) { handleNewDocumentCreated(url); };
    // Opens from the sidebar go to the router anchored at this window.
    sidebar_->openElsewhere = [this](const platform::FileURL& url, model::OpenRequest::Source source,
                                     model::OpenRequest::Preference preference) {
        openThroughRouter(url, source, preference);
    };
    sidebar_->selectAllInEditor = [this] { selectAllInEditor(); };
    sidebar_->focusDocument = [this] { focusEditor(); };
    sidebarView_ = &sidebar_->view();
    // This minimum works together with the shrink setting below: as the start child may not shrink
    // under its requested size, the divider stops there.
    sidebarView_->set_size_request(SplitArrangement::minimumSidebarWidth, -1);
    paned_->set_start_child(*sidebarView_);
    // Width gained or lost by the window goes to the detail pane, so resizing the window leaves
    // the sidebar's width as the user set it.
    paned_->set_resize_start_child(false);
    paned_->set_shrink_start_child(false);

    Gtk::Widget* pane = options_.detailPane;
    // The placeholder is managed, so the split owns it once it is set as the end child. `detail_`
    // is a plain pointer in either case.
    if (!pane) pane = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    pane->set_hexpand(true);
    pane->set_vexpand(true);
    detail_ = pane;
    paned_->set_end_child(*detail_);
    paned_->set_resize_end_child(true);
    paned_->set_shrink_end_child(false);

    // Collapsed at creation; the saved arrangement applies when the view is about to show.
    arrangement_ = SplitArrangement{};
    sidebarView_->set_visible(false);
    paned_->set_position(arrangement_.sidebarWidth);
    // Connected after the first set_position(), so that building the view does not count as a
    // divider move.
    paned_->property_position().signal_changed().connect([this] { handleDividerMoved(); });

    // Files dropped anywhere the editor and the sidebar do not take them themselves.
    dropView_ = std::make_unique<WindowDropView>(*root_);
    dropView_->onDrop = [this](const std::vector<std::string>& uris) { handleDroppedURLs(uris); };
}

// The common way out for the sidebar's opens. Without a route or a living window controller the
// request is dropped silently, as there would be no window to anchor it at.
void WindowContentViewController::openThroughRouter(const platform::FileURL& url, model::OpenRequest::Source source,
                                                    model::OpenRequest::Preference preference) {
    if (!openRequest || windowController.expired()) return;
    model::OpenRequest request;
    request.urls = {url};
    request.source = source;
    request.preference = preference;
    request.anchorWindow = windowController;
    // The closure carries its own copies of the route and the request, because the opening can go
    // on after this call has returned and must not depend on the controller's members.
    auto open = [route = openRequest, request = std::move(request)]() -> platform::Task<void> {
        auto opening = route(request);
        co_await std::move(opening);
    };
    platform::detach(open);
}

// Moves the keyboard to the editor's widget first and then has the page select its text, so that
// the next key acts on that selection. The widget and the bridge are checked separately, and a
// missing one skips only its own step.
void WindowContentViewController::selectAllInEditor() {
    if (!windowState_->hasBuiltDocumentController()) return;
    auto editor = windowState_->editorWebView().lock();
    // No text editor shown: nothing to select.
    if (!editor) return;
    if (GtkWidget* widget = editor->gtkWidget()) gtk_widget_grab_focus(widget);
    if (const auto& bridge = editor->bridge()) bridge->selectAllContent();
}

void WindowContentViewController::focusEditor() {
    if (!windowState_->hasBuiltDocumentController()) return;
    auto editor = windowState_->editorWebView().lock();
    // A document still loading takes the keyboard itself once it shows.
    if (!editor) return;
    if (GtkWidget* widget = editor->gtkWidget()) gtk_widget_grab_focus(widget);
    if (const auto& bridge = editor->bridge()) bridge->focusEditor();
}

bool WindowContentViewController::isSidebarCollapsed() const {
    return arrangement_.collapsed;
}

// The single place where the sidebar opens or closes after the arrangement is restored. Asking for
// the state it already has returns at once, with no save and no toolbar refresh.
void WindowContentViewController::setSidebarCollapsed(bool collapsed) {
    if (collapsed == arrangement_.collapsed) return;
    arrangement_.collapsed = collapsed;
    // Changing the child's visibility or the position can emit the position signal during these
    // calls. The flag makes handleDividerMoved() ignore it, which would otherwise take the
    // layout's own values for a width chosen by the user.
    applyingArrangement_ = true;
    sidebarView_->set_visible(!collapsed);
    // The width is kept in the arrangement while the sidebar is collapsed, so it opens again as
    // wide as it was.
    if (!collapsed) paned_->set_position(arrangement_.sidebarWidth);
    applyingArrangement_ = false;
    scheduleArrangementSave();
    requestToolbarRefresh();
}

void WindowContentViewController::showSidebar() {
    // Before the first showing, an opened sidebar would be overwritten when viewWillAppear()
    // applies the saved arrangement. The wish is therefore only noted here and carried out there.
    if (!hasAppeared_) {
        revealSidebarOnAppear_ = true;
        return;
    }
    setSidebarCollapsed(false);
}

void WindowContentViewController::toggleSidebar() {
    setSidebarCollapsed(!arrangement_.collapsed);
}

// Runs on each change of the split's position, whether from the user or from code. It keeps the
// width in range: with 200 to 500 px allowed, a divider dragged to 620 is put back to 500, and 500
// is what gets stored and saved.
void WindowContentViewController::handleDividerMoved() {
    if (applyingArrangement_ || arrangement_.collapsed) return;
    int position = paned_->get_position();
    int clamped = SplitArrangement::clampWidth(position);
    if (clamped != position) {
        // Correcting the position emits the same signal again; the flag makes that nested call
        // return at once.
        applyingArrangement_ = true;
        paned_->set_position(clamped);
        applyingArrangement_ = false;
    }
    // Dragging further past a limit already reached ends here: the clamped width is unchanged, so
    // no new save is scheduled.
    if (clamped == arrangement_.sidebarWidth) return;
    arrangement_.sidebarWidth = clamped;
    scheduleArrangementSave();
}

// Each call cancels the save before it and starts the wait again. With a delay of 300 ms, moves at
// 0, 100 and 200 ms lead to one save at about 500 ms.
void WindowContentViewController::scheduleArrangementSave() {
    if (pendingArrangementSave_) pendingArrangementSave_->cancel();
    // The sleeping task holds only a weak pointer, so a waiting save does not keep a closed
    // window's controller alive.
    std::weak_ptr<WindowContentViewController> weak = weak_from_this();
    auto delay = options_.arrangementSaveDelay;
    pendingArrangementSave_ = platform::detach([weak, delay]() -> platform::Task<void> {
        co_await platform::sleepFor(delay);
        if (auto self = weak.lock()) self->saveArrangement();
    });
}

void WindowContentViewController::saveArrangement() {
    // Width and collapsed state are stored together under one key. Windows using the same store
    // share it, so the last save decides what the next window to appear starts with.
    defaults().set(SplitArrangement::defaultsKey, arrangement_.toJSON());
}

// Runs at each showing, not just the first: the arrangement is read from the store again, and the
// four loops are replaced with new ones.
void WindowContentViewController::viewWillAppear() {
    // The saved arrangement, once the view is about to be shown.
    auto saved = SplitArrangement::fromJSON(defaults().objectForKey(SplitArrangement::defaultsKey));
    applyingArrangement_ = true;
    arrangement_ = saved;
    sidebarView_->set_visible(!saved.collapsed);
    paned_->set_position(saved.sidebarWidth);
    applyingArrangement_ = false;
    // Has to follow the saved arrangement, which would otherwise undo it. The exchange clears the
    // wish, so later showings follow the store alone. If the saved sidebar is already open, the
    // call changes nothing.
    if (std::exchange(revealSidebarOnAppear_, false)) setSidebarCollapsed(false);

    std::weak_ptr<WindowContentViewController> weak = weak_from_this();
    // Wraps a function so that it runs only while the controller exists. The controller owns the
    // loops, so a strong pointer in their functions would form a cycle and neither would be freed.
    auto guarded = [weak](auto fn) {
        return [weak, fn] {
            if (auto self = weak.lock()) fn(*self);
        };
    };
    auto store = appState_.locationStore();
    // Here and in the loops below, the first function only reads the value to follow and discards
    // it; the second does the work when that value changes.
    pinnedLocationsLoop_ = platform::ObservationLoop::make(
        guarded([](WindowContentViewController& self) {
            if (auto s = self.appState_.locationStore()) (void)s->pinnedLocations();
        }),
        guarded([](WindowContentViewController& self) {
            if (auto s = self.appState_.locationStore())
                self.windowState_->sidebar().sidebarController()->syncPinnedLocations(s->pinnedLocations());
        }));
    // Set before the loop is made, so that the first change it reports has an old URL to be
    // compared with.
    observedCurrentFileURL_ = currentStandardizedFileURL();
    currentFileLoop_ = platform::ObservationLoop::make(
        guarded([](WindowContentViewController& self) { (void)self.windowState_->file(); }),
        guarded([](WindowContentViewController& self) { self.handleCurrentFileChange(); }));
    gitDiffEnabledLoop_ = platform::ObservationLoop::make(
        guarded([](WindowContentViewController& self) { (void)self.appState_.isGitDiffEnabled(); }),
        guarded([](WindowContentViewController& self) {
            // The switch shows in two places, the editor's diff and the toolbar, so both are
            // brought up to date.
            self.syncGitDiffForCurrentFile();
            self.requestToolbarRefresh();
        }));
    sourceModeLoop_ = platform::ObservationLoop::make(
        guarded([](WindowContentViewController& self) { (void)self.appState_.isSourceModeEnabled(); }),
        guarded([](WindowContentViewController& self) { self.applySourceMode(); }));
    // A window is made with its file already set (the router's windows, a file given from
    // outside), which the loop above never reports: the sidebar and the Git tracker learn of
    // it once, the first time the window shows. A window made without a file keeps the
    // sidebar it was opened with (a new tab shows its anchor's folder).
    if (!hasAppeared_) {
        hasAppeared_ = true;
        if (windowState_->file()) syncCurrentFileServices();
    } else {
        // The switch may have moved while the tab was hidden, which the loop above never reports.
        syncGitDiffForCurrentFile();
    }
}

// Gathers the tracker's state for the shown file and passes it to the diff service in a task of
// its own. It does nothing without an editor, a saved file or a known Git state. The Show Diff
// switch is not read here; both values of it lead through the same call.
void WindowContentViewController::syncGitDiffForCurrentFile() {
    auto editor = currentEditorWebView();
    if (!editor) return;
    const auto& file = windowState_->file();
    if (!file || file->isUntitled() || !file->url()) return;
    auto& services = windowState_->services();
    if (!services.hasGitStateForCurrentFile()) return;
    const auto& state = services.currentFileGitTracker()->state();
    const bool uncommitted = state && state->hasUncommittedChanges();
    // Copied out of the tracker, whose state may change before the task runs. A missing state or
    // missing head content becomes an empty string.
    std::string head = state ? state->headContent().value_or(std::string()) : std::string();
    const platform::FileURL url = *file->url();
    std::weak_ptr<state::WindowState> weakState = windowState_;
    auto editing = std::make_shared<git::EditorWebViewDiffEditing>(editor);
    platform::detach([weakState, url, editing, uncommitted, head = std::move(head)]() -> platform::Task<void> {
        // The locked pointer stays in the coroutine until the sync has finished, so the window
        // state whose diff service is in use cannot go away during the wait.
        auto state = weakState.lock();
        if (!state) co_return;
        // The window may show another file by now.
        const auto& current = state->file();
        if (!current || !current->url() || !(*current->url() == url)) co_return;
        auto sync = state->services().diffService().syncGitDiff(editing, url, uncommitted, head);
        co_await std::move(sync);
    });
}

void WindowContentViewController::applySourceMode() {
    auto editor = currentEditorWebView();
    if (!editor) return;
    // The shown document switches at once; the page keeps its text, selection and undo.
    const bool enabled = appState_.isSourceModeEnabled() && windowState_->showsMarkdownDocument();
    if (const auto& bridge = editor->bridge()) bridge->setSourceMode(enabled);
}

// The loops are only made inactive; viewWillAppear() puts new ones in their place. A pending
// arrangement save is left running, so a width changed just before hiding is still stored.
void WindowContentViewController::viewDidDisappear() {
    for (auto* loop : {&pinnedLocationsLoop_, &currentFileLoop_, &gitDiffEnabledLoop_, &sourceModeLoop_}) {
        if (*loop) (*loop)->setIsActive(false);
    }
}

std::optional<platform::FileURL> WindowContentViewController::currentStandardizedFileURL() const {
    const auto& file = windowState_->file();
    if (!file || !file->url()) return std::nullopt;
    return file->url()->standardized();
}

// The naming session hears of the old and the new URL before the baseline moves on and the
// services turn to the new file. The two URLs are passed on even when they are equal; no
// comparison is made here.
void WindowContentViewController::handleCurrentFileChange() {
    auto now = currentStandardizedFileURL();
    auto old = observedCurrentFileURL_;
    windowState_->naming().handleCurrentFileURLChange(old, now);
    observedCurrentFileURL_ = now;
    syncCurrentFileServices();
}

void WindowContentViewController::syncCurrentFileServices() {
    // Without a location store the list stays empty, and the services are still pointed at the
    // file.
    std::vector<model::PinnedLocation> pins;
    if (auto s = appState_.locationStore()) pins = s->pinnedLocations();
    windowState_->services().syncCurrentFileServices(pins);
}

void WindowContentViewController::handleNewDocumentCreated(const platform::FileURL& url) {
    windowState_->naming().beginNewDocumentNamingSession(url);
}

void WindowContentViewController::requestToolbarRefresh() {
    if (onNeedsToolbarRefresh) onNeedsToolbarRefresh();
}

// Collects a fresh snapshot by value from the application, the window and its services, so
// validation works on one consistent set of values and holds no references into them.
ToolbarValidationState WindowContentViewController::validationState() const {
    ToolbarValidationState s;
    auto& appearance = appState_.appearance();
    s.readingMode = appearance.readingMode();
    s.fullWidth = appearance.fullWidth();
    s.appearanceMode = appearance.appearanceMode();
    s.pdfDarkModePreference = appearance.pdfDarkModePreference();
    // Options may carry an empty function here, which counts as a light desktop.
    s.systemAppearanceIsDark = options_.systemAppearanceIsDark ? options_.systemAppearanceIsDark() : false;
    auto& state = *windowState_;
    s.forceEditable = state.forceEditable();
    s.renderMode = state.currentEditorRenderMode();
    auto& history = state.services().navigationHistory();
    s.historyIndex = history.currentIndex();
    s.historyCount = static_cast<int>(history.entries().size());
    const auto& file = state.file();
    s.hasFile = file.has_value();
    // The file is tested first because isHTML() can be asked only of a file that exists. The
    // openability below likewise keeps its default without one.
    s.fileIsHTML = file && file->isHTML();
    if (file) s.openability = file->openability();
    s.htmlPreviewLoading = state.html().htmlPreviewPhase().isLoading();
    s.htmlDisplayMode = state.html().htmlDisplayMode();
    s.hasGitStateForCurrentFile = state.services().hasGitStateForCurrentFile();
    s.currentFileHasUncommittedChanges = state.services().currentFileHasUncommittedChanges();
    s.gitDiffEnabled = appState_.isGitDiffEnabled();
    return s;
}

// --- Drops ---

namespace {

// The logger is made on the first call, not at program start, and then shared by the later ones.
const platform::Logger& windowContentViewControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowDrop"};
    return log;
}

// Handler and drop are taken by value, so they live in the coroutine's frame: handleDroppedURLs()
// has returned, and its locals are gone, while the insertion may still be running.
platform::Task<void> insertDroppedImages(std::function<platform::Task<void>(WindowImageDrop)> handler,
                                         WindowImageDrop drop) {
    auto work = handler(std::move(drop));
    co_await std::move(work);
}

// The requests of one drop, one after another: the rest is planned only once the first file
// has taken the place of an empty document.
platform::Task<void> openDroppedFiles(std::function<platform::Task<void>(model::OpenRequest)> open,
                                      std::vector<model::OpenRequest> requests) {
    // The vector is the coroutine's own copy, so each request can be moved out of it.
    for (auto& request : requests) {
        auto work = open(std::move(request));
        co_await std::move(work);
    }
}

} // namespace

std::shared_ptr<editor::EditorWebView> WindowContentViewController::currentEditorWebView() const {
    return currentEditorWebViewProvider ? currentEditorWebViewProvider() : nullptr;
}

// Describes the window as a destination, lets sortDroppedURLs() divide the URIs into images, open
// requests and leftovers, logs what is left out and starts up to two tasks for the rest.
void WindowContentViewController::handleDroppedURLs(const std::vector<std::string>& uris) {
    if (uris.empty()) return;
    if (!openRequest || windowController.expired()) {
        windowContentViewControllerLog().notice(
            "[WindowDrop] Ignoring {} dropped item(s): the window is not a document window", uris.size());
        return;
    }
    WindowDropDestination destination;
    const auto& file = windowState_->file();
    // An untitled document leaves the destination without a URL, so it does not count as a saved
    // document that images could go into.
    if (file && !file->isUntitled()) destination.documentURL = file->url();
    auto editor = currentEditorWebView();
    // An editor object alone is not enough: the window must also have a render mode for it.
    destination.showsEditor = editor && windowState_->currentEditorRenderMode().has_value();
    destination.isEmptyUntitled = windowState_->isEmptyUntitled();
    destination.windowController = windowController;
    auto plan = sortDroppedURLs(uris, destination);

    if (plan.ignoredImages > 0) {
        windowContentViewControllerLog().notice(
            "[WindowDrop] Ignoring {} dropped image(s): no saved document in an editor", plan.ignoredImages);
    }
    if (!plan.unopenable.empty()) {
        windowContentViewControllerLog().notice("[WindowDrop] Ignoring {} dropped item(s) that are not local files",
                                                plan.unopenable.size());
    }
    // The images first; the two tasks run independently.
    if (plan.insertsImages()) {
        std::weak_ptr<state::WindowState> weakWindow = windowState_;
        // Asked later, during the insertion, and so answers for that moment and not for the drop.
        // It holds the window weakly and gives nothing once the window is gone or shows an
        // untitled document.
        auto shownDocument = [weakWindow]() -> std::optional<platform::FileURL> {
            auto window = weakWindow.lock();
            if (!window || !window->file() || window->file()->isUntitled()) return std::nullopt;
            return window->file()->url();
        };
        // A plan that inserts images must carry a document URL, since it is dereferenced here.
        WindowImageDrop drop{plan.localImages,  plan.remoteImages,         model::ImageSettings::snapshot(),
                             *plan.documentURL, appState_.locationStore(), editor,
                             shownDocument};
        // `drop` is moved away only in this branch, so the other one can still count its images.
        if (options_.imageDropHandler) {
            platform::detach(insertDroppedImages(options_.imageDropHandler, std::move(drop)));
        } else {
            windowContentViewControllerLog().notice("[WindowDrop] This window inserts no images; {} image(s) left out",
                                                    drop.localImages.size() + drop.remoteImages.size());
        }
    }
    // The route is copied and the requests are moved into the task, so nothing after this line may
    // use them.
    if (!plan.openRequests.empty()) platform::detach(openDroppedFiles(openRequest, std::move(plan.openRequests)));
}

} // namespace penvarro::windows
