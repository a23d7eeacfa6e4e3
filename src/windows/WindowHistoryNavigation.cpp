/*
 * Moves through a window's file history and opens the file it lands on. The entry points first
 * obtain a target URL, and when there is none, nothing opens. Every target goes through
 * openFromHistoryEntry, which marks the document controller as navigating until the open has ended
 * and then refreshes the toolbar.
 */
#include "windows/WindowHistoryNavigation.h"

#include "documents/DocumentController.h"
#include "model/NavigationHistory.h"
#include "platform/Async.h"

namespace penvarro::windows {

void WindowHistoryNavigation::goBackInHistory() {
    if (auto url = site_.navigationHistory().goBack()) openFromHistoryEntry(*url);
}

void WindowHistoryNavigation::goForwardInHistory() {
    if (auto url = site_.navigationHistory().goForward()) openFromHistoryEntry(*url);
}

bool WindowHistoryNavigation::handleNavigationMouseEvent(const NavigationMouseEvent& event) {
    if (event.window != site_.navigationPage()) return false;
    if (event.button == 8) {
        goBackInHistory();
        // Consumed even when the history has no earlier entry to go to.
        return true;
    }
    if (event.button == 9) {
        goForwardInHistory();
        return true;
    }
    return false;
}

std::vector<HistoryMenuEntry> WindowHistoryNavigation::makeHistoryMenu(HistoryDirection direction) const {
    return makeHistoryMenuEntries(site_.navigationHistory(), direction);
}

void WindowHistoryNavigation::handleHistoryMenuSelection(const platform::FileURL& url) {
    if (auto target = chooseHistoryMenuEntry(site_.navigationHistory(), url)) openFromHistoryEntry(*target);
}

void WindowHistoryNavigation::openFromHistoryEntry(const platform::FileURL& url) {
    if (openFromHistory_) {
        openFromHistory_(url);
        site_.refreshToolbar();
        return;
    }
    // Moving through the history must not record the open in it.
    auto documents = site_.navigationDocuments();
    if (!documents) return;
    // The open may outlast this object, so the task checks `alive` before it touches `site`.
    std::weak_ptr<int> alive = lifetime_;
    auto* site = &site_;
    platform::detach([alive, site, documents, url]() -> platform::Task<void> {
        // Set before openFile is called, so the whole open runs under the flag. Clearing it does
        // not depend on the window still being there, as the task holds the controller itself.
        documents->isNavigating = true;
        auto open = documents->openFile(url);
        co_await std::move(open);
        documents->isNavigating = false;
        if (alive.lock()) site->refreshToolbar();
    });
}

} // namespace penvarro::windows
