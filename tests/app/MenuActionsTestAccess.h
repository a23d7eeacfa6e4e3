#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/MenuActions.h"

namespace penvarro::app {

// The handlers' inner steps, for the tests that drive them directly.
struct MenuActionsTestAccess {
    static void toggleFindMode(EditMenuActions& edit, editing::FindMode requested) { edit.toggleFindMode(requested); }
    static platform::Task<void> runPDFExport(FileMenuActions& file, std::shared_ptr<MenuEditorTarget> editor,
                                             platform::FileURL destination, MenuActions::Window window = nullptr) {
        return file.runPDFExport(std::move(editor), std::move(destination), std::move(window));
    }
    // The update check "Check for Updates…" and the toolbar's update indicator start.
    static void setUpdateCheck(ApplicationMenuActions& application, std::function<void()> check) {
        application.ports_.checkForUpdates = std::move(check);
    }
};

} // namespace penvarro::app
