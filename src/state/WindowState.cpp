#include "state/WindowState.h"

#include "state/WindowCompareState.h"
#include "state/WindowDocumentPort.h"
#include "state/WindowFileOperationsBridge.h"

#include <algorithm>
#include <cctype>

#include "editing/FindBarState.h"
#include "editing/WikilinkIndex.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffService.h"
#include "git/GitServiceRegistry.h"
#include "git/RegistryGitStatusSource.h"
#include "model/AppearanceSettings.h"
#include "model/FileOpenability.h"
#include "model/SidebarSettings.h"
#include "platform/MainThread.h"
#include "editor/EditorWebView.h"

namespace penvarro::state {

using platform::FileURL;

namespace {

bool isMarkdownURL(const FileURL& url) {
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return model::FileOpenability::markdownExtensions().contains(extension);
}

std::optional<FileURL> urlOf(const std::optional<model::FileItem>& file) {
    if (!file) return std::nullopt;
    return file->url();
}

} // namespace

std::shared_ptr<WindowState> WindowState::create(WindowStateContext context) {
    // The services a window owns are main-thread objects: the last reference dropped on
    // another thread hands the teardown to the main thread.
    return std::shared_ptr<WindowState>(new WindowState(std::move(context)), [](WindowState* state) {
        if (platform::isMainThread()) {
            delete state;
        } else {
            platform::dispatchToMain([state] { delete state; });
        }
    });
}

WindowState::WindowState(WindowStateContext context)
    : fileTreeLoader(std::make_shared<filetree::LiveFileTreeLoader>()),
      watcherFactory([] { return std::make_shared<platform::FileSystemWatcher>(); }), context_(std::move(context)),
      htmlDisplayMode_(
          model::HTMLDisplayModeDefault::read(context_.defaults ? *context_.defaults : platform::Defaults::standard())),
      compare_(new WindowCompareState(*this)), documentPort_(std::make_unique<WindowDocumentPort>(*this)),
      fileOperationsBridge_(std::make_unique<WindowFileOperationsBridge>(*this)) {}

WindowState::~WindowState() {
    // The services refer back to the window state; they must not reach it while it goes.
    if (fileOperationService_) {
        fileOperationService_->windowState = nullptr;
    }
    if (sidebarController_) sidebarController_->onFileSystemChange = nullptr;
}

platform::Defaults& WindowState::defaults() const {
    return context_.defaults ? *context_.defaults : platform::Defaults::standard();
}

model::FileItem WindowState::fileItemForURL(const FileURL& url) {
    return model::FileItem::forFile(url.standardized());
}

// --- The current file ---

void WindowState::setFile(std::optional<model::FileItem> file) {
    std::optional<model::FileItem> oldValue = file_.peek();
    const bool changed = oldValue != file; // FileItem equality: id and URL
    file_.setQuietly(std::move(file));
    fileDidChange(oldValue);
    if (changed) file_.point().didChange();
}

void WindowState::modifyFile(const std::function<void(std::optional<model::FileItem>&)>& change) {
    std::optional<model::FileItem> oldValue = file_.peek();
    std::optional<model::FileItem> value = oldValue;
    change(value);
    file_.setQuietly(std::move(value));
    fileDidChange(oldValue);
    file_.point().didChange();
}

void WindowState::fileDidChange(const std::optional<model::FileItem>& oldValue) {
    const auto& newValue = file_.peek();
    const std::optional<std::string> oldID = oldValue ? std::optional(oldValue->id()) : std::nullopt;
    const std::optional<std::string> newID = newValue ? std::optional(newValue->id()) : std::nullopt;
    if (oldID == newID) return;
    resetEditorModeForFile();
    resetHTMLStateForFile();
}

void WindowState::resetEditorModeForFile() {
    const auto& file = file_.peek();
    editor::EditorModeState state;
    state.softWrap = false;
    const bool markdown = !file || file->isUntitled() || isMarkdownURL(*file->url());
    state.mode = markdown ? editor::EditorRenderMode::markdown : editor::EditorRenderMode::code;
    editorModeState_.setIfChanged(state);
}

void WindowState::resetHTMLStateForFile() {
    const auto& file = file_.peek();
    if (file && file->isHTML()) {
        htmlDisplayMode_.setIfChanged(readHTMLDisplayModeDefault());
        htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
        htmlPreviewReloadToken_.setIfChanged(model::UUID::random());
        return;
    }
    htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
}

model::HTMLDisplayMode WindowState::readHTMLDisplayModeDefault() const {
    return model::HTMLDisplayModeDefault::read(defaults());
}

// --- Plain fields ---

std::optional<model::SidebarSnapshot> WindowState::takePendingSidebarSnapshot() {
    return std::exchange(pendingSidebarSnapshot, std::nullopt);
}

std::optional<std::string> WindowState::takePendingAnchor(const FileURL& shownURL) {
    if (!pendingAnchor || pendingAnchor->url != shownURL.standardized()) return std::nullopt;
    std::string slug = std::move(pendingAnchor->slug);
    pendingAnchor.reset();
    return slug;
}

// --- Services ---

std::shared_ptr<documents::DocumentWindowPort> WindowState::documentWindowPort() {
    // Shares the window state's lifetime: the controller's weak reference ends with the window.
    return std::shared_ptr<documents::DocumentWindowPort>(shared_from_this(), documentPort_.get());
}

const std::shared_ptr<documents::DocumentController>& WindowState::documentController() {
    if (!documentController_) {
        documentController_ = documents::DocumentController::create(
            documentWindowPort(), context_.documentControllerServices, context_.idleAutosaveDelay);
        installDocumentControllerHooks();
    }
    return documentController_;
}

void WindowState::adoptDocumentController(std::shared_ptr<documents::DocumentController> controller) {
    documentController_ = std::move(controller);
    if (documentController_) installDocumentControllerHooks();
}

void WindowState::installDocumentControllerHooks() {
    {
        std::weak_ptr<WindowState> weak = weak_from_this();
        documentController_->moveFileToTrash = [weak](platform::FileURL url)
            -> platform::Task<platform::Result<platform::FileURL, platform::FileSystemError>> {
            using Outcome = platform::Result<platform::FileURL, platform::FileSystemError>;
            auto self = weak.lock();
            if (!self)
                co_return Outcome(
                    platform::failure(platform::FileSystemError{ECANCELED, "move to the Trash", url.path()}));
            auto service = self->fileOperationService();
            auto work = service->moveToTrash(std::move(url));
            co_return co_await std::move(work);
        };
    }
}

const std::shared_ptr<filetree::FileOperationService>& WindowState::fileOperationService() {
    if (!fileOperationService_) {
        auto sidebar = sidebarController();
        // Through the bridge the service asks the document controller to save before the
        // window's file goes and to close it afterwards; the bridge builds the controller when a
        // deletion first needs it.
        fileOperationService_ = filetree::FileOperationService::make(std::move(sidebar), fileOperationsBridge_.get());
    }
    return fileOperationService_;
}

model::NavigationHistory& WindowState::navigationHistory() {
    if (!navigationHistory_) navigationHistory_ = std::make_unique<model::NavigationHistory>(context_.fileExists);
    return *navigationHistory_;
}

const std::shared_ptr<editing::FindBarState>& WindowState::findBarState() {
    if (!findBarState_) findBarState_ = editing::FindBarState::create();
    return findBarState_;
}

const std::shared_ptr<git::CurrentFileGitTracker>& WindowState::currentFileGitTracker() {
    if (!currentFileGitTracker_) {
        git::CurrentFileGitTracker::Options options;
        options.registry = context_.gitRegistry;
        options.temporaryDirectories = context_.temporaryDirectories;
        currentFileGitTracker_ = git::CurrentFileGitTracker::create(std::move(options));
    }
    return currentFileGitTracker_;
}

const std::shared_ptr<filetree::SidebarController>& WindowState::sidebarController() {
    if (sidebarController_) return sidebarController_;
    filetree::SidebarController::Dependencies dependencies;
    dependencies.watcher = watcherFactory ? watcherFactory() : std::make_shared<platform::FileSystemWatcher>();
    dependencies.loader = fileTreeLoader ? fileTreeLoader : std::make_shared<filetree::LiveFileTreeLoader>();
    dependencies.gitStatus = std::make_shared<git::RegistryGitStatusSource>(
        context_.gitRegistry ? *context_.gitRegistry : git::GitServiceRegistry::shared());
    dependencies.wikilinkIndex = context_.makeWikilinkIndex ? context_.makeWikilinkIndex()
                                                            : std::make_shared<editing::WikilinkIndex>();
    dependencies.defaults = context_.defaults;
    dependencies.settings = context_.sidebarSettings;
    dependencies.temporaryDirectories = context_.temporaryDirectories;
    sidebarController_ = filetree::SidebarController::make(std::move(dependencies));
    std::weak_ptr<WindowState> weak = weak_from_this();
    sidebarController_->onFileSystemChange = [weak] {
        if (auto self = weak.lock()) self->refreshSeparateGitService();
    };
    return sidebarController_;
}

git::DiffService& WindowState::diffService() {
    if (diffService_) return *diffService_;
    std::weak_ptr<WindowState> weak = weak_from_this();
    model::AppearanceSettings* appearance = context_.appearance;
    git::DiffService::Providers providers;
    providers.fileGitState = [weak]() -> std::shared_ptr<git::FileGitState> {
        auto self = weak.lock();
        if (!self) return nullptr;
        return self->currentFileGitTracker()->state();
    };
    providers.preferredStyle = [appearance] {
        return (appearance ? *appearance : model::AppearanceSettings::shared()).diffViewStyle();
    };
    providers.currentFileURL = [weak]() -> std::optional<FileURL> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return urlOf(self->file());
    };
    providers.isGitDiffEnabled = [weak] {
        auto self = weak.lock();
        return self && self->isGitDiffEnabledProvider && self->isGitDiffEnabledProvider();
    };
    diffService_ = std::make_unique<git::DiffService>(std::move(providers));
    return *diffService_;
}

void WindowState::refreshSeparateGitService() {
    const auto& tracker = currentFileGitTracker();
    const auto& trackerService = tracker->fileGitService();
    if (!trackerService) return;
    const auto& sidebarService = sidebarController()->gitStatusService();
    // Both come from one registry, which keeps one service per folder: the same folder is the
    // very same service, and the sidebar refreshes its own.
    if (sidebarService && sidebarService->locationDirectory() == trackerService->locationDirectory()) return;
    trackerService->refresh(git::GitStatusRefreshReason::fileSystemChanged);
}

// --- Derived queries ---

std::optional<editor::EditorRenderMode> WindowState::currentEditorRenderMode() const {
    const auto& current = file();
    if (!current || current->openability() != model::FileOpenability::textEditor || isHTMLPreviewActive())
        return std::nullopt;
    return editorModeState().mode;
}

bool WindowState::isHTMLPreviewActive() const {
    const auto& current = file();
    return current && current->isHTML() && htmlDisplayMode() == model::HTMLDisplayMode::preview;
}

bool WindowState::isEmptyUntitled() {
    const auto& current = file();
    if (!current) return true;
    if (!current->isUntitled()) return false;
    if (!documentController_) return true;
    const auto& document = documentController_->currentDocument();
    return !document || document->contentBuffer().sharedContent()->empty();
}

bool WindowState::hasGitStateForCurrentFile() {
    const auto& current = file();
    if (!current || !current->url()) return false;
    const auto& state = currentFileGitTracker()->state();
    return state && state->fileURL() == current->url()->standardized();
}

bool WindowState::currentFileHasUncommittedChanges() {
    if (!hasGitStateForCurrentFile()) return false;
    return currentFileGitTracker()->state()->hasUncommittedChanges();
}

bool WindowState::isSidebarVisible() const {
    auto splitView = splitViewController.lock();
    return splitView && !splitView->isSidebarCollapsed();
}

bool WindowState::isNewDocumentNamingSession(const FileURL& url) const {
    const auto& session = newDocumentNamingSessionURL();
    return session && *session == url.standardized();
}

bool WindowState::consumePendingTitleEdit(const FileURL& url) {
    if (!pendingTitleEditURL || *pendingTitleEditURL != url.standardized()) return false;
    pendingTitleEditURL.reset();
    return true;
}

// --- Operations ---

void WindowState::seedInitialFile(const std::optional<FileURL>& documentURL) {
    if (file_.peek()) return;
    if (documentURL) {
        setFile(fileItemForURL(*documentURL));
        return;
    }
    setForceEditable(true);
    setFile(model::FileItem::untitled());
}

platform::Task<void> WindowState::performStartup(std::optional<FileURL> documentURL,
                                                 std::shared_ptr<documents::PenvarroDocument> document,
                                                 std::shared_ptr<filetree::LocationStore> locationStore) {
    if (didBootstrap_.peek()) co_return;
    didBootstrap_.setIfChanged(true);
    auto self = shared_from_this(); // the open below may suspend
    if (document && documentURL) {
        setFile(fileItemForURL(*documentURL));
        documentController()->adoptDocument(std::move(document), documentURL->standardized());
    } else if (document) {
        setForceEditable(true);
        // A new id: an untitled window seeded earlier sees an identity change.
        setFile(model::FileItem::untitled());
        documentController()->attachDocument(std::move(document));
    } else if (documentURL) {
        auto controller = documentController();
        auto open = controller->openFile(documentURL->standardized());
        (void)co_await std::move(open);
    } else {
        setForceEditable(true);
        co_return;
    }
    syncCurrentFileServices(locationStore ? locationStore->pinnedLocations() : std::vector<model::PinnedLocation>{});
}

void WindowState::switchHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    const auto& current = file_.peek();
    if (!current || !current->isHTML()) return;
    if (mode == htmlDisplayMode_.peek()) return;
    if (mode == model::HTMLDisplayMode::preview) {
        setHTMLPreviewReloadToken(model::UUID::random());
        setHTMLDisplayMode(model::HTMLDisplayMode::preview, persist);
    } else {
        setHTMLDisplayMode(model::HTMLDisplayMode::code, persist);
        setHTMLPreviewPhase(model::HTMLPreviewPhase::idle());
    }
}

void WindowState::setHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    htmlDisplayMode_.setIfChanged(mode);
    if (persist) {
        model::HTMLDisplayModeDefault::storeAsDefault(
            mode, defaults(),
            context_.notificationCenter ? *context_.notificationCenter : platform::NotificationCenter::defaultCenter());
    }
    const auto& current = file_.peek();
    if (current && current->isHTML() && htmlDisplayMode_.peek() == model::HTMLDisplayMode::preview &&
        findMode_.peek() == editing::FindMode::replace) {
        setFindMode(editing::FindMode::find);
    }
}

void WindowState::beginNewDocumentNamingSession(const FileURL& url) {
    const FileURL standardized = url.standardized();
    setNewDocumentNamingSessionURL(standardized);
    pendingTitleEditURL = standardized;
    setForceEditable(true);
}

void WindowState::endNewDocumentNamingSession(const FileURL& url) {
    const FileURL standardized = url.standardized();
    if (newDocumentNamingSessionURL_.peek() == standardized) setNewDocumentNamingSessionURL(std::nullopt);
    if (pendingTitleEditURL == standardized) pendingTitleEditURL.reset();
}

void WindowState::handleCurrentFileURLChange(const std::optional<FileURL>& from, const std::optional<FileURL>& to) {
    if (!from) return;
    if (!to || from->standardized() != to->standardized()) endNewDocumentNamingSession(*from);
}

void WindowState::syncCurrentFileServices(const std::vector<model::PinnedLocation>& pinnedLocations) {
    // The tracker first, so the Git state is on its way before the sidebar reveals the file.
    currentFileGitTracker()->update(urlOf(file_.peek()));
    sidebarController()->followCurrentFile(file_.peek(), pinnedLocations);
}

} // namespace penvarro::state
