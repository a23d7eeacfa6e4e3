#pragma once

#include <memory>
#include <string_view>

#include "platform/NotificationCenter.h"

namespace Gtk {
class Widget;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::windows {

class PenvarroWindowController;
class ToolbarModel;
class ToolbarView;

// The toolbar of one document window: its row of items (kept in the window's defaults), the
// items that come and go with the file and the application (HTML display mode, PDF dark mode,
// diff, update indicator), their validation and what a click on one does. Part of a
// PenvarroWindowController; main thread.
class WindowToolbar {
public:
    explicit WindowToolbar(PenvarroWindowController& window);
    ~WindowToolbar();
    WindowToolbar(const WindowToolbar&) = delete;
    WindowToolbar& operator=(const WindowToolbar&) = delete;

    // Makes the row and gives it to the window's page for the header bar.
    void build();
    bool isBuilt() const { return view_ != nullptr; }

    // The toolbar: its items by identifier, hiding in place (see ToolbarView).
    ToolbarView& view() const { return *view_; }
    ToolbarModel& model() const { return *model_; }

    // Brings the run-time items (unless the reading chrome hides them), the tracking separator
    // and every item's enabled state up to date.
    void validate(bool chromeHidden);

    // --- Run-time items ---
    void syncHTMLDisplayModeItems();
    void syncPDFDarkModeItem(bool show);
    void syncDiffItemVisibility();
    void syncUpdateIndicatorItem();
    bool isPDFInDarkAppearance() const;

    // --- Observation (started at set-up, stopped when the window closes) ---
    void startUpdateIndicatorObservation();
    void observeHTMLDisplayModeChanges();
    void stopObservation();

    // --- Commands ---
    // The toolbar item `identifier` was clicked.
    void performToolbarItem(std::string_view identifier);
    // The update indicator: starts a user-initiated update check.
    void performInstallUpdate();
    // Opens the toolbar customization dialog.
    void customizeToolbar();

private:
    PenvarroWindowController& window_;
    std::shared_ptr<ToolbarModel> model_;
    std::unique_ptr<ToolbarView> view_;
    std::shared_ptr<platform::ObservationLoop> updaterPresenterLoop_;
    platform::NotificationObserver htmlDisplayModeObserver_;
};

} // namespace penvarro::windows
