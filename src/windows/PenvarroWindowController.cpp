#include "windows/PenvarroWindowController.h"

#include <gtkmm.h>

#include "cli/CLISocketServer.h"
#include "detail/DetailContentView.h"
#include "detail/DetailPaneContext.h"
#include "detail/DetailPaneFactory.h"
#include "documents/PenvarroDocument.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/ObservationLoop.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "filetree/LocationStore.h"
#include "model/FileOpenability.h"
#include "model/HTMLDisplayMode.h"
#include "platform/URLHelpers.h"
#include "windows/ChromeAutoHideView.h"
#include "windows/MoreMenuView.h"
#include "windows/SidebarSlot.h"
#include "windows/ToolbarCustomizationDialog.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowSize.h"
#include "windows/WindowTitle.h"

namespace penvarro::windows {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.app", "WindowController"};
    return log;
}

// Every live controller by its page, for the process-wide lookups.
std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>>& controllersByPage() {
    static std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>> map;
    return map;
}

} // namespace

PenvarroWindowController::PenvarroWindowController(DocumentWindowContext context)
    : context_(std::move(context)), undoManager_(std::make_shared<platform::UndoManager>()) {
    window_.setUndoManager(undoManager_.get());
    windowState_ = state::WindowState::create(context_.windowStateContext);
}

PenvarroWindowController::~PenvarroWindowController() {
    if (pendingSizeSave_) pendingSizeSave_->cancel();
    if (nativeChrome_) nativeChrome_->tearDown();
    if (page_) controllersByPage().erase(page_.get());
}

platform::Defaults& PenvarroWindowController::defaults() const {
    return context_.defaults ? *context_.defaults : platform::Defaults::standard();
}

platform::gtk::TabGroupManager& PenvarroWindowController::groups() const {
    return context_.groups ? *context_.groups : platform::gtk::TabGroupManager::shared();
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::initForDocument(
    const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context) {
    std::shared_ptr<PenvarroWindowController> controller(new PenvarroWindowController(std::move(context)));
    std::optional<platform::FileURL> url;
    if (document && document->hasFileURL()) url = document->fileURL();
    controller->createWindow();
    controller->windowState_->seedInitialFile(url);
    controller->configureWindow();
    // The window takes over the document the framework made for it.
    if (document) {
        if (url) {
            controller->documentController_->adoptDocument(document, url);
        } else {
            controller->documentController_->attachDocument(document);
        }
    }
    controller->installContentViewController();
    logger().notice("Created window controller for: {}",
                    platform::priv(url ? url->lastPathComponent() : std::string("untitled")));
    controller->completeSetup();
    return controller;
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::initPlaceholder(
    const model::SidebarSnapshot& snapshot, DocumentWindowContext context) {
    std::shared_ptr<PenvarroWindowController> controller(new PenvarroWindowController(std::move(context)));
    controller->createWindow();
    controller->windowState_->pendingSidebarSnapshot = snapshot;
    controller->windowState_->setForceEditable(true);
    controller->configureWindow();
    controller->installContentViewController();
    logger().notice("Created placeholder window controller");
    controller->completeSetup();
    return controller;
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::makeWindowControllers(
    const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context) {
    auto controller = initForDocument(document, std::move(context));
    if (document) document->addWindowController(controller);
    return controller;
}

void PenvarroWindowController::showWindows(documents::PenvarroDocument& document) {
    auto first = std::dynamic_pointer_cast<PenvarroWindowController>(document.firstWindowController());
    if (!first) return;
    if (!first->group()) first->showInNewGroup();
    first->present();
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::ofPage(const platform::gtk::TabPage& page) {
    auto it = controllersByPage().find(&page);
    return it == controllersByPage().end() ? nullptr : it->second.lock();
}

void PenvarroWindowController::createWindow() {
    page_ = groups().makePage();
    controllersByPage()[page_.get()] = weak_from_this();
    page_->setDelegate(std::static_pointer_cast<platform::gtk::TabPageDelegate>(shared_from_this()));
    buildToolbar();

    // Mouse buttons 8 and 9 navigate the window's history; seen before the page's widgets.
    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    auto* gesture = click.get();
    click->signal_released().connect([weak, gesture](int, double, double) {
        auto self = weak.lock();
        if (!self) return;
        NavigationMouseEvent event{gesture->get_current_button(), self->page_.get()};
        if (self->handleNavigationMouseEvent(event)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    page_->widget().add_controller(click);
}

void PenvarroWindowController::configureWindow() {
    if (context_.registry) context_.registry->registerController(shared_from_this());
    auto* appState = context_.appState;
    windowState_->isGitDiffEnabledProvider = [appState] { return appState && appState->isGitDiffEnabled(); };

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
    fileOperationWindow_ = std::make_shared<filetree::FileOperationWindow>();
    fileOperationWindow_->undoManager = undoManager_;
    fileOperationWindow_->alertPresenter = context_.documentServices.document.alerts;
    fileOperationWindow_->windowController = weak_from_this();
    const auto& fileOperations = windowState_->fileOperationService();
    fileOperations->window = fileOperationWindow_;
    if (auto* registry = context_.registry) {
        fileOperations->onFileRelocated = [registry](const platform::FileURL& from, const platform::FileURL& to) {
            registry->propagateFileRelocation(from, to);
        };
    }
    // A command-line client waiting for a file hears when the window lets it go.
    std::weak_ptr<cli::CLISocketServer> server = appState->cliSocketServer();
    documentController_->signalFileClosed = [server](const platform::FileURL& url) {
        if (auto s = server.lock()) {
            if (s->isWaitingFor(url)) s->signalFileClosed(url);
        }
    };
}

void PenvarroWindowController::installContentViewController() {
    WindowContentViewController::Options options;
    options.defaults = context_.defaults;
    options.imageDropHandler = context_.imageDropHandler;
    if (context_.makeDetailPane) {
        options.detailPane = context_.makeDetailPane(windowState_, *context_.appState);
    } else {
        // The program's pane (editor pool, scroll container, app settings) on this window's
        // document controller.
        detail::DetailPaneContext pane;
        detail::bindDocumentController(pane, documentController_);
        std::weak_ptr<PenvarroWindowController> self = weak_from_this();
        pane.window = self;
        pane.handleEditorScrollTop = [self](double scrollTop) {
            if (auto strong = self.lock()) strong->handleEditorScrollTop(scrollTop);
        };
        options.detailPane = detail::makeDetailPane(windowState_, *context_.appState, std::move(pane));
    }
    if (context_.systemAppearanceIsDark) options.systemAppearanceIsDark = context_.systemAppearanceIsDark;
    contentViewController_ = WindowContentViewController::create(windowState_, *context_.appState, options);
    windowState_->splitViewController = contentViewController_;
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    contentViewController_->onNeedsToolbarRefresh = [weak] {
        if (auto self = weak.lock()) self->refreshToolbar();
    };
    contentViewController_->openRequest = context_.openRequest;
    contentViewController_->windowController = weak;
    std::weak_ptr<documents::DocumentController> documents = documentController_;
    contentViewController_->currentEditorWebViewProvider = [documents]() -> std::shared_ptr<editor::EditorWebView> {
        auto strong = documents.lock();
        return strong ? strong->editorWebView().lock() : nullptr;
    };
    page_->widget().append(contentViewController_->view());
    contentViewController_->viewWillAppear();
    // The toolbar's tracking separator follows the sidebar's width.
    contentViewController_->splitView().property_position().signal_changed().connect([weak] {
        auto self = weak.lock();
        if (!self || !self->toolbarView_ || self->contentViewController_->isSidebarCollapsed()) return;
        self->toolbarView_->setSidebarWidth(self->contentViewController_->splitView().get_position());
    });
}

void PenvarroWindowController::installNativeChrome() {
    chromeView_ = std::make_unique<ChromeAutoHideView>(*page_, *windowState_, context_.appState->appearance(),
                                                       *contentViewController_, *toolbarView_);
    nativeChrome_ = std::make_unique<NativeChromeAutoHide>(*chromeView_);
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    chromeView_->onScroll = [weak](const ChromeScrollEvent& event) {
        if (auto self = weak.lock()) self->handleNativeChromeScrollEvent(event);
    };
    chromeView_->onPointer = [weak](const ChromePointerEvent& event) {
        if (auto self = weak.lock()) self->handleNativeChromePointerEvent(event);
    };
    chromeView_->onRefreshToolbar = [weak] {
        if (auto self = weak.lock()) self->refreshToolbar();
    };
    nativeChrome_->reset();
}

void PenvarroWindowController::completeSetup() {
    installNativeChrome();
    updateTitle();
    refreshToolbar();
    startObservation();
    startUpdateIndicatorObservation();
    observeHTMLDisplayModeChanges();
    // Set-up ends one main-loop turn later: its own size changes are never saved.
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    platform::detach([weak]() -> platform::Task<void> {
        if (auto self = weak.lock()) self->didFinishSetup_ = true;
        co_return;
    });
}

void PenvarroWindowController::buildToolbar() {
    toolbarModel_ = std::make_shared<ToolbarModel>(&defaults());
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    ToolbarView::Callbacks callbacks;
    callbacks.activate = [weak](std::string_view identifier) {
        if (auto self = weak.lock()) self->performToolbarItem(identifier);
    };
    callbacks.historyEntries = [weak](HistoryDirection direction) {
        auto self = weak.lock();
        return self ? self->makeHistoryMenu(direction) : std::vector<HistoryMenuEntry>{};
    };
    callbacks.chooseHistoryEntry = [weak](const platform::FileURL& url) {
        if (auto self = weak.lock()) self->handleHistoryMenuSelection(url);
    };
    callbacks.customize = [weak] {
        if (auto self = weak.lock()) self->customizeToolbar();
    };
    toolbarView_ = std::make_unique<ToolbarView>(*toolbarModel_, std::move(callbacks));
    if (auto* more = toolbarView_->moreMenuButton()) {
        MoreMenuView::Callbacks menu;
        menu.willOpen = [weak] {
            if (auto self = weak.lock()) self->updateMoreMenu(true);
        };
        menu.perform = [weak](const std::string& action) {
            if (auto self = weak.lock()) self->performMoreMenuAction(action);
        };
        menu.pickTagColor = [weak](int label, const FileTagRow& row) {
            // The tags change even when the window has gone; only the refresh needs it.
            handleFileTagColorPick(label, row.selectedLabelNumbers, {row.url},
                                   [weak](const std::vector<platform::FileURL>& urls) {
                                       auto self = weak.lock();
                                       if (!self || urls.empty()) return;
                                       if (self->windowState_->hasBuiltSidebarController())
                                           self->windowState_->sidebarController()->refreshFileTags(urls);
                                       if (const auto& store = self->context_.appState->locationStore())
                                           store->refreshPinnedLocationFileTags(urls, true);
                                   });
        };
        moreMenuView_ = std::make_unique<MoreMenuView>(*more, std::move(menu));
    }
    page_->widget().append(toolbarView_->widget());
}

Gtk::Widget* PenvarroWindowController::toolbarItem(std::string_view identifier) const {
    return toolbarView_ ? toolbarView_->itemWidget(identifier) : nullptr;
}

void PenvarroWindowController::startObservation() {
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    auto* appearance = &context_.appState->appearance();
    fileChangeLoop_ = platform::ObservationLoop::make(
        [weak, appearance] {
            auto self = weak.lock();
            if (!self) return;
            auto& state = *self->windowState_;
            (void)state.file();
            (void)state.htmlDisplayMode();
            (void)state.htmlPreviewPhase();
            (void)appearance->autoHideToolbarInSingleTab();
            (void)appearance->pdfDarkModePreference();
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->updateTitle();
                self->refreshToolbar();
            }
        });
    appearanceModeLoop_ = platform::ObservationLoop::make([appearance] { (void)appearance->appearanceMode(); },
                                                          [weak] {
                                                              if (auto self = weak.lock()) self->refreshToolbar();
                                                          });
}

platform::gtk::TabGroup* PenvarroWindowController::group() const {
    return page_ ? page_->group() : nullptr;
}

const std::string& PenvarroWindowController::title() const {
    return page_->title();
}

platform::gtk::TabGroup& PenvarroWindowController::showInNewGroup() {
    auto& group = groups().makeGroup();
    int width = defaultContentWidth, height = defaultContentHeight;
    if (auto saved = defaults().stringForKey(windowSizeDefaultsKey)) {
        if (auto size = parseWindowSize(*saved)) {
            width = static_cast<int>(size->width);
            height = static_cast<int>(size->height);
        }
    }
    group.setContentSize(width, height);
    group.insert(page_);
    return group;
}

void PenvarroWindowController::joinAsTab(const PenvarroWindowController& anchor) {
    if (anchor.page_ && anchor.page_->group()) {
        groups().join(page_, *anchor.page_);
    } else {
        showInNewGroup();
    }
}

void PenvarroWindowController::present() {
    if (!group()) showInNewGroup();
    groups().present(*page_);
}

platform::Task<bool> PenvarroWindowController::performClose() {
    auto* g = group();
    if (!g) co_return false;
    auto close = g->closePage(page_);
    bool closed = co_await std::move(close);
    co_return closed;
}

void PenvarroWindowController::updateTitle() {
    const auto& file = windowState_->file();
    page_->setTitle(documentWindowTitle(file));
    // Another file brings the chrome back (the arm is kept).
    if (nativeChrome_) nativeChrome_->fileDidChange(file ? std::optional<std::string>(file->id()) : std::nullopt);
}

void PenvarroWindowController::setDocumentEdited(bool edited) {
    page_->setEdited(edited);
}

void PenvarroWindowController::refreshToolbar() {
    if (!contentViewController_ || !toolbarView_) return;
    bool chromeHidden = false;
    if (nativeChrome_) {
        // Controllers left on a top-level the page has moved away from are attached anew.
        if (chromeView_->controllersOnStaleWindow()) nativeChrome_->eventControllersLost();
        chromeHidden = nativeChrome_->toolbarRefreshWillBegin();
    }
    // Only the selected tab drives the look of its top-level.
    if (auto* g = group(); g && g->selectedPage() != page_) return;
    auto& model = *toolbarModel_;
    // While the reading chrome is hidden the items stay as they are (hidden again below); the
    // refresh that follows each reveal brings them up to date.
    if (!chromeHidden) {
        syncHTMLDisplayModeItems();
        syncPDFDarkModeItem(isPDFInDarkAppearance());
        syncDiffItemVisibility();
    }
    toolbarView_->setSidebarWidth(
        contentViewController_->isSidebarCollapsed() ? 0 : contentViewController_->splitView().get_position());
    const auto state = contentViewController_->validationState();
    for (const auto& item : model.items()) {
        bool isGroup = toolbarItemSpec(item.identifier).kind == ToolbarItemKind::group;
        toolbarView_->applyValidation(item.identifier, validateToolbarItem(item.identifier, isGroup, state));
    }
    updateMoreMenu(false);
    if (nativeChrome_) {
        if (chromeHidden) {
            nativeChrome_->reapplyHiddenToolbar();
        } else {
            nativeChrome_->rememberVisibleToolbarItems();
        }
    }
}

void PenvarroWindowController::focusSidebar() {
    if (contentViewController_) contentViewController_->sidebar().focusOutline();
}

model::SidebarSnapshot PenvarroWindowController::captureSidebarSnapshot() const {
    model::SidebarSnapshot snapshot;
    if (!contentViewController_) return snapshot;
    const auto& view = contentViewController_->sidebar().viewState();
    if (view.treePinID) {
        snapshot.state = model::SidebarSnapshot::Tree{*view.treePinID};
        return snapshot;
    }
    if (windowState_->hasBuiltSidebarController()) {
        const auto& sidebar = windowState_->sidebarController();
        if (!sidebar->selectedPin() && sidebar->fileTreeRoot())
            snapshot.state = model::SidebarSnapshot::RootWithCurrent{sidebar->fileTreeRoot()->url()};
    }
    return snapshot;
}

void PenvarroWindowController::applySidebarStateSnapshot(const model::SidebarStateSnapshot& snapshot) {
    if (contentViewController_) contentViewController_->sidebar().showPinnedLocationTree(snapshot);
}

bool PenvarroWindowController::handleNavigationMouseEvent(const NavigationMouseEvent& event) {
    if (event.window != page_.get()) return false;
    if (event.button == 8) {
        goBackInHistory();
        return true;
    }
    if (event.button == 9) {
        goForwardInHistory();
        return true;
    }
    return false;
}

void PenvarroWindowController::goBackInHistory() {
    if (auto url = windowState_->navigationHistory().goBack()) openFromHistoryEntry(*url);
}

void PenvarroWindowController::goForwardInHistory() {
    if (auto url = windowState_->navigationHistory().goForward()) openFromHistoryEntry(*url);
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
    g->select(*page_);
    return &g->window();
}

void PenvarroWindowController::tabPageDidBecomeKey() {
    if (!didFinishSetup_) return;
    if (nativeChrome_) nativeChrome_->revealIfIneligible();
    refreshToolbar();
    if (auto* g = group(); g && !g->window().get_focus()) focusSidebar();
}

void PenvarroWindowController::tabPageDidResignKey() {
    if (autosaveOnFocusLost) {
        autosaveOnFocusLost();
    } else if (auto documents = documentController_) {
        platform::detach([documents]() -> platform::Task<void> {
            auto save = documents->autosaveOnFocusLost();
            co_await std::move(save);
        });
    }
}

platform::Task<bool> PenvarroWindowController::tabPageShouldClose() {
    if (saveOnWindowClose) {
        auto save = saveOnWindowClose();
        bool mayClose = co_await std::move(save);
        co_return mayClose;
    }
    auto documents = documentController_; // kept alive while the answer is awaited
    if (!documents) co_return true;
    auto save = documents->saveOnWindowClose();
    bool mayClose = co_await std::move(save);
    co_return mayClose;
}

void PenvarroWindowController::tabPageWillClose() {
    if (closed_) return;
    closed_ = true;
    if (didFinishSetup_) saveWindowSize();
    if (pendingSizeSave_) pendingSizeSave_->cancel();
    auto file = windowState_->file();
    std::optional<platform::FileURL> url = file ? file->url() : std::nullopt;
    if (url) {
        context_.appState->recordClosedTab(*url);
        windowState_->endNewDocumentNamingSession(*url);
    }
    if (context_.registry) context_.registry->unregisterController(*this);
    if (nativeChrome_) nativeChrome_->tearDown();
    htmlDisplayModeObserver_.reset();
    for (auto* loop : {&fileChangeLoop_, &appearanceModeLoop_, &updaterPresenterLoop_}) {
        if (*loop) {
            (*loop)->setIsActive(false);
            loop->reset();
        }
    }
    if (url) {
        const auto& server = context_.appState->cliSocketServer();
        if (server && server->isWaitingFor(*url)) server->signalFileClosed(*url);
    }
    if (stopObservingDocument) {
        stopObservingDocument();
    } else if (documentController_) {
        documentController_->stopObservingDocument();
    }
    if (windowState_->hasBuiltSidebarController()) windowState_->sidebarController()->tearDown();
    if (windowState_->hasBuiltCurrentFileGitTracker()) windowState_->currentFileGitTracker()->teardown();
    if (contentViewController_) contentViewController_->viewDidDisappear();
}

void PenvarroWindowController::tabPageTopLevelDidResize(int, int) {
    if (!didFinishSetup_ || closed_) return;
    scheduleSizeSave();
}

void PenvarroWindowController::scheduleSizeSave() {
    if (pendingSizeSave_) pendingSizeSave_->cancel();
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    auto delay = context_.sizeSaveDelay;
    pendingSizeSave_ = platform::detach([weak, delay]() -> platform::Task<void> {
        co_await platform::sleepFor(delay);
        if (auto self = weak.lock()) self->saveWindowSize();
    });
}

void PenvarroWindowController::saveWindowSize() {
    auto* g = group();
    if (!g) return;
    auto [width, height] = g->contentSize();
    if (width <= 0 || height <= 0) return;
    defaults().set(windowSizeDefaultsKey, formatWindowSize(width, height));
}

// --- Toolbar ---

platform::NotificationCenter& PenvarroWindowController::notificationCenter() const {
    auto* center = context_.windowStateContext.notificationCenter;
    return center ? *center : platform::NotificationCenter::defaultCenter();
}

void PenvarroWindowController::syncHTMLDisplayModeItems() {
    const auto& file = windowState_->file();
    toolbarModel_->syncHTMLDisplayModeItems(file && file->isHTML());
}

void PenvarroWindowController::syncPDFDarkModeItem(bool show) {
    toolbarModel_->syncPDFDarkModeItem(show);
}

void PenvarroWindowController::syncDiffItemVisibility() {
    toolbarModel_->syncDiffItemVisibility(windowState_->hasGitStateForCurrentFile());
}

void PenvarroWindowController::syncUpdateIndicatorItem() {
    if (!toolbarModel_) return;
    toolbarModel_->syncUpdateIndicatorItem(context_.appState->updaterPresenter().availableVersion().has_value());
    // An indicator placed while the reading chrome is hidden hides with the rest.
    if (nativeChrome_ && nativeChrome_->state().isHidden) nativeChrome_->reapplyHiddenToolbar();
}

void PenvarroWindowController::startUpdateIndicatorObservation() {
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    if (updaterPresenterLoop_) updaterPresenterLoop_->setIsActive(false);
    updaterPresenterLoop_ = platform::ObservationLoop::make(
        [weak] {
            if (auto self = weak.lock()) (void)self->context_.appState->updaterPresenter().availableVersion();
        },
        [weak] {
            if (auto self = weak.lock()) self->syncUpdateIndicatorItem();
        });
    syncUpdateIndicatorItem();
}

void PenvarroWindowController::observeHTMLDisplayModeChanges() {
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    htmlDisplayModeObserver_ = notificationCenter().addObserver(
        model::HTMLDisplayModeDefault::didChangeNotification, [weak](const platform::Notification& notification) {
            auto mode = model::HTMLDisplayModeDefault::modeFromNotification(notification);
            if (!mode) return;
            platform::detach([weak, mode = *mode]() -> platform::Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                const auto& file = self->windowState_->file();
                if (!file || !file->isHTML()) co_return;
                if (mode == model::HTMLDisplayMode::code) {
                    self->windowState_->setHTMLDisplayMode(mode, false);
                } else {
                    self->windowState_->switchHTMLDisplayMode(mode, false);
                }
                self->refreshToolbar();
                co_return;
            });
        });
}

bool PenvarroWindowController::isPDFInDarkAppearance() const {
    const auto& file = windowState_->file();
    if (!file || file->openability() != model::FileOpenability::pdfViewer || !contentViewController_) return false;
    return isDarkAppearance(contentViewController_->validationState());
}

void PenvarroWindowController::performToolbarItem(std::string_view identifier) {
    if (identifier == toolbar::toggleSidebar) {
        contentViewController_->toggleSidebar();
    } else if (identifier == toolbar::navigateBack) {
        goBackInHistory();
    } else if (identifier == toolbar::navigateForward) {
        goForwardInHistory();
    } else if (identifier == toolbar::updateIndicator) {
        performInstallUpdate();
    } else {
        activateApplicationAction(std::string(toolbarItemSpec(identifier).action));
    }
    refreshToolbar();
}

void PenvarroWindowController::activateApplicationAction(const std::string& name) {
    auto* app = groups().application();
    if (name.empty() || !app) return;
    if (!app->has_action(name)) {
        logger().info("No application action {}", name);
        return;
    }
    app->activate_action(name);
}

void PenvarroWindowController::performInstallUpdate() {
    // The same check as the menu's "Check for Updates…", unless the window was given its own.
    if (context_.checkForUpdates) {
        context_.checkForUpdates();
    } else {
        activateApplicationAction("checkForUpdates");
    }
}

std::vector<HistoryMenuEntry> PenvarroWindowController::makeHistoryMenu(HistoryDirection direction) {
    return makeHistoryMenuEntries(windowState_->navigationHistory(), direction);
}

void PenvarroWindowController::handleHistoryMenuSelection(const platform::FileURL& url) {
    if (auto target = chooseHistoryMenuEntry(windowState_->navigationHistory(), url)) openFromHistoryEntry(*target);
}

void PenvarroWindowController::openFromHistoryEntry(const platform::FileURL& url) {
    if (openFromHistory) {
        openFromHistory(url);
        refreshToolbar();
        return;
    }
    // Moving through the history must not record the open in it.
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    auto documents = documentController_;
    platform::detach([weak, documents, url]() -> platform::Task<void> {
        if (!documents) co_return;
        documents->isNavigating = true;
        auto open = documents->openFile(url);
        co_await std::move(open);
        documents->isNavigating = false;
        if (auto self = weak.lock()) self->refreshToolbar();
    });
}

void PenvarroWindowController::customizeToolbar() {
    auto* g = group();
    ToolbarCustomizationDialog::present(g ? &g->window() : nullptr, toolbarModel_);
}

// --- More menu ---

MoreMenuInputs PenvarroWindowController::moreMenuInputs() {
    MoreMenuInputs in;
    const auto& file = windowState_->file();
    if (file && file->url()) in.fileURL = *file->url();
    auto& appearance = context_.appState->appearance();
    in.readingMode = appearance.readingMode();
    in.forceEditable = windowState_->forceEditable();
    in.renderMode = windowState_->currentEditorRenderMode();
    in.hasEditorWebView = documentController_ && !documentController_->editorWebView().expired();
    in.fullWidth = appearance.fullWidth();
    in.softWrap = windowState_->editorModeState().softWrap;
    in.sourceModeEnabled = context_.appState->isSourceModeEnabled();
    in.hasGitState = windowState_->hasGitStateForCurrentFile();
    in.hasUncommittedChanges = in.hasGitState && windowState_->currentFileHasUncommittedChanges();
    in.gitDiffEnabled = context_.appState->isGitDiffEnabled();
    in.diffViewStyle = appearance.diffViewStyle();
    return in;
}

void PenvarroWindowController::updateMoreMenu(bool forceFileTagRow) {
    moreMenuModel_.update(moreMenuInputs(), forceFileTagRow,
                          [](const platform::FileURL& url) { return commonFileTagLabelNumbers({url}); });
    if (moreMenuView_) moreMenuView_->render(moreMenuModel_);
}

void PenvarroWindowController::performMoreMenuAction(const std::string& action) {
    if (action == MoreMenuModel::copyPathAction) {
        moreMenuCopyPath();
    } else if (action == MoreMenuModel::copyFileAction) {
        moreMenuCopyFile();
    } else if (action == MoreMenuModel::moveToTrashAction) {
        moreMenuMoveToTrash();
    } else if (action == MoreMenuModel::showInFileManagerAction) {
        moreMenuShowInFileManager();
    } else if (action == MoreMenuModel::revealInSidebarAction) {
        moreMenuRevealInSidebar();
    } else {
        activateApplicationAction(action);
    }
    refreshToolbar();
}

namespace {
std::optional<platform::FileURL> fileURLOf(const state::WindowState& state) {
    const auto& file = state.file();
    if (!file || !file->url()) return std::nullopt;
    return *file->url();
}
} // namespace

void PenvarroWindowController::moreMenuCopyPath() {
    auto url = fileURLOf(*windowState_);
    if (!url) return;
    page_->widget().get_clipboard()->set_text(url->path());
}

void PenvarroWindowController::moreMenuCopyFile() {
    auto url = fileURLOf(*windowState_);
    if (!url) return;
    // Both forms, so file managers paste the file and text fields get its URI.
    auto file = Gio::File::create_for_path(url->path());
    GSList* files = g_slist_prepend(nullptr, file->gobj());
    GdkContentProvider* providers[2] = {
        gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files),
        gdk_content_provider_new_for_bytes(
            "text/uri-list",
            Glib::Bytes::create((file->get_uri() + "\r\n").data(), file->get_uri().size() + 2)->gobj()),
    };
    g_slist_free(files);
    auto* union_ = gdk_content_provider_new_union(providers, 2);
    if (!gdk_clipboard_set_content(page_->widget().get_clipboard()->gobj(), union_))
        logger().error("Could not put the file on the clipboard");
    g_object_unref(union_);
}

void PenvarroWindowController::moreMenuMoveToTrash() {
    if (!fileURLOf(*windowState_) || !documentController_) return;
    auto documents = documentController_;
    platform::detach([documents]() -> platform::Task<void> {
        auto trash = documents->moveCurrentFileToTrash();
        co_await std::move(trash);
    });
}

void PenvarroWindowController::moreMenuShowInFileManager() {
    auto url = fileURLOf(*windowState_);
    if (!url) return;
    auto uri = Gio::File::create_for_path(url->path())->get_uri();
    auto parent = Gio::File::create_for_path(url->path())->get_parent();
    // The file manager selects the file; without one on the bus, the folder opens.
    auto fallback = [parent]() mutable {
        try {
            if (!parent || !Gio::AppInfo::launch_default_for_uri(parent->get_uri()))
                logger().error("Could not show the file's folder");
        } catch (const Glib::Error& error) {
            logger().error("Could not show the file's folder: {}", std::string(error.what()));
        }
    };
    try {
        auto connection = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
        std::vector<Glib::ustring> uris{uri};
        auto parameters = Glib::VariantContainerBase::create_tuple(
            {Glib::Variant<std::vector<Glib::ustring>>::create(uris), Glib::Variant<Glib::ustring>::create("")});
        connection->call(
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", parameters,
            [connection, fallback](Glib::RefPtr<Gio::AsyncResult>& result) mutable {
                try {
                    connection->call_finish(result);
                } catch (const Glib::Error&) {
                    fallback();
                }
            },
            "org.freedesktop.FileManager1");
    } catch (const Glib::Error&) {
        fallback();
    }
}

void PenvarroWindowController::moreMenuRevealInSidebar() {
    auto url = fileURLOf(*windowState_);
    if (!url) return;
    std::vector<model::PinnedLocation> pins;
    if (const auto& store = context_.appState->locationStore()) pins = store->pinnedLocations();
    const auto& sidebar = windowState_->sidebarController();
    auto target = url->standardized();
    if (auto pin = filetree::SidebarController::pinnedLocationContaining(*url, pins)) {
        sidebar->setPendingReveal(filetree::SidebarController::RevealRequest{
            target, model::UUID::random(), platform::FileURL::fromPath(pin->lastKnownPath)});
        return;
    }
    sidebar->setSelectedPin(std::nullopt);
    sidebar->navigationSource = filetree::NavigationSource::manualBrowse;
    sidebar->setTreeRoot(target.deletingLastPathComponent(), std::nullopt);
    sidebar->setPendingReveal(filetree::SidebarController::RevealRequest{target, model::UUID::random(), std::nullopt});
}

} // namespace penvarro::windows
