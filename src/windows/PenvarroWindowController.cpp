/*
 * Builds one document window and keeps its parts in step. Both factories run the same stages:
 * createWindow makes the page and toolbar, configureWindow the document controller and file
 * operations, installContentViewController the panes, and completeSetup the chrome and the
 * observation. Each stage uses what the earlier ones made, so their order matters. windowState_ is
 * the shared middle: the document side and the content work on it, and observation loops turn its
 * changes into updateTitle and refreshToolbar. The page joins a tab group only later, through
 * present, joinAsTab or showInNewGroup. Handlers installed here hold the controller weakly, so
 * they do not keep it alive.
 */
#include "windows/PenvarroWindowController.h"
#include "editing/FindBarState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include <gtkmm.h>

#include "cli/CLISocketServer.h"
#include "detail/DetailContentView.h"
#include "detail/DetailPaneContext.h"
#include "detail/DetailPaneFactory.h"
#include "documents/PenvarroDocument.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "sidebar/SidebarViewController.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/ObservationLoop.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/ChromeAutoHideView.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowTitle.h"

namespace penvarro::windows {

namespace {

const platform::Logger& penvarroWindowControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowController"};
    return log;
}

// Every live controller by its page (ofPage).
std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>>& controllersByPage() {
    // The pointers are weak so the map keeps no window alive. The keys are raw page addresses,
    // which is why the destructor takes its entry out: a later page could be given the same
    // address.
    static std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>> map;
    return map;
}

} // namespace

// Makes only the undo manager and the window state. Everything that needs shared_from_this waits
// for the factories, because it does not work inside a constructor.
PenvarroWindowController::PenvarroWindowController(DocumentWindowContext context)
    : context_(std::move(context)), undoManager_(std::make_shared<platform::UndoManager>()) {
    windowState_ = state::WindowState::create(context_.windowStateContext);
}

PenvarroWindowController::~PenvarroWindowController() {
    // The pending save of the window size is dropped, and the chrome torn down, while the members
    // they work with still exist.
    sizes_.cancelPendingSave();
    if (nativeChrome_) nativeChrome_->tearDown();
    if (page_) controllersByPage().erase(page_.get());
}

platform::Defaults& PenvarroWindowController::defaults() const {
    // A context without its own defaults uses the standard ones; groups() and notificationCenter()
    // fall back to the shared objects in the same way.
    return context_.defaults ? *context_.defaults : platform::Defaults::standard();
}

platform::gtk::TabGroupManager& PenvarroWindowController::groups() const {
    return context_.groups ? *context_.groups : platform::gtk::TabGroupManager::shared();
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::initForDocument(
    const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context) {
    // The shared pointer must own the controller before createWindow runs, since that stage
    // already asks for weak_from_this.
    std::shared_ptr<PenvarroWindowController> controller(new PenvarroWindowController(std::move(context)));
    std::optional<platform::FileURL> url;
    if (document && document->hasFileURL()) url = document->fileURL();
    controller->createWindow();
    // The file is put in the state before configureWindow makes the document controller, which
    // sees the window through that state. An untitled document seeds none.
    controller->windowState_->seedInitialFile(url);
    controller->configureWindow();
    // The window takes over the document the framework made for it.
    if (document) {
        // Possible only after configureWindow, which creates documentController_. A document with
        // a file is adopted along with its URL; an untitled one is just attached.
        if (url) {
            controller->documentController_->adoptDocument(document, url);
        } else {
            controller->documentController_->attachDocument(document);
        }
    }
    controller->installContentViewController();
    penvarroWindowControllerLog().notice("Created window controller for: {}",
                                         platform::priv(url ? url->lastPathComponent() : std::string("untitled")));
    controller->completeSetup();
    return controller;
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::initPlaceholder(
    const model::SidebarSnapshot& snapshot, DocumentWindowContext context) {
    std::shared_ptr<PenvarroWindowController> controller(new PenvarroWindowController(std::move(context)));
    controller->createWindow();
    // Stored in the state before the content is installed, so the snapshot is already there when
    // the sidebar is made.
    controller->windowState_->sidebar().pendingSidebarSnapshot = snapshot;
    controller->windowState_->setForceEditable(true);
    controller->configureWindow();
    controller->installContentViewController();
    penvarroWindowControllerLog().notice("Created placeholder window controller");
    controller->completeSetup();
    return controller;
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::makeWindowControllers(
    const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context) {
    // With a null document this still gives a window, but no document lists it as its controller.
    auto controller = initForDocument(document, std::move(context));
    if (document) document->addWindowController(controller);
    return controller;
}

void PenvarroWindowController::showWindows(documents::PenvarroDocument& document) {
    auto first = std::dynamic_pointer_cast<PenvarroWindowController>(document.firstWindowController());
    // A document without a window controller of this class is left alone.
    if (!first) return;
    if (!first->group()) first->showInNewGroup();
    first->present();
}

// Gives null both for a page that was never registered and for one whose controller is already
// going away.
std::shared_ptr<PenvarroWindowController> PenvarroWindowController::ofPage(const platform::gtk::TabPage& page) {
    auto it = controllersByPage().find(&page);
    return it == controllersByPage().end() ? nullptr : it->second.lock();
}

void PenvarroWindowController::createWindow() {
    page_ = groups().makePage();
    controllersByPage()[page_.get()] = weak_from_this();
    // The page's delegate lives as long as this controller (it shares its ownership).
    page_->setDelegate(std::shared_ptr<platform::gtk::TabPageDelegate>(shared_from_this(), &pageDelegate_));
    // The toolbar is built before the More menu is attached, because the menu hangs on a button of
    // the toolbar's view.
    toolbar_.build();
    if (auto* more = toolbar_.view().moreMenuButton()) moreMenu_.attach(*more);
    moreMenu_.installFileActions(page_->widget());

    // Mouse buttons 8 and 9 navigate the window's history; seen before the page's widgets.
    auto click = Gtk::GestureClick::create();
    // Button 0 makes the gesture listen to all buttons; which of them navigate is decided in
    // handleNavigationMouseEvent.
    click->set_button(0);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    // A raw pointer, because a counted one captured by the gesture's own signal would keep the
    // gesture alive for good.
    auto* gesture = click.get();
    click->signal_released().connect([weak, gesture](int, double, double) {
        auto self = weak.lock();
        if (!self) return;
        NavigationMouseEvent event{gesture->get_current_button(), self->page_.get()};
        // The click is claimed only when it was used for navigation. Any other click goes on to
        // the widgets below.
        if (self->navigation_.handleNavigationMouseEvent(event)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    page_->widget().add_controller(click);
}

void PenvarroWindowController::configureWindow() {
    if (context_.registry) context_.registry->registerController(shared_from_this());
    auto* appState = context_.appState;
    // The setting is read at each call, so switching the diff on or off needs no message to the
    // window.
    windowState_->services().isGitDiffEnabledProvider = [appState] { return appState && appState->isGitDiffEnabled(); };

    // The document controller sees the window through its state: the file and history there,
    // the edited mark on this page, the undo manager of the window's file operations.
    windowState_->chrome = std::static_pointer_cast<state::WindowChrome>(shared_from_this());
    windowState_->windowController = std::static_pointer_cast<platform::DocumentWindowController>(shared_from_this());
    documentController_ = documents::DocumentController::create(windowState_->documentWindowPort(),
                                                                context_.documentServices, context_.idleAutosaveDelay);
    // One controller per window: the registry, the file operations and the quit pass use it too.
    windowState_->adoptDocumentController(documentController_);
    // The window's file operations register their undo steps with this window and attach their
    // alerts to it; a rename or move reaches every window showing the item.
    fileOperations_ = std::make_shared<WindowFileOperations>(
        WindowFileOperations::Parts{undoManager_, context_.documentServices.document.alerts, weak_from_this(),
                                    context_.registry},
        undoSteps_);
    windowState_->services().fileOperationService()->setDelegate(fileOperations_);
    undoSteps_.install();
    // A command-line client waiting for a file hears when the window lets it go.
    std::weak_ptr<cli::CLISocketServer> server = appState->cliSocketServer();
    documentController_->signalFileClosed = [server](const platform::FileURL& url) {
        // The server may have gone by the time a file closes; then there is nobody to tell. Files
        // no client waits for are passed over as well.
        if (auto s = server.lock()) {
            if (s->isWaitingFor(url)) s->signalFileClosed(url);
        }
    };
}

void PenvarroWindowController::installContentViewController() {
    WindowContentViewController::Options options;
    options.defaults = context_.defaults;
    options.imageDropHandler = context_.imageDropHandler;
    // A context can supply its own detail pane, in which case none of the wiring in the other
    // branch takes place.
    if (context_.makeDetailPane) {
        options.detailPane = context_.makeDetailPane(windowState_, *context_.appState);
    } else {
        // The program's pane (editor pool, scroll container, app settings) on this window's
        // document controller.
        detail::DetailPaneContext pane;
        // Needs documentController_, so this stage cannot run before configureWindow.
        detail::bindDocumentController(pane, documentController_, windowState_);
        std::weak_ptr<PenvarroWindowController> self = weak_from_this();
        pane.window = self;
        pane.hostServices.viewCommands = context_.viewCommands.lock();
        pane.handleEditorScrollTop = [self](double scrollTop) {
            if (auto strong = self.lock()) strong->handleEditorScrollTop(scrollTop);
        };
        // Links open new tabs and windows through the router, and find the window they show.
        pane.openRequest = context_.openRequest;
        if (auto* registry = context_.registry) {
            pane.windowShowing = [registry](const platform::FileURL& url) -> std::shared_ptr<state::WindowState> {
                // The registry is asked at the time of the call, so the answer follows files that
                // move between windows. A file no window shows gives null.
                auto owner = registry->controllerShowingURL(url);
                return owner ? owner->windowState() : nullptr;
            };
        }
        options.detailPane = detail::makeDetailPane(windowState_, *context_.appState, std::move(pane));
    }
    // An empty function is not copied over, which leaves whatever default the options have.
    if (context_.systemAppearanceIsDark) options.systemAppearanceIsDark = context_.systemAppearanceIsDark;
    contentViewController_ = WindowContentViewController::create(windowState_, *context_.appState, options);
    windowState_->sidebar().splitViewController = contentViewController_;
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    // The content controller is owned by this object, so a strong reference in its callback would
    // keep both alive for ever.
    contentViewController_->onNeedsToolbarRefresh = [weak] {
        if (auto self = weak.lock()) self->refreshToolbar();
    };
    contentViewController_->openRequest = context_.openRequest;
    contentViewController_->windowController = weak;
    std::weak_ptr<state::WindowState> windowState = windowState_;
    // Looks the editor up afresh on each call and keeps nothing, so a page that has changed or
    // dropped its web view is answered correctly.
    contentViewController_->currentEditorWebViewProvider = [windowState]() -> std::shared_ptr<editor::EditorWebView> {
        auto strong = windowState.lock();
        return strong ? strong->editorWebView().lock() : nullptr;
    };
    page_->widget().append(contentViewController_->view());
    contentViewController_->viewWillAppear();
    // The toolbar's tracking separator follows the sidebar's width.
    contentViewController_->splitView().property_position().signal_changed().connect([weak] {
        auto self = weak.lock();
        // While the sidebar is collapsed the divider's position says nothing about its width, so
        // the toolbar keeps the last one.
        if (!self || !self->toolbar_.isBuilt() || self->contentViewController_->isSidebarCollapsed()) return;
        self->toolbar_.view().setSidebarWidth(self->contentViewController_->splitView().get_position());
    });
}

void PenvarroWindowController::installNativeChrome() {
    // The view is given references to the page, the state, the content controller and the
    // toolbar's view, so all of these must exist already and outlast it.
    chromeView_ = std::make_unique<ChromeAutoHideView>(*page_, *windowState_, context_.appState->appearance(),
                                                       *contentViewController_, toolbar_.view());
    // The logic works on the view by reference. The view therefore comes first, and has to stay
    // for as long as nativeChrome_ does.
    nativeChrome_ = std::make_unique<NativeChromeAutoHide>(*chromeView_);
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    // Checks nativeChrome_ as well as the controller, since the view can exist without it. Scroll
    // and pointer events both go from the view to the logic this way.
    chromeView_->onScroll = [weak](const ChromeScrollEvent& event) {
        if (auto self = weak.lock(); self && self->nativeChrome_) self->nativeChrome_->handleScrollEvent(event);
    };
    chromeView_->onPointer = [weak](const ChromePointerEvent& event) {
        if (auto self = weak.lock(); self && self->nativeChrome_) self->nativeChrome_->handlePointerEvent(event);
    };
    chromeView_->onRefreshToolbar = [weak] {
        if (auto self = weak.lock()) self->refreshToolbar();
    };
    // Started from a known state once the callbacks are in place, so nothing the reset sets off is
    // lost.
    nativeChrome_->reset();
}

// The chrome comes first because updateTitle and refreshToolbar both report to it. Title and
// toolbar are then filled in directly, and the loops take over for later changes.
void PenvarroWindowController::completeSetup() {
    installNativeChrome();
    updateTitle();
    refreshToolbar();
    startObservation();
    toolbar_.startUpdateIndicatorObservation();
    toolbar_.observeHTMLDisplayModeChanges();
    // Set-up ends one main-loop turn later: its own size changes are never saved.
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    platform::detach([weak]() -> platform::Task<void> {
        if (auto self = weak.lock()) self->didFinishSetup_ = true;
        co_return;
    });
}

void PenvarroWindowController::startObservation() {
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    auto* appearance = &context_.appState->appearance();
    // The first closure reads values only to name what the loop depends on, and so throws the
    // results away; the second does the work when one of them changes. A new input of the title or
    // the toolbar has to be read here too, or its changes go unnoticed by this loop.
    fileChangeLoop_ = platform::ObservationLoop::make(
        [weak, appearance] {
            auto self = weak.lock();
            if (!self) return;
            auto& state = *self->windowState_;
            (void)state.file();
            (void)state.html().htmlDisplayMode();
            (void)state.html().htmlPreviewPhase();
            (void)appearance->autoHideToolbarInSingleTab();
            (void)appearance->pdfDarkModePreference();
            // The current file's Git state shows and enables Show Diff.
            (void)state.services().currentFileHasUncommittedChanges();
        },
        [weak] {
            // A change can arrive after the window has gone, hence the lock.
            if (auto self = weak.lock()) {
                self->updateTitle();
                self->refreshToolbar();
            }
        });
    // A loop of its own, because the appearance mode affects the toolbar but not the title.
    appearanceModeLoop_ = platform::ObservationLoop::make([appearance] { (void)appearance->appearanceMode(); },
                                                          [weak] {
                                                              if (auto self = weak.lock()) self->refreshToolbar();
                                                          });
}

model::NavigationHistory& PenvarroWindowController::navigationHistory() const {
    return windowState_->services().navigationHistory();
}

// Null for a page that is in no tab group yet, which is how present() knows a new group is needed.
platform::gtk::TabGroup* PenvarroWindowController::group() const {
    return page_ ? page_->group() : nullptr;
}

platform::gtk::TabGroup& PenvarroWindowController::showInNewGroup() {
    auto& group = groups().makeGroup();
    auto [width, height] = sizes_.initialContentSize();
    // The size is set before the page goes in, so the page is first laid out at the size it is
    // meant to have.
    group.setContentSize(width, height);
    group.insert(page_);
    return group;
}

void PenvarroWindowController::joinAsTab(const PenvarroWindowController& anchor) {
    // An anchor that is in no group has nothing to join, so the window gets a group of its own.
    if (anchor.page_ && anchor.page_->group()) {
        groups().join(page_, *anchor.page_);
    } else {
        showInNewGroup();
    }
}

void PenvarroWindowController::present() {
    // Presenting works on a page in a group, so a window that was never shown is given one first.
    if (!group()) showInNewGroup();
    groups().present(*page_);
}

void PenvarroWindowController::updateTitle() {
    const auto& file = windowState_->file();
    // Runs for each observed change, not just for a new file. The chrome is therefore handed the
    // file's id, or none, and can compare it with the one it had.
    page_->setTitle(documentWindowTitle(file));
    // Another file brings the chrome back (the arm is kept).
    if (nativeChrome_) nativeChrome_->fileDidChange(file ? std::optional<std::string>(file->id()) : std::nullopt);
}

void PenvarroWindowController::setDocumentEdited(bool edited) {
    page_->setEdited(edited);
}

// Has three parts: the chrome says whether it is hidden, the toolbar and the More menu are
// validated, and the chrome then settles the result. The chrome's part at the start also runs for
// unselected tabs, while the rest is left to the selected one.
void PenvarroWindowController::refreshToolbar() {
    // Callbacks can ask for a refresh before the content or the toolbar is there; such a call does
    // nothing, and completeSetup refreshes later.
    if (!contentViewController_ || !toolbar_.isBuilt()) return;
    bool chromeHidden = false;
    if (nativeChrome_) {
        // Controllers left on a top-level the page has moved away from are attached anew.
        if (chromeView_->controllersOnStaleWindow()) nativeChrome_->eventControllersLost();
        chromeHidden = nativeChrome_->toolbarRefreshWillBegin();
    }
    // Only the selected tab drives the look of its top-level.
    if (auto* g = group(); g && g->selectedPage() != page_) return;
    toolbar_.validate(chromeHidden);
    // Unforced: the tag row is kept while the file is the same, so a refresh does not read its
    // labels again.
    moreMenu_.updateMoreMenu(false);
    if (nativeChrome_) {
        // Which items count as visible is remembered only from a pass with the chrome showing. A
        // pass made while it is hidden applies the hiding again, so validating does not bring the
        // toolbar back.
        if (chromeHidden) {
            nativeChrome_->reapplyHiddenToolbar();
        } else {
            nativeChrome_->rememberVisibleToolbarItems();
        }
    }
}

void PenvarroWindowController::focusSidebar() {
    if (!contentViewController_) return;
    // A hidden sidebar takes no keys: the keyboard stays where it is.
    if (contentViewController_->isSidebarCollapsed()) {
        penvarroWindowControllerLog().info("The sidebar is hidden: the keyboard stays in the text");
        return;
    }
    contentViewController_->sidebar().focusOutline();
}

bool PenvarroWindowController::closeFindBar() {
    // The result tells the caller whether there was a bar to close, so an Escape that closed
    // nothing can be used for something else.
    auto& find = windowState_->find();
    if (find.findMode() == editing::FindMode::hidden) return false;
    // The keyboard is in the text and stays there, wherever it was when the bar opened.
    if (find.hasBuiltFindBarState()) find.findBarState()->setResponderToRestore(nullptr);
    // Comes after the responder is cleared, because closing the bar would otherwise give the
    // keyboard to whatever is stored there. The state is touched only if it was built, so closing
    // does not create it.
    find.setFindMode(editing::FindMode::hidden);
    penvarroWindowControllerLog().info("Escape in the text closed the find bar");
    return true;
}

// Tries the editor first and the sidebar's outline second, and leaves the keyboard alone if
// another widget of the page has it. A page in no group has no top-level window to ask, so nothing
// happens.
void PenvarroWindowController::focusShownContent() {
    auto* g = group();
    if (!g || !page_) return;
    Gtk::Widget* focus = g->window().get_focus();
    // The page's own widget is tested separately because GTK does not count a widget as its own
    // ancestor.
    const bool inPage = focus && (focus == &page_->widget() || focus->is_ancestor(page_->widget()));
    if (documentController()) {
        if (auto editor = windowState_->editorWebView().lock()) {
            GtkWidget* widget = editor->gtkWidget();
            // The tab switch may already have put the keyboard on the web view (the tabs give it
            // back to the widget that last had it, which can be a helper inside the web view that
            // takes keys for no page): the view itself takes it and the page's text is told, or the
            // keys typed next reach no text.
            const bool onEditor = inPage && widget && focus->gobj() == widget;
            // Focus on a helper inside the web view does not count as being on the view. It passes
            // the next test and is moved to the view itself.
            const bool insideEditor = inPage && widget && gtk_widget_is_ancestor(focus->gobj(), widget);
            if (inPage && !onEditor && !insideEditor) return; // a field of the page (the find bar's) keeps it
            // The view must sit in this very top-level, since a widget elsewhere cannot take its
            // focus. A view that already has the focus is not grabbed again, but its page is still
            // told below.
            if (widget && gtk_widget_get_root(widget) == GTK_ROOT(g->window().gobj()) &&
                (onEditor || gtk_widget_grab_focus(widget))) {
                penvarroWindowControllerLog().info("The selected tab's text took the keyboard focus");
                // GTK focus and the focus inside the web page are separate. This call passes it to
                // the text, if the bridge is there.
                if (const auto& bridge = editor->bridge()) bridge->focusEditor({});
                return;
            }
        }
    }
    // Reached without an editor, or when the editor could not take the focus. Focus already in the
    // page stays; otherwise the sidebar holds it for the time being.
    if (inPage) return;
    if (contentViewController_) contentViewController_->sidebar().focusOutlineUntilTheDocumentShows();
}

// Looks for the most specific answer first: a pinned tree, then the root of the file tree if no
// pin is selected. If neither applies, the snapshot keeps its default state.
model::SidebarSnapshot PenvarroWindowController::captureSidebarSnapshot() const {
    model::SidebarSnapshot snapshot;
    if (!contentViewController_) return snapshot;
    const auto& view = contentViewController_->sidebar().viewState();
    if (view.treePin) {
        snapshot.state = model::SidebarSnapshot::Tree{*view.treePin};
        return snapshot;
    }
    // Asks whether the controller was built before fetching it, so that taking a snapshot does not
    // create one.
    if (windowState_->sidebar().hasBuiltSidebarController()) {
        const auto& sidebar = windowState_->sidebar().sidebarController();
        if (!sidebar->selectedPin() && sidebar->fileTreeRoot())
            snapshot.state = model::SidebarSnapshot::RootWithCurrent{sidebar->fileTreeRoot()->url()};
    }
    return snapshot;
}

void PenvarroWindowController::applySidebarStateSnapshot(const model::SidebarStateSnapshot& snapshot) {
    if (contentViewController_) contentViewController_->sidebar().showPinnedLocationTree(snapshot);
}

void PenvarroWindowController::setEditorModeState(editor::EditorModeState state) {
    windowState_->setEditorModeState(state);
}

std::optional<editor::EditorRenderMode> PenvarroWindowController::currentEditorRenderMode() const {
    return windowState_->currentEditorRenderMode();
}

std::optional<model::FileItem> PenvarroWindowController::currentFile() const {
    return windowState_->file();
}

Gtk::Window* PenvarroWindowController::prepareForAlert() {
    auto* g = group();
    if (!g) return nullptr;
    // The alert appears over the whole top-level, so this page is selected first and the user sees
    // which document it is about. Without a group there is no window to attach to, and the result
    // is null.
    g->select(*page_);
    return &g->window();
}

// --- The parts' sites ---

model::UpdaterPresenter& PenvarroWindowController::updaterPresenter() const {
    return context_.appState->updaterPresenter();
}

// Can be called more than once: loops that are already gone are skipped. After it, title and
// toolbar no longer follow the state by themselves.
void PenvarroWindowController::stopObserving() {
    if (nativeChrome_) nativeChrome_->tearDown();
    toolbar_.stopObservation();
    for (auto* loop : {&fileChangeLoop_, &appearanceModeLoop_}) {
        if (*loop) {
            (*loop)->setIsActive(false);
            // Switched off before it is let go, so the loop is quiet even if something else still
            // holds it.
            loop->reset();
        }
    }
}

std::shared_ptr<WindowUndoSite> PenvarroWindowController::windowOnPage(const platform::gtk::TabPage& page) const {
    return ofPage(page);
}

std::shared_ptr<WindowUndoSite> PenvarroWindowController::windowShowing(const platform::FileURL& url) const {
    if (!context_.registry) return nullptr;
    // The registry may return an owner of another class; the cast turns that, like a file nobody
    // shows, into null.
    return std::dynamic_pointer_cast<PenvarroWindowController>(context_.registry->controllerShowingURL(url));
}

platform::NotificationCenter& PenvarroWindowController::notificationCenter() const {
    auto* center = context_.windowStateContext.notificationCenter;
    return center ? *center : platform::NotificationCenter::defaultCenter();
}

void PenvarroWindowController::activateApplicationAction(const std::string& name) {
    auto* app = groups().application();
    if (name.empty() || !app) return;
    // The name is the bare one, without the "app." prefix that menus use. An action the
    // application does not have is logged and otherwise ignored.
    if (!app->has_action(name)) {
        penvarroWindowControllerLog().info("No application action {}", name);
        return;
    }
    app->activate_action(name);
}

} // namespace penvarro::windows
