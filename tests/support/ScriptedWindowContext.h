// A window context for document windows that no user watches: the alerts, the save panel and
// the version history answer from a script and show nothing, and the idle autosave waits an
// hour, so only what the caller does changes a document. For tests and benchmarks that open
// real windows.
#pragma once

#include <chrono>
#include <memory>

#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "windows/PenvarroWindowController.h"

namespace penvarro::windows {

inline DocumentWindowContext scriptedWindowContext(
    state::AppState& appState, state::WindowRegistry& registry, platform::gtk::TabGroupManager& groups,
    platform::Defaults& defaults,
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>(),
    std::shared_ptr<documents::ScriptedSaveDialogPresenter> saveDialog =
        std::make_shared<documents::ScriptedSaveDialogPresenter>()) {
    DocumentWindowContext c;
    c.appState = &appState;
    c.registry = &registry;
    c.groups = &groups;
    c.defaults = &defaults;
    c.documentServices.document.alerts = std::move(alerts);
    c.documentServices.document.versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
    c.documentServices.saveDialog = std::move(saveDialog);
    c.idleAutosaveDelay = std::chrono::hours(1);
    return c;
}

} // namespace penvarro::windows
