// The end of a test of document windows: its windows go before the application state they read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "documents/DocumentController.h"
#include "state/WindowRegistry.h"
#include "state/WindowState.h"

namespace penvarro::test {

// Adds the window's state, its document controller and that controller's read to `watched`.
inline void watch(std::vector<std::weak_ptr<const void>>& watched, const state::WindowStateOwner& window) {
    const auto& state = window.windowState();
    if (!state) return;
    watched.push_back(state);
    if (!state->hasBuiltDocumentController()) return;
    const auto& documents = state->documentController();
    watched.push_back(documents);
    watched.push_back(documents->reading());
}

// Lets go of every window the registry holds (open ones among them: a test leaves its windows
// open) and of the alerts the scripted presenter recorded (each holds the window it was shown on,
// and the windows hold the presenter), dismisses the alerts still open (what awaits one holds its
// window), then waits until those windows, their states and document sides, and `made`, are gone.
// A window left alive keeps its editor host working, and the host's work still scheduled would
// run in a later test against the application state this test frees; once the window is gone,
// its host is dismantled and that work does nothing. A page call still on its way holds the
// window's state until it is answered, and a file's read its document side until the read ends.
inline void letTheWindowsGo(state::WindowRegistry& registry, documents::ScriptedAlertPresenter& alerts,
                            std::vector<std::weak_ptr<const void>> made) {
    using namespace std::chrono_literals;
    alerts.forgetAlerts();
    std::vector<const model::WindowControllerHandle*> registered;
    for (const auto& [handle, controller] : registry.controllers()) {
        watch(made, *controller);
        made.push_back(controller);
        registered.push_back(handle);
    }
    for (const auto* handle : registered) registry.unregisterController(*handle);
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            while (alerts.answer(documents::alertDismissed)) {}
            alerts.forgetAlerts();
            return std::all_of(made.begin(), made.end(), [](const auto& weak) { return weak.expired(); });
        },
        30s))
        << "a window outlived its test";
}

} // namespace penvarro::test
