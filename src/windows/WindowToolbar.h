#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/NotificationCenter.h"

namespace penvarro::model {
class UpdaterPresenter;
}

namespace penvarro::platform {
class Defaults;
class ObservationLoop;
} // namespace penvarro::platform

namespace penvarro::platform::gtk {
class TabGroup;
class TabPage;
} // namespace penvarro::platform::gtk

namespace penvarro::state {
class WindowState;
}

namespace penvarro::windows {

class NativeChromeAutoHide;
class ToolbarModel;
class ToolbarView;
class WindowContentViewController;
class WindowHistoryNavigation;

// What the toolbar needs of its window.
class WindowToolbarSite {
public:
    virtual ~WindowToolbarSite() = default;
    // The window's life: a callback that comes later holds it weakly and keeps the window for the call.
    virtual std::weak_ptr<const void> lifetime() const = 0;
    // The page whose header bar shows the row.
    virtual const std::shared_ptr<platform::gtk::TabPage>& page() const = 0;
    // The window's top-level, or null while it has none.
    virtual platform::gtk::TabGroup* group() const = 0;
    // Where the row of items is kept.
    virtual platform::Defaults& defaults() const = 0;
    virtual const std::shared_ptr<state::WindowState>& windowState() const = 0;
    // The window's content, or null while it is not built.
    virtual WindowContentViewController* content() const = 0;
    virtual WindowHistoryNavigation& navigation() = 0;
    // The reading chrome, or null before the set-up has made it.
    virtual NativeChromeAutoHide* readingChrome() const = 0;
    virtual model::UpdaterPresenter& updaterPresenter() const = 0;
    virtual platform::NotificationCenter& notificationCenter() const = 0;
    // The window's own update check, when it was given one.
    virtual const std::function<void()>& checkForUpdates() const = 0;
    virtual void activateApplicationAction(const std::string& name) = 0;
    // Re-derives the toolbar and its menus from the window's state.
    virtual void refreshToolbar() = 0;
};

// The toolbar of one document window: its row of items (kept in the window's defaults), the
// items that come and go with the file and the application (HTML display mode, PDF dark mode,
// diff, update indicator), their validation and what a click on one does. Part of a
// PenvarroWindowController; main thread.
class WindowToolbar {
public:
    // `site` outlives the toolbar.
    explicit WindowToolbar(WindowToolbarSite& site);
    ~WindowToolbar();
    WindowToolbar(const WindowToolbar&) = delete;
    WindowToolbar& operator=(const WindowToolbar&) = delete;

    // Makes the row and gives it to the window's page for the header bar (the owner attaches the
    // More menu to the row's button).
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
    WindowToolbarSite& site_;
    std::shared_ptr<ToolbarModel> model_;
    std::unique_ptr<ToolbarView> view_;
    std::shared_ptr<platform::ObservationLoop> updaterPresenterLoop_;
    platform::NotificationObserver htmlDisplayModeObserver_;
};

} // namespace penvarro::windows
