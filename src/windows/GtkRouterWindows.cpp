/*
 * Carries out the router's requests on documents, top-levels and tabs, and answers its questions
 * about them. A file passes through whyUnopenable, which asks the disk in the background, then
 * openDocument, which makes the document without reading it, then makeWindowControllers and
 * showWindows. Requests travel back through the openRequest callback stored in context_, so
 * routeWindowOpens has to run before the windows that need it are made. Most methods taking a
 * controller narrow it with window() and do nothing, or return a neutral value, when it is null or
 * of another kind.
 */
#include "windows/GtkRouterWindows.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <unistd.h>
#include <sys/stat.h>

#include <gtkmm.h>

#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/WindowNamingSession.h"
#include "state/WindowState.h"

namespace penvarro::windows {

using platform::FileURL;

namespace {

// Gives the plain lambda in routeWindowOpens a task with no work in it to return once the router
// is gone.
platform::Task<void> nothingToOpen() {
    co_return;
}

} // namespace

// The document list is kept as a bare pointer and is not owned, so a list passed in must outlive
// this object.
GtkRouterWindows::GtkRouterWindows(DocumentWindowContext context, platform::DocumentRegistry* documents)
    : context_(std::move(context)), documents_(documents ? documents : &platform::DocumentRegistry::shared()) {}

// The callbacks share ownership of the cell that router_ points to. Writing null into the cell
// reaches all of them, while dropping router_ alone would leave them with the old address.
GtkRouterWindows::~GtkRouterWindows() {
    // Windows may outlive the router: what they ask for later opens nothing.
    *router_ = nullptr;
}

// Callbacks handed out earlier read the same cell, so a second call also redirects those windows
// to the new router. The router itself is not owned.
void GtkRouterWindows::routeWindowOpens(WindowRouter& router) {
    *router_ = &router;
    // Not a coroutine: the request joins the router's queue when it is made.
    context_.openRequest = [route = router_](model::OpenRequest request) -> platform::Task<void> {
        if (auto* router = *route) return router->open(std::move(request));
        return nothingToOpen();
    };
}

platform::gtk::TabGroupManager& GtkRouterWindows::groups() const {
    return context_.groups ? *context_.groups : platform::gtk::TabGroupManager::shared();
}

// Null comes back both for a null controller and for one that is not a PenvarroWindowController,
// so one check in the caller covers both.
std::shared_ptr<PenvarroWindowController> GtkRouterWindows::window(const Controller& controller) {
    return std::dynamic_pointer_cast<PenvarroWindowController>(controller);
}

// --- Environment ---

std::optional<RouterWindowEnvironment::Window> GtkRouterWindows::mainWindow() const {
    // Another kind of top-level (settings, licences) that is active is the main window.
    for (auto* toplevel : Gtk::Window::list_toplevels()) {
        // Top-levels that hold a tab group are skipped here, since the key page below answers for
        // them.
        if (toplevel->is_active() && toplevel->get_visible() && !platform::gtk::TabGroup::fromWindow(*toplevel)) {
            return Window{nullptr, true};
        }
    }
    // A key page without a PenvarroWindowController still counts as a main window with a null
    // controller. Only nullopt means there is no main window at all.
    if (auto page = groups().keyPage()) {
        if (auto controller = PenvarroWindowController::ofPage(*page)) {
            return Window{controller, true};
        }
        return Window{nullptr, true};
    }
    return std::nullopt;
}

// Each group gives at most one entry, that of its selected page. Two groups with three tabs and
// one tab give two entries, and a group with no selected page gives none.
std::vector<RouterWindowEnvironment::Window> GtkRouterWindows::orderedWindows() const {
    std::vector<Window> out;
    for (auto* group : groups().orderedGroups()) {
        const bool visible = group->window().get_visible();
        if (auto page = group->selectedPage()) {
            out.push_back({PenvarroWindowController::ofPage(*page), visible});
        }
    }
    return out;
}

// --- Documents ---

std::optional<std::string> GtkRouterWindows::lookAtFile(const FileURL& url) {
    // system_error joins the sentence with the system's text for the code, so ENOENT reads like
    // "The file could not be opened: No such file or directory".
    const auto why = [](int error) {
        return std::string(std::system_error(error, std::generic_category(), "The file could not be opened").what());
    };
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target and a dangling one fails
    // here.
    if (::stat(url.path().c_str(), &info) != 0) return why(errno);
    // A directory passes stat and can pass the read check too, so it has to be turned away
    // explicitly.
    if (S_ISDIR(info.st_mode)) return why(EISDIR);
    if (::access(url.path().c_str(), R_OK) != 0) return why(errno);
    return std::nullopt;
}

platform::Task<std::optional<std::string>> GtkRouterWindows::whyUnopenable(FileURL url) {
    // The document is made without reading (its window's document controller reads it), so a
    // file that cannot be read at all fails before, as opening it would; the disk may be slow.
    auto look = [look = fileLook ? fileLook : FileLook(lookAtFile), url] { return look(url); };
    // The job holds its own copies of the look and the URL, so the background thread reads no
    // member of this object. An emptied fileLook falls back to lookAtFile.
    co_return co_await platform::runInBackground(std::move(look));
}

// Callers get a document or an exception, never a null pointer.
RouterWindowPort::DocumentPtr GtkRouterWindows::openDocument(const FileURL& url) {
    const auto services = context_.documentServices.document;
    auto result = documents_->openDocument(url,
                                           [services](const FileURL& fileURL) -> std::shared_ptr<platform::Document> {
                                               auto document = documents::PenvarroDocument::create(services);
                                               // The type is worked out from the URL alone; the
                                               // factory does not load the contents.
                                               document->setFileURL(fileURL);
                                               document->setFileType(documents::documentTypeIdentifier(fileURL));
                                               return document;
                                           });
    if (!result.document) {
        throw std::runtime_error("The document could not be made");
    }
    return result.document;
}

// With no URL to derive a type from, plain text is set outright. The document does not come
// through openDocument, so it must be added to the list by hand or the list would not know it.
RouterWindowPort::DocumentPtr GtkRouterWindows::makeUntitledDocument() {
    auto document = documents::PenvarroDocument::create(context_.documentServices.document);
    document->setFileType("text/plain");
    documents_->addDocument(document);
    return document;
}

RouterWindowPort::DocumentPtr GtkRouterWindows::documentForURL(const FileURL& url) const {
    return documents_->documentForURL(url);
}

// Controllers of other kinds are left out, so the result can be empty although the document has
// window controllers.
std::vector<RouterWindowPort::Controller> GtkRouterWindows::windowControllers(
    const platform::Document& document) const {
    std::vector<Controller> out;
    for (const auto& wc : document.windowControllers()) {
        if (auto controller = std::dynamic_pointer_cast<PenvarroWindowController>(wc)) {
            out.push_back(controller);
        }
    }
    return out;
}

void GtkRouterWindows::makeWindowControllers(const DocumentPtr& document) {
    auto penvarroDocument = std::dynamic_pointer_cast<documents::PenvarroDocument>(document);
    if (!penvarroDocument) {
        return;
    }
    PenvarroWindowController::makeWindowControllers(penvarroDocument, context_);
}

void GtkRouterWindows::showWindows(const DocumentPtr& document) {
    if (auto penvarroDocument = std::dynamic_pointer_cast<documents::PenvarroDocument>(document)) {
        PenvarroWindowController::showWindows(*penvarroDocument);
    }
}

RouterWindowPort::Controller GtkRouterWindows::makePlaceholder(const model::SidebarSnapshot& snapshot) {
    return PenvarroWindowController::initPlaceholder(snapshot, context_);
}

// The override is static and shared by all windows. It stays in force until a call with false
// clears it, so each call with true needs a matching one.
void GtkRouterWindows::setStandaloneOverride(bool manual) {
    if (manual) {
        PenvarroWindow::userTabbingPreferenceOverride = TabbingPreference::manual;
    } else {
        PenvarroWindow::userTabbingPreferenceOverride.reset();
    }
}

// --- Windows and tabs ---

bool GtkRouterWindows::hasWindow(const Controller& controller) const {
    // A controller that exists but has no page yet does not count as having a window.
    auto w = window(controller);
    return w && w->page();
}

void GtkRouterWindows::joinTab(const Controller& after, const Controller& page) {
    auto anchor = window(after);
    auto tab = window(page);
    if (!anchor || !tab) {
        return;
    }
    // A window made but not shown yet gets its own top-level when the first tab joins it.
    if (!anchor->group()) {
        anchor->showInNewGroup();
    }
    tab->joinAsTab(*anchor);
}

void GtkRouterWindows::present(const Controller& controller) {
    if (auto w = window(controller)) {
        w->present();
    }
}

// A page in a group closes through a detached task, so this returns without reporting when, or
// whether, the close has finished.
void GtkRouterWindows::closeWindow(const Controller& controller) {
    auto w = window(controller);
    if (!w) {
        return;
    }
    if (auto* group = w->group()) {
        platform::detach(group->closePage(w->page()));
    } else {
        // Never shown: only its close steps (unregistering) are left.
        w->pageDelegate().tabPageWillClose();
    }
}

// Without a usable controller the caller still gets a valid snapshot, the root one.
model::SidebarSnapshot GtkRouterWindows::captureSidebarSnapshot(const Controller& controller) const {
    auto w = window(controller);
    return w ? w->captureSidebarSnapshot() : model::SidebarSnapshot::root();
}

void GtkRouterWindows::applySidebarStateSnapshot(const Controller& controller,
                                                 const model::SidebarStateSnapshot& snapshot) {
    if (auto w = window(controller)) {
        w->applySidebarStateSnapshot(snapshot);
    }
}

// This only ever brings the chrome back. An anchor that is eligible for auto-hide keeps its
// present state.
void GtkRouterWindows::refreshAnchorChrome(const Controller& anchor) {
    if (auto w = window(anchor); w && !w->isNativeChromeAutoHideEligible())
        w->setNativeChromeHidden(false, false, true);
}

// --- The window's document controller ---

platform::Task<bool> GtkRouterWindows::openFile(const Controller& controller, const FileURL& url) {
    // The local shared pointer keeps the window controller alive while the coroutine waits for the
    // file. A missing window or document controller gives false, the same answer as a failed open.
    auto w = window(controller);
    auto documentController = w ? w->documentController() : nullptr;
    if (!documentController) {
        co_return false;
    }
    auto opening = documentController->openFile(url);
    co_return co_await std::move(opening);
}

platform::Task<void> GtkRouterWindows::createUntitledDocument(const Controller& controller) {
    auto w = window(controller);
    auto documentController = w ? w->documentController() : nullptr;
    if (!documentController) {
        co_return;
    }
    // The result is dropped, so the caller learns only that the attempt has ended.
    auto creating = documentController->createUntitledDocument();
    (void)co_await std::move(creating);
}

// The window state is reached through the controller's own interface, so no narrowing with
// window() is needed. A null controller or state makes this a no-op.
void GtkRouterWindows::beginNewDocumentNamingSession(const Controller& controller, const FileURL& url) {
    if (auto state = controller ? controller->windowState() : nullptr) {
        state->naming().beginNewDocumentNamingSession(url);
    }
}

void GtkRouterWindows::setForceEditable(const Controller& controller, bool editable) {
    if (auto state = controller ? controller->windowState() : nullptr) {
        state->setForceEditable(editable);
    }
}

} // namespace penvarro::windows
