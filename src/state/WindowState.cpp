/*
 * Ties one window's shown file to its editor mode, its parts and its document controller. A file
 * change is stored quietly, then the mode, the HTML switch and the compare state are reset if the
 * id changed, and only then are observers told. The document controller is built on first request
 * or adopted from outside, and gets the same hooks either way. Closures handed to services hold
 * the window weakly, so objects must come from create(), which makes the owning shared_ptr.
 */
#include "state/WindowState.h"

#include "state/WindowCompareState.h"
#include "state/WindowDocumentPort.h"
#include "state/WindowFileOperationsBridge.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include <algorithm>
#include <cctype>

#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "model/FileOpenability.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"

namespace penvarro::state {

using platform::FileURL;

namespace {

bool isMarkdownURL(const FileURL& url) {
    // Lower-cased before the lookup, so the case of the extension does not matter. The unsigned
    // char parameter matters: std::tolower is undefined for negative char values.
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return model::FileOpenability::markdownExtensions().contains(extension);
}

} // namespace

std::shared_ptr<WindowState> WindowState::create(WindowStateContext context) {
    // The services a window owns are main-thread objects: the last reference dropped on
    // another thread hands the teardown to the main thread.
    std::shared_ptr<WindowState> state(new WindowState(std::move(context)), [](WindowState* state) {
        if (platform::isMainThread()) {
            delete state;
        } else {
            // The delete runs later, but the last strong reference is already gone, so weak
            // references to the window no longer lock in the meantime.
            platform::dispatchToMain([state] { delete state; });
        }
    });
    // Set here and not in the constructor, since a weak reference needs the finished shared_ptr.
    // It must precede the first build of the sidebar controller, which copies the hook. A strong
    // capture would form a cycle through sidebar_ and keep the window alive for good.
    std::weak_ptr<WindowState> weak = state;
    state->sidebar_->afterFileSystemChange = [weak] {
        if (auto self = weak.lock()) self->services().refreshSeparateGitService();
    };
    return state;
}

// Members are initialised in the order the class declares them, whatever this list says: find_
// must come before html_, and compare_, fileOperationsBridge_ and sidebar_ before services_,
// because the later ones are given the earlier ones.
WindowState::WindowState(WindowStateContext context)
    : context_(std::move(context)), compare_(std::make_unique<WindowCompareState>(*this, *this, context_.appearance)),
      find_(std::make_unique<WindowFindState>()),
      html_(std::make_unique<WindowHTMLState>(*this, *find_, defaults(), context_.notificationCenter)),
      naming_(std::make_unique<WindowNamingSession>(*this)),
      fileOperationsBridge_(std::make_unique<WindowFileOperationsBridge>(*this)),
      sidebar_(std::make_unique<WindowSidebar>(context_)),
      services_(std::make_unique<WindowServices>(
          WindowServices::Window{context_, *this, *sidebar_, *compare_, fileOperationsBridge_.get()})) {
    // Made in the body because documentPort_ is declared ahead of services_, which it refers to.
    documentPort_ = std::make_unique<WindowDocumentPort>(
        WindowDocumentPort::Window{*this, *find_, *services_, chrome, windowController});
}

// The parts go in the reverse order of their making; each cuts its own services' ties back.
WindowState::~WindowState() = default;

// Also called while the constructor makes html_, so context_ has to stay declared before the
// parts.
platform::Defaults& WindowState::defaults() const {
    return context_.defaults ? *context_.defaults : platform::Defaults::standard();
}

model::FileItem fileItemForURL(const FileURL& url) {
    return model::FileItem::forFile(url.standardized());
}

// --- The current file ---

void WindowState::setFile(std::optional<model::FileItem> file) {
    std::optional<model::FileItem> oldValue = file_.peek();
    // Compared before the move below empties `file`.
    const bool changed = oldValue != file; // FileItem equality: id and URL
    file_.setQuietly(std::move(file));
    // Runs before the notification, so observers of the new file already find the mode and the
    // parts reset for it.
    fileDidChange(oldValue);
    if (changed) file_.point().didChange();
}

void WindowState::modifyFile(const std::function<void(std::optional<model::FileItem>&)>& change) {
    std::optional<model::FileItem> oldValue = file_.peek();
    // The change works on a copy: the stored item stays as it was until `change` returns, and the
    // old value remains for comparing ids.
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
    // Only the id counts here. An item that keeps its id but gets another URL keeps its editor
    // mode, HTML and compare state; going from no file to a file, or back, counts as a change.
    if (oldID == newID) return;
    resetEditorModeForFile();
    html_->resetForFile();
    compare_->fileDidChange();
}

void WindowState::resetEditorModeForFile() {
    const auto& file = file_.peek();
    editor::EditorModeState state;
    state.softWrap = false;
    // The order of the tests matters: the URL is dereferenced only for a file that is present and
    // not untitled. No file at all gives Markdown mode, as an untitled one does.
    const bool markdown = !file || file->isUntitled() || isMarkdownURL(*file->url());
    state.mode = markdown ? editor::EditorRenderMode::markdown : editor::EditorRenderMode::code;
    editorModeState_.setIfChanged(state);
}

// --- Plain fields ---

std::optional<std::string> WindowState::takePendingAnchor(const FileURL& shownURL) {
    // An anchor for another file is left in place for when that file is shown. Only `shownURL` is
    // standardised here, so whoever sets pendingAnchor must store a standardised URL.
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
    // Building needs shared_from_this(), through documentWindowPort(), so this cannot be called
    // from the constructor or the destructor. The controller is stored first because the hooks are
    // installed on the member.
    if (!documentController_) {
        documentController_ = documents::DocumentController::create(
            documentWindowPort(), context_.documentControllerServices, context_.idleAutosaveDelay);
        installDocumentControllerHooks();
    }
    return documentController_;
}

void WindowState::adoptDocumentController(std::shared_ptr<documents::DocumentController> controller) {
    // Null drops the current controller, and the next documentController() call then builds a new
    // one.
    documentController_ = std::move(controller);
    if (documentController_) installDocumentControllerHooks();
}

void WindowState::installDocumentControllerHooks() {
    {
        std::weak_ptr<WindowState> weak = weak_from_this();
        documentController_->moveFileToTrash = [weak](platform::FileURL url)
            -> platform::Task<platform::Result<platform::FileURL, platform::FileSystemError>> {
            using Outcome = platform::Result<platform::FileURL, platform::FileSystemError>;
            // `self` lives in the coroutine's frame, so a window still there at this point is kept
            // until the move has finished. If it is already gone, the caller gets ECANCELED and no
            // file is moved.
            auto self = weak.lock();
            if (!self)
                co_return Outcome(
                    platform::failure(platform::FileSystemError{ECANCELED, "move to the Trash", url.path()}));
            auto service = self->services().fileOperationService();
            auto work = service->moveToTrash(std::move(url));
            co_return co_await std::move(work);
        };
    }
}

// --- Derived queries ---

std::optional<editor::EditorRenderMode> WindowState::currentEditorRenderMode() const {
    const auto& current = file();
    if (!current || current->openability() != model::FileOpenability::textEditor || html_->isHTMLPreviewActive())
        return std::nullopt;
    return editorModeState().mode;
}

bool WindowState::showsMarkdownDocument() const {
    const auto& current = file();
    if (!current || current->openability() != model::FileOpenability::textEditor || html_->isHTMLPreviewActive())
        return false;
    // Judged by the file, not by editorModeState(). The URL is tested before it is dereferenced,
    // and a file without one counts as Markdown.
    return current->isUntitled() || !current->url() || isMarkdownURL(*current->url());
}

bool WindowState::isEmptyUntitled() {
    const auto& current = file();
    if (!current) return true;
    if (!current->isUntitled()) return false;
    // Reads the member rather than calling documentController(), so asking does not build one;
    // without a controller or a document there is no text to lose.
    if (!documentController_) return true;
    const auto& document = documentController_->currentDocument();
    return !document || document->contentBuffer().empty();
}

// --- Operations ---

void WindowState::seedInitialFile(const std::optional<FileURL>& documentURL) {
    // A window that already has a file is left alone, so a repeated call changes nothing.
    if (file_.peek()) return;
    if (documentURL) {
        setFile(state::fileItemForURL(*documentURL));
        return;
    }
    // Set before the file, so observers told of the new untitled item already see it as editable.
    setForceEditable(true);
    setFile(model::FileItem::untitled());
}

} // namespace penvarro::state
