/*
 * Builds a window's toolbar row and keeps it in step with the file, the settings and the
 * application. The model holds which items are present, the view draws them, and both exist only
 * after build(). Clicks come back from the view through callbacks to performToolbarItem, which
 * acts and then asks the window for a refresh. Two observers, one for the available update and one
 * for the HTML display mode, bring in changes from outside until stopObservation ends them.
 */
#include "windows/WindowToolbar.h"
#include "state/WindowHTMLState.h"
#include "state/WindowServices.h"

#include <gtkmm.h>

#include "model/FileOpenability.h"
#include "model/HTMLDisplayMode.h"
#include "model/UpdaterPresenter.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "state/WindowState.h"
#include "windows/ChromeAutoHide.h"
#include "windows/CommandTable.h"
#include "windows/ToolbarCustomizationDialog.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarModel.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowHistoryNavigation.h"

namespace penvarro::windows {

namespace {

const platform::Logger& windowToolbarLog() {
    static const platform::Logger log{"com.penvarro.app", "Toolbar"};
    return log;
}

} // namespace

WindowToolbar::WindowToolbar(WindowToolbarSite& site) : site_(site) {}

WindowToolbar::~WindowToolbar() {
    // The row leaves the header bar before it goes.
    const auto& page = site_.page();
    // The page may show other header content by now, and the comparison leaves that in place.
    if (view_ && page && page->headerContent() == &view_->widget()) page->setHeaderContent(nullptr, nullptr);
}

void WindowToolbar::build() {
    // The model comes first because the view is built on a reference to it. It is shared because
    // the customization dialog is given it too.
    model_ = std::make_shared<ToolbarModel>(&site_.defaults());
    // The view's callbacks keep the window for the call: an action may close it.
    std::weak_ptr<const void> alive = site_.lifetime();
    ToolbarView::Callbacks callbacks;
    callbacks.activate = [alive, this](std::string_view identifier) {
        if (auto keep = alive.lock()) performToolbarItem(identifier);
    };
    callbacks.historyEntries = [alive, this](HistoryDirection direction) {
        auto keep = alive.lock();
        return keep ? site_.navigation().makeHistoryMenu(direction) : std::vector<HistoryMenuEntry>{};
    };
    callbacks.chooseHistoryEntry = [alive, this](const platform::FileURL& url) {
        if (auto keep = alive.lock()) site_.navigation().handleHistoryMenuSelection(url);
    };
    callbacks.customize = [alive, this] {
        if (auto keep = alive.lock()) customizeToolbar();
    };
    view_ = std::make_unique<ToolbarView>(*model_, std::move(callbacks));
    site_.page()->setHeaderContent(&view_->widget(), &view_->titleSlot());
}

// Needs build() to have run and the window's content to exist, since neither is checked. The
// run-time items are synced before the loop, so an item added by this call is validated in the
// same pass.
void WindowToolbar::validate(bool chromeHidden) {
    auto& content = *site_.content();
    // While the reading chrome is hidden the items stay as they are (hidden again by the
    // caller); the refresh that follows each reveal brings them up to date.
    if (!chromeHidden) {
        syncHTMLDisplayModeItems();
        syncPDFDarkModeItem(isPDFInDarkAppearance());
        syncDiffItemVisibility();
    }
    // A collapsed sidebar counts as width 0, whatever position the split view reports.
    view_->setSidebarWidth(content.isSidebarCollapsed() ? 0 : content.splitView().get_position());
    // Taken once, so that all items are judged against the same state.
    const auto state = content.validationState();
    for (const auto& item : model_->items()) {
        bool isGroup = toolbarItemSpec(item.identifier).kind == ToolbarItemKind::group;
        view_->applyValidation(item.identifier, validateToolbarItem(item.identifier, isGroup, state));
    }
}

void WindowToolbar::syncHTMLDisplayModeItems() {
    const auto& file = site_.windowState()->file();
    model_->syncHTMLDisplayModeItems(file && file->isHTML());
}

void WindowToolbar::syncPDFDarkModeItem(bool show) {
    model_->syncPDFDarkModeItem(show);
}

void WindowToolbar::syncDiffItemVisibility() {
    model_->syncDiffItemVisibility(site_.windowState()->services().hasGitStateForCurrentFile());
}

void WindowToolbar::syncUpdateIndicatorItem() {
    // There is no row to change before build().
    if (!model_) return;
    // Noted before the sync so that the log line appears only when the indicator arrives. With the
    // item already in the row, a later call logs nothing.
    const bool shown = model_->contains(toolbar::updateIndicator);
    const auto& version = site_.updaterPresenter().availableVersion();
    model_->syncUpdateIndicatorItem(version.has_value());
    if (!shown && version && model_->contains(toolbar::updateIndicator))
        windowToolbarLog().info("[Toolbar] Update indicator shown for version {}", platform::pub(*version));
    // An indicator placed while the reading chrome is hidden hides with the rest.
    if (auto* chrome = site_.readingChrome(); chrome && chrome->state().isHidden) chrome->reapplyHiddenToolbar();
}

bool WindowToolbar::isPDFInDarkAppearance() const {
    const auto& file = site_.windowState()->file();
    auto* content = site_.content();
    // The content is tested last but before its state is read. Without a file, with a file of
    // another kind or without content the answer is false.
    if (!file || file->openability() != model::FileOpenability::pdfViewer || !content) return false;
    return isDarkAppearance(content->validationState());
}

void WindowToolbar::startUpdateIndicatorObservation() {
    std::weak_ptr<const void> alive = site_.lifetime();
    // A second start silences the earlier loop, so two never answer the same change.
    if (updaterPresenterLoop_) updaterPresenterLoop_->setIsActive(false);
    updaterPresenterLoop_ = platform::ObservationLoop::make(
        [alive, this] {
            // The value is dropped on purpose: reading it is what ties the loop to the version.
            if (auto keep = alive.lock()) (void)site_.updaterPresenter().availableVersion();
        },
        [alive, this] {
            if (auto keep = alive.lock()) syncUpdateIndicatorItem();
        });
    // Shows a version that was already available, without waiting for the next change.
    syncUpdateIndicatorItem();
}

void WindowToolbar::observeHTMLDisplayModeChanges() {
    std::weak_ptr<const void> alive = site_.lifetime();
    auto* site = &site_;
    htmlDisplayModeObserver_ = site_.notificationCenter().addObserver(
        model::HTMLDisplayModeDefault::didChangeNotification,
        [alive, site](const platform::Notification& notification) {
            auto mode = model::HTMLDisplayModeDefault::modeFromNotification(notification);
            if (!mode) return;
            // The task takes its own hold on the window, so a window that has gone by the time it
            // runs is left alone. The mode is copied in because the notification may not outlast
            // the handler.
            platform::detach([alive, site, mode = *mode]() -> platform::Task<void> {
                auto keep = alive.lock();
                if (!keep) co_return;
                const auto& state = site->windowState();
                const auto& file = state->file();
                // A window showing no file, or one that is not HTML, ignores the change.
                if (!file || !file->isHTML()) co_return;
                if (mode == model::HTMLDisplayMode::code) {
                    state->html().setHTMLDisplayMode(mode, false);
                } else {
                    state->html().switchHTMLDisplayMode(mode, false);
                }
                site->refreshToolbar();
                co_return;
            });
        });
}

// Can be called again or without a start, as both members may already be empty.
void WindowToolbar::stopObservation() {
    htmlDisplayModeObserver_.reset();
    if (updaterPresenterLoop_) {
        // Switched off before the release, so the loop is inactive even if something else still
        // holds it.
        updaterPresenterLoop_->setIsActive(false);
        updaterPresenterLoop_.reset();
    }
}

void WindowToolbar::performToolbarItem(std::string_view identifier) {
    if (identifier == toolbar::toggleSidebar) {
        site_.content()->toggleSidebar();
    } else if (identifier == toolbar::navigateBack) {
        site_.navigation().goBackInHistory();
    } else if (identifier == toolbar::navigateForward) {
        site_.navigation().goForwardInHistory();
    } else if (identifier == toolbar::updateIndicator) {
        performInstallUpdate();
    } else {
        // Items without a branch of their own run the application action named in the catalog. An
        // item that needs this window's content or history must get its branch above.
        site_.activateApplicationAction(std::string(toolbarItemSpec(identifier).action));
    }
    // Runs after each kind of click. The action may have closed the window, and for clicks from
    // the view the callback's hold keeps the site valid here.
    site_.refreshToolbar();
}

void WindowToolbar::performInstallUpdate() {
    // The same check as the menu's "Check for Updates…", unless the window was given its own.
    if (const auto& check = site_.checkForUpdates()) {
        check();
    } else {
        site_.activateApplicationAction(std::string(CommandTable::of(CommandID::checkForUpdates).name));
    }
}

void WindowToolbar::customizeToolbar() {
    auto* g = site_.group();
    // A window without a top-level passes null, so the dialog opens without a parent.
    ToolbarCustomizationDialog::present(g ? &g->window() : nullptr, model_);
}

} // namespace penvarro::windows
