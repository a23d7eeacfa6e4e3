/*
 * Keeps the open windows in one observable map and answers questions about them by walking it.
 * Lookups compare standardized URLs, while relocations and the removal of untouched documents go
 * out to the windows' own services. Those two walk a copy of the map, whose strong references keep
 * each controller alive until the walk ends.
 */
#include "state/WindowRegistry.h"

#include "documents/DocumentController.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace penvarro::state {

namespace {

const platform::Logger& windowRegistryLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowRegistry"};
    return log;
}

// The name a registration logs: "untitled" for a window without a file, "Untitled.md" for an
// unsaved document, otherwise the file's name.
std::string loggedFileName(const WindowStateOwner& controller) {
    const auto& state = controller.windowState();
    const auto& file = state ? state->file() : std::nullopt;
    if (!file) return "untitled";
    if (file->isUntitled()) return "Untitled.md";
    return file->url()->lastPathComponent();
}

} // namespace

void WindowRegistry::registerController(const std::shared_ptr<WindowStateOwner>& controller) {
    if (!controller) return;
    controllers_.mutate([&](Controllers& controllers) {
        // The key is the address of the handle base, the same address unregisterController takes
        // from its reference; another base's address could differ and the erase would miss.
        // Registering a controller twice overwrites its entry, so the total stays the same.
        controllers[static_cast<const model::WindowControllerHandle*>(controller.get())] = controller;
    });
    windowRegistryLog().notice("[Registry] Registered {} (total: {})", platform::priv(loggedFileName(*controller)),
                               controllers_.peek().size());
}

void WindowRegistry::unregisterController(const model::WindowControllerHandle& controller) {
    // The map may hold the last reference to the controller, so `controller` must not be used
    // after the erase; the log line gives only the total.
    controllers_.mutate([&](Controllers& controllers) { controllers.erase(&controller); });
    windowRegistryLog().notice("[Registry] Unregistered (total: {})", controllers_.peek().size());
}

std::shared_ptr<WindowStateOwner> WindowRegistry::controllerShowingURL(const platform::FileURL& url) const {
    const platform::FileURL& target = url.standardized();
    for (const auto& [identity, controller] : controllers()) {
        const auto& state = controller->windowState();
        if (!state) continue;
        const auto& file = state->file();
        if (!file || !file->url()) continue;
        // When several windows show the same file, the first one the unordered map yields is
        // returned, so callers cannot count on which.
        if (file->url()->standardized() == target) return controller;
    }
    return nullptr;
}

void WindowRegistry::propagateFileRelocation(const platform::FileURL& from, const platform::FileURL& to) {
    const platform::FileURL& oldURL = from.standardized();
    const platform::FileURL& newURL = to.standardized();
    if (oldURL == newURL) return;
    // A copy: a window may close while it is told.
    const Controllers controllers = controllers_.peek();
    // A window that unregisters during the walk is still in the copy and is still told.
    for (const auto& [identity, controller] : controllers) {
        const auto& state = controller->windowState();
        if (!state) continue;
        state->services().fileOperationService()->updateNewFileUndoTokens(oldURL, newURL);
        state->sidebar().sidebarController()->handleFileMoved(oldURL, newURL);
        state->documentController()->updateDocumentURL(oldURL, newURL);
    }
}

bool WindowRegistry::removeUntouchedNewDocument(const platform::FileURL& url) const {
    // The closing window must have unregistered or dropped the file before this call, or it is
    // found here itself and the file stays.
    if (controllerShowingURL(url)) return false;
    // A copy: removing the file tells the sidebars, which may close nothing but are observed.
    const Controllers controllers = controllers_.peek();
    for (const auto& [identity, controller] : controllers) {
        const auto& state = controller->windowState();
        // Asking first keeps the search from building a file operation service, and with it a
        // sidebar controller, in windows that never needed one.
        if (!state || !state->services().hasBuiltFileOperationService()) continue;
        if (state->services().fileOperationService()->removeUntouchedNewDocument(url)) return true;
    }
    return false;
}

} // namespace penvarro::state
