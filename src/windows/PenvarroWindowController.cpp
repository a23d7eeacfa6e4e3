#include "windows/PenvarroWindowController.h"

#include <gtkmm.h>

#include "cli/CLISocketServer.h"
#include "detail/DetailContentView.h"
#include "detail/DetailPaneContext.h"
#include "detail/DetailPaneFactory.h"
#include "detail/NativeScrollEditorContainerHost.h"
#include "documents/PenvarroDocument.h"
#include "editor/EditorWebViewInput.h"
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
#include "windows/DocumentWindowPortAdapter.h"
#include "windows/SidebarSlot.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowSize.h"
#include "windows/WindowTitle.h"

namespace penvarro::windows {

namespace {

// Every live controller by its page, for the process-wide lookups.
std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>>& controllersByPage() {
    static std::map<const platform::gtk::TabPage*, std::weak_ptr<PenvarroWindowController>> map;
    return map;
}

struct ToolbarItemSpec {
    std::string_view identifier;
    const char* icon;
    const char* label;
    bool isGroup;
};

// The default row, in order.
constexpr ToolbarItemSpec defaultToolbarItems[] = {
    {toolbar::toggleSidebar, "sidebar-show-symbolic", "Toggle Sidebar", false},
    {toolbar::htmlDisplayMode, "web-browser-symbolic", "Web Preview", true},
    {toolbar::navigateBack, "go-previous-symbolic", "Back", false},
    {toolbar::navigateForward, "go-next-symbolic", "Forward", false},
    {toolbar::toggleDiff, "view-dual-symbolic", "Show Diff", true},
    {toolbar::readingMode, "accessories-dictionary-symbolic", "Read-Only Mode", true},
    {toolbar::newDocument, "document-new-symbolic", "New Document", false},
    {toolbar::moreMenu, "view-more-symbolic", "More", false},
};

// The application action a toolbar item sends (the application answers it).
const char* applicationActionFor(std::string_view identifier) {
    if (identifier == toolbar::htmlDisplayMode) return "changeHTMLDisplayMode";
    if (identifier == toolbar::toggleDiff) return "toggleDiff";
    if (identifier == toolbar::readingMode) return "toggleReadingMode";
    if (identifier == toolbar::newDocument) return "newDocument";
    if (identifier == toolbar::fullWidth) return "toggleFullWidth";
    if (identifier == toolbar::pdfDarkMode) return "togglePDFDarkMode";
    return nullptr;
}

} // namespace

PenvarroWindowController::PenvarroWindowController(DocumentWindowContext context)
    : context_(std::move(context)), undoManager_(std::make_shared<platform::UndoManager>()) {
    window_.setUndoManager(undoManager_.get());
    windowState_ = state::WindowState::create(context_.windowStateContext);
}

PenvarroWindowController::~PenvarroWindowController() {
    if (pendingSizeSave_) pendingSizeSave_->cancel();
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
            controller->documentController_->adoptAppKitDocument(document, url);
        } else {
            controller->documentController_->attachDocument(document);
        }
    }
    controller->installContentViewController();
    controller->log_.notice("Created window controller for: {}",
                            platform::priv(url ? url->lastPathComponent() : std::string("untitled")));
    controller->completeSetup();
    return controller;
}

std::shared_ptr<PenvarroWindowController> PenvarroWindowController::initPlaceholder(const model::SidebarSnapshot& snapshot,
                                                                                    DocumentWindowContext context) {
    std::shared_ptr<PenvarroWindowController> controller(new PenvarroWindowController(std::move(context)));
    controller->createWindow();
    controller->windowState_->pendingSidebarSnapshot = snapshot;
    controller->windowState_->setForceEditable(true);
    controller->configureWindow();
    controller->installContentViewController();
    controller->log_.notice("Created placeholder window controller");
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

void PenvarroWindowController::installWindowLookups() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto selectedController = [](GtkRoot* root) -> std::shared_ptr<PenvarroWindowController> {
        auto* group = platform::gtk::TabGroup::fromRoot(root);
        if (!group) return nullptr;
        auto page = group->selectedPage();
        return page ? ofPage(*page) : nullptr;
    };
    // Ctrl+Z with nothing to undo in the page falls back to the selected page's window undo.
    editor::EditorWebViewInput::windowUndoManager = [selectedController](GtkRoot* root) -> platform::UndoManager* {
        auto controller = selectedController(root);
        return controller ? controller->undoManager_.get() : nullptr;
    };
    detail::NativeScrollEditorContainerHost::windowControllerOf =
        [selectedController](GtkRoot* root) -> std::shared_ptr<detail::EditorHostWindow> { return selectedController(root); };
}

void PenvarroWindowController::createWindow() {
    installWindowLookups();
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

    port_ = std::make_shared<DocumentWindowPortAdapter>(windowState_, weak_from_this());
    documentController_ = documents::DocumentController::create(port_, context_.documentServices, context_.idleAutosaveDelay);
    // One controller per window: the registry, the file operations and the quit pass use it too.
    windowState_->adoptDocumentController(documentController_);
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
    if (!WindowContentViewController::makeDetailPane) {
        // The program's pane (editor pool, scroll container, app settings) on this window's
        // document controller.
        detail::DetailPaneContext pane;
        detail::bindDocumentController(pane, documentController_);
        options.detailPane = detail::makeDetailPane(windowState_, *context_.appState, std::move(pane));
    }
    if (context_.systemAppearanceIsDark) options.systemAppearanceIsDark = context_.systemAppearanceIsDark;
    contentViewController_ = WindowContentViewController::create(windowState_, *context_.appState, options);
    windowState_->splitViewController = contentViewController_;
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    contentViewController_->onNeedsToolbarRefresh = [weak] {
        if (auto self = weak.lock()) self->refreshToolbar();
    };
    page_->widget().append(contentViewController_->view());
    contentViewController_->viewWillAppear();
}

void PenvarroWindowController::completeSetup() {
    updateTitle();
    refreshToolbar();
    startObservation();
    // Set-up ends one main-loop turn later: its own size changes are never saved.
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    platform::detach([weak]() -> platform::Task<void> {
        if (auto self = weak.lock()) self->didFinishSetup_ = true;
        co_return;
    });
}

void PenvarroWindowController::buildToolbar() {
    toolbar_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    toolbar_->add_css_class("toolbar");
    toolbar_->set_margin_start(6);
    toolbar_->set_margin_end(6);
    std::weak_ptr<PenvarroWindowController> weak = weak_from_this();
    for (const auto& spec : defaultToolbarItems) {
        Gtk::Widget* item = nullptr;
        std::string id(spec.identifier);
        if (spec.identifier == toolbar::moreMenu) {
            auto* menu = Gtk::make_managed<Gtk::MenuButton>();
            menu->set_icon_name(spec.icon);
            menu->set_menu_model(Gio::Menu::create());
            item = menu;
        } else if (spec.isGroup) {
            auto* toggle = Gtk::make_managed<Gtk::ToggleButton>();
            toggle->set_icon_name(spec.icon);
            toggle->signal_toggled().connect([weak, id] {
                auto self = weak.lock();
                if (!self || self->updatingToolbar_) return;
                if (auto* app = self->groups().application()) {
                    if (const char* action = applicationActionFor(id)) app->activate_action(action);
                }
                self->refreshToolbar();
            });
            item = toggle;
        } else {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_icon_name(spec.icon);
            button->signal_clicked().connect([weak, id] {
                auto self = weak.lock();
                if (!self) return;
                if (id == toolbar::toggleSidebar) {
                    self->contentViewController_->toggleSidebar();
                } else if (id == toolbar::navigateBack) {
                    self->goBackInHistory();
                } else if (id == toolbar::navigateForward) {
                    self->goForwardInHistory();
                } else if (auto* app = self->groups().application()) {
                    if (const char* action = applicationActionFor(id)) app->activate_action(action);
                }
            });
            item = button;
        }
        item->set_tooltip_text(spec.label);
        item->add_css_class("flat");
        if (spec.identifier == toolbar::htmlDisplayMode) {
            auto* spacer = Gtk::make_managed<Gtk::Box>();
            spacer->set_hexpand(true);
            toolbar_->append(*spacer);
        }
        toolbar_->append(*item);
        toolbarItems_[id] = item;
    }
    page_->widget().append(*toolbar_);
}

Gtk::Widget* PenvarroWindowController::toolbarItem(std::string_view identifier) const {
    auto it = toolbarItems_.find(identifier);
    return it == toolbarItems_.end() ? nullptr : it->second;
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

platform::gtk::TabGroup* PenvarroWindowController::group() const { return page_ ? page_->group() : nullptr; }

const std::string& PenvarroWindowController::title() const { return page_->title(); }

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
    page_->setTitle(documentWindowTitle(windowState_->file()));
}

void PenvarroWindowController::setDocumentEdited(bool edited) { page_->setEdited(edited); }

void PenvarroWindowController::refreshToolbar() {
    if (!contentViewController_ || !toolbar_) return;
    // Only the selected tab drives the look of its top-level.
    if (auto* g = group(); g && g->selectedPage() != page_) return;
    updatingToolbar_ = true;
    for (const auto& spec : defaultToolbarItems) {
        auto* item = toolbarItem(spec.identifier);
        if (!item) continue;
        auto validation = contentViewController_->validateToolbarItem(spec.identifier, spec.isGroup);
        item->set_sensitive(validation.enabled);
        if (validation.segmentSelected) {
            if (auto* toggle = dynamic_cast<Gtk::ToggleButton*>(item)) toggle->set_active(*validation.segmentSelected);
        }
    }
    updatingToolbar_ = false;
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
    if (auto url = windowState_->navigationHistory().goBack()) {
        if (openFromHistory) openFromHistory(*url);
    }
}

void PenvarroWindowController::goForwardInHistory() {
    if (auto url = windowState_->navigationHistory().goForward()) {
        if (openFromHistory) openFromHistory(*url);
    }
}

void PenvarroWindowController::setEditorModeState(editor::EditorModeState state) {
    windowState_->setEditorModeState(state);
}

std::optional<editor::EditorRenderMode> PenvarroWindowController::currentEditorRenderMode() const {
    return windowState_->currentEditorRenderMode();
}

std::optional<model::FileItem> PenvarroWindowController::currentFile() const { return windowState_->file(); }

Gtk::Window* PenvarroWindowController::prepareForAlert() {
    auto* g = group();
    if (!g) return nullptr;
    g->select(*page_);
    return &g->window();
}

void PenvarroWindowController::tabPageDidBecomeKey() {
    if (!didFinishSetup_) return;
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
    for (auto* loop : {&fileChangeLoop_, &appearanceModeLoop_}) {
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

} // namespace penvarro::windows
