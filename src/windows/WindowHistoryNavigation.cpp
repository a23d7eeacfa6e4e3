#include "windows/WindowHistoryNavigation.h"
#include "state/WindowServices.h"

#include "documents/DocumentController.h"
#include "platform/Async.h"
#include "windows/PenvarroWindowController.h"

namespace penvarro::windows {

void WindowHistoryNavigation::goBackInHistory() {
    if (auto url = window_.windowState()->services().navigationHistory().goBack()) openFromHistoryEntry(*url);
}

void WindowHistoryNavigation::goForwardInHistory() {
    if (auto url = window_.windowState()->services().navigationHistory().goForward()) openFromHistoryEntry(*url);
}

bool WindowHistoryNavigation::handleNavigationMouseEvent(const NavigationMouseEvent& event) {
    if (event.window != window_.page().get()) return false;
    if (event.button == 8) {
        goBackInHistory();
        return true;
    }
    if (event.button == 9) {
        goForwardInHistory();
        return true;
    }
    return false;
}

std::vector<HistoryMenuEntry> WindowHistoryNavigation::makeHistoryMenu(HistoryDirection direction) const {
    return makeHistoryMenuEntries(window_.windowState()->services().navigationHistory(), direction);
}

void WindowHistoryNavigation::handleHistoryMenuSelection(const platform::FileURL& url) {
    if (auto target = chooseHistoryMenuEntry(window_.windowState()->services().navigationHistory(), url))
        openFromHistoryEntry(*target);
}

void WindowHistoryNavigation::openFromHistoryEntry(const platform::FileURL& url) {
    if (openFromHistory_) {
        openFromHistory_(url);
        window_.refreshToolbar();
        return;
    }
    // Moving through the history must not record the open in it.
    std::weak_ptr<PenvarroWindowController> weak = window_.weak_from_this();
    auto documents = window_.documentController();
    platform::detach([weak, documents, url]() -> platform::Task<void> {
        if (!documents) co_return;
        documents->isNavigating = true;
        auto open = documents->openFile(url);
        co_await std::move(open);
        documents->isNavigating = false;
        if (auto self = weak.lock()) self->refreshToolbar();
    });
}

} // namespace penvarro::windows
