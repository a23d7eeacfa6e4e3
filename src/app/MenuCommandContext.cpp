/*
 * Resolves what the menu commands act on from the ports given at construction, with a fallback for
 * ports left unset.
 */
#include "app/MenuCommandContext.h"

#include "model/AppearanceSettings.h"
#include "state/AppState.h"
#include "state/WindowRegistryQuerying.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

model::AppearanceSettings& MenuCommandContext::appearance() const {
    // An explicit record wins over the application state's; the shared one serves when both are
    // null.
    if (ports_.appearance) return *ports_.appearance;
    if (ports_.appState) return ports_.appState->appearance();
    return model::AppearanceSettings::shared();
}

MenuCommandContext::Window MenuCommandContext::currentWindow() const {
    return ports_.activeDocumentWindow ? ports_.activeDocumentWindow() : nullptr;
}

std::vector<MenuCommandContext::Window> MenuCommandContext::allWindows() const {
    std::vector<Window> windows;
    if (!ports_.registry) return windows;
    // Entries whose controller is null are left out, so callers may dereference the results.
    for (const auto& [handle, controller] : ports_.registry->controllers()) {
        if (controller) windows.push_back(controller);
    }
    return windows;
}

} // namespace penvarro::app
