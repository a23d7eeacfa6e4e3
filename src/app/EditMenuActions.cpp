/*
 * Carries out the insert-image and find commands on the window that is current when each is
 * chosen; without one they do nothing. The two show commands check what kind of file is open, then
 * hand over to toggleFindMode, which changes the window's find state. Selection search and next or
 * previous go to that window's find bar state directly. Image insertion finishes later, after the
 * chooser has answered.
 */
#include "app/EditMenuActions.h"

#include "editing/FindBarState.h"
#include "platform/TelemetryCapture.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app {

namespace {

// False when the window has no file, so callers need no check of their own.
bool opensIn(const state::WindowState& state, model::FileOpenability openability) {
    const auto& file = state.file();
    return file && file->openability() == openability;
}

} // namespace

EditMenuActions::EditMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports)
    : context_(std::move(context)), ports_(std::move(ports)) {}

void EditMenuActions::insertImage() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    if (state->html().isHTMLPreviewActive()) return;
    const auto& file = state->file();
    // The target is checked before the chooser opens: a file with a URL and a live editor, so the
    // user is not asked for images that have nowhere to go.
    if (!file || !file->url() || !context_->liveEditor(*window) || !ports_.chooseImages) return;
    // Copied so that the task needs neither this object nor its ports once it is running.
    auto choose = ports_.chooseImages;
    auto insert = ports_.insertImages;
    // Weak, so an open chooser does not keep a closed window alive; if the window is gone when the
    // answer comes, the lock gives null and the images are dropped.
    std::weak_ptr<state::WindowStateOwner> weakWindow = window;
    platform::detach([choose, insert, weakWindow]() -> platform::Task<void> {
        auto chosen = co_await choose();
        auto window = weakWindow.lock();
        if (chosen.empty() || !window || !insert) co_return;
        insert(*window, chosen);
    });
}

// --- Find ---

void EditMenuActions::showFind() {
    auto window = context_->currentWindow();
    if (!window) return;
    const auto& state = *window->windowState();
    // Find works on text and PDF files, also while the HTML preview is active; showFindReplace
    // wants a text file outside that preview.
    if (opensIn(state, model::FileOpenability::textEditor) || opensIn(state, model::FileOpenability::pdfViewer)) {
        toggleFindMode(editing::FindMode::find);
    }
}

void EditMenuActions::showFindReplace() {
    auto window = context_->currentWindow();
    if (!window) return;
    const auto& state = *window->windowState();
    if (opensIn(state, model::FileOpenability::textEditor) && !state.html().isHTMLPreviewActive()) {
        toggleFindMode(editing::FindMode::replace);
    }
}

void EditMenuActions::toggleFindMode(editing::FindMode requested) {
    using editing::FindMode;
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    if (requested == FindMode::replace) {
        // Replace needs text in the editor; anything else gets Find.
        if (!opensIn(*state, model::FileOpenability::textEditor) || state->html().isHTMLPreviewActive()) {
            requested = FindMode::find;
        }
    }
    // From hidden, find opens the bar and a second find hides it; replace while find is showing
    // switches the mode and leaves the bar open.
    if (state->find().findMode() != requested) {
        state->find().setFindMode(requested);
    } else if (requested != FindMode::hidden) {
        // The same command again closes the bar.
        state->find().setFindMode(FindMode::hidden);
    }
    // Sends the mode after any fallback to find and the visibility after the change: closing the
    // bar with a second find gives mode "find" and visible false.
    platform::captureTelemetry("find.mode_toggled", {{"mode", requested == FindMode::find ? "find" : "replace"},
                                                     {"visible", state->find().findMode() != FindMode::hidden}});
}

void EditMenuActions::useSelectionForFind() {
    auto window = context_->currentWindow();
    if (!window) return;
    auto state = window->windowState();
    // Hidden or not, the selection is handed over; the flag only tells the find bar state whether
    // its bar is on screen.
    const bool shown = state->find().findMode() != editing::FindMode::hidden;
    if (const auto& find = state->find().findBarState()) find->useSelectionForFind(shown);
}

void EditMenuActions::performFindNavigation(bool forward) {
    auto window = context_->currentWindow();
    if (!window) return;
    // Whether the find bar shows does not matter.
    const auto& find = window->windowState()->find().findBarState();
    if (!find) return;
    if (forward) {
        find->findNext();
    } else {
        find->findPrevious();
    }
}

} // namespace penvarro::app
