#include "windows/WindowToolbar.h"
#include "state/WindowHTMLState.h"
#include "state/WindowServices.h"

#include <gtkmm.h>

#include "model/FileOpenability.h"
#include "model/HTMLDisplayMode.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "windows/CommandTable.h"
#include "windows/PenvarroWindowController.h"
#include "windows/ToolbarCustomizationDialog.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarModel.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"

namespace penvarro::windows {

namespace {

const platform::Logger& windowToolbarLog() {
    static const platform::Logger log{"com.penvarro.app", "Toolbar"};
    return log;
}

} // namespace

WindowToolbar::WindowToolbar(PenvarroWindowController& window) : window_(window) {}

WindowToolbar::~WindowToolbar() {
    // The row leaves the header bar before it goes.
    if (view_ && window_.page() && window_.page()->headerContent() == &view_->widget())
        window_.page()->setHeaderContent(nullptr, nullptr);
}

void WindowToolbar::build() {
    model_ = std::make_shared<ToolbarModel>(&window_.defaults());
    std::weak_ptr<PenvarroWindowController> weak = window_.weak_from_this();
    ToolbarView::Callbacks callbacks;
    callbacks.activate = [weak](std::string_view identifier) {
        if (auto self = weak.lock()) self->toolbar().performToolbarItem(identifier);
    };
    callbacks.historyEntries = [weak](HistoryDirection direction) {
        auto self = weak.lock();
        return self ? self->navigation().makeHistoryMenu(direction) : std::vector<HistoryMenuEntry>{};
    };
    callbacks.chooseHistoryEntry = [weak](const platform::FileURL& url) {
        if (auto self = weak.lock()) self->navigation().handleHistoryMenuSelection(url);
    };
    callbacks.customize = [weak] {
        if (auto self = weak.lock()) self->toolbar().customizeToolbar();
    };
    view_ = std::make_unique<ToolbarView>(*model_, std::move(callbacks));
    if (auto* more = view_->moreMenuButton()) window_.moreMenu().attach(*more);
    window_.page()->setHeaderContent(&view_->widget(), &view_->titleSlot());
}

void WindowToolbar::validate(bool chromeHidden) {
    auto& content = window_.contentViewController();
    // While the reading chrome is hidden the items stay as they are (hidden again by the
    // caller); the refresh that follows each reveal brings them up to date.
    if (!chromeHidden) {
        syncHTMLDisplayModeItems();
        syncPDFDarkModeItem(isPDFInDarkAppearance());
        syncDiffItemVisibility();
    }
    view_->setSidebarWidth(content.isSidebarCollapsed() ? 0 : content.splitView().get_position());
    const auto state = content.validationState();
    for (const auto& item : model_->items()) {
        bool isGroup = toolbarItemSpec(item.identifier).kind == ToolbarItemKind::group;
        view_->applyValidation(item.identifier, validateToolbarItem(item.identifier, isGroup, state));
    }
}

void WindowToolbar::syncHTMLDisplayModeItems() {
    const auto& file = window_.windowState()->file();
    model_->syncHTMLDisplayModeItems(file && file->isHTML());
}

void WindowToolbar::syncPDFDarkModeItem(bool show) {
    model_->syncPDFDarkModeItem(show);
}

void WindowToolbar::syncDiffItemVisibility() {
    model_->syncDiffItemVisibility(window_.windowState()->services().hasGitStateForCurrentFile());
}

void WindowToolbar::syncUpdateIndicatorItem() {
    if (!model_) return;
    const bool shown = model_->contains(toolbar::updateIndicator);
    const auto& version = window_.appState().updaterPresenter().availableVersion();
    model_->syncUpdateIndicatorItem(version.has_value());
    if (!shown && version && model_->contains(toolbar::updateIndicator))
        windowToolbarLog().info("[Toolbar] Update indicator shown for version {}", platform::pub(*version));
    // An indicator placed while the reading chrome is hidden hides with the rest.
    if (auto* chrome = window_.nativeChrome_.get(); chrome && chrome->state().isHidden) chrome->reapplyHiddenToolbar();
}

bool WindowToolbar::isPDFInDarkAppearance() const {
    const auto& file = window_.windowState()->file();
    if (!file || file->openability() != model::FileOpenability::pdfViewer || !window_.contentViewController_)
        return false;
    return isDarkAppearance(window_.contentViewController_->validationState());
}

void WindowToolbar::startUpdateIndicatorObservation() {
    std::weak_ptr<PenvarroWindowController> weak = window_.weak_from_this();
    if (updaterPresenterLoop_) updaterPresenterLoop_->setIsActive(false);
    updaterPresenterLoop_ = platform::ObservationLoop::make(
        [weak] {
            if (auto self = weak.lock()) (void)self->appState().updaterPresenter().availableVersion();
        },
        [weak] {
            if (auto self = weak.lock()) self->toolbar().syncUpdateIndicatorItem();
        });
    syncUpdateIndicatorItem();
}

void WindowToolbar::observeHTMLDisplayModeChanges() {
    std::weak_ptr<PenvarroWindowController> weak = window_.weak_from_this();
    htmlDisplayModeObserver_ = window_.notificationCenter().addObserver(
        model::HTMLDisplayModeDefault::didChangeNotification, [weak](const platform::Notification& notification) {
            auto mode = model::HTMLDisplayModeDefault::modeFromNotification(notification);
            if (!mode) return;
            platform::detach([weak, mode = *mode]() -> platform::Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                const auto& state = self->windowState();
                const auto& file = state->file();
                if (!file || !file->isHTML()) co_return;
                if (mode == model::HTMLDisplayMode::code) {
                    state->html().setHTMLDisplayMode(mode, false);
                } else {
                    state->html().switchHTMLDisplayMode(mode, false);
                }
                self->refreshToolbar();
                co_return;
            });
        });
}

void WindowToolbar::stopObservation() {
    htmlDisplayModeObserver_.reset();
    if (updaterPresenterLoop_) {
        updaterPresenterLoop_->setIsActive(false);
        updaterPresenterLoop_.reset();
    }
}

void WindowToolbar::performToolbarItem(std::string_view identifier) {
    if (identifier == toolbar::toggleSidebar) {
        window_.contentViewController().toggleSidebar();
    } else if (identifier == toolbar::navigateBack) {
        window_.navigation().goBackInHistory();
    } else if (identifier == toolbar::navigateForward) {
        window_.navigation().goForwardInHistory();
    } else if (identifier == toolbar::updateIndicator) {
        performInstallUpdate();
    } else {
        window_.activateApplicationAction(std::string(toolbarItemSpec(identifier).action));
    }
    window_.refreshToolbar();
}

void WindowToolbar::performInstallUpdate() {
    // The same check as the menu's "Check for Updates…", unless the window was given its own.
    if (const auto& check = window_.context_.checkForUpdates) {
        check();
    } else {
        window_.activateApplicationAction(std::string(CommandTable::of(CommandID::checkForUpdates).name));
    }
}

void WindowToolbar::customizeToolbar() {
    auto* g = window_.group();
    ToolbarCustomizationDialog::present(g ? &g->window() : nullptr, model_);
}

} // namespace penvarro::windows
