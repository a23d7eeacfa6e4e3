/*
 * Keeps the window's HTML display mode, preview phase and reload token in step with the shown
 * file. A switch passes through switchHTMLDisplayMode, which drops requests that change nothing
 * and pairs the mode with a new token or an idle phase; setHTMLDisplayMode then writes the mode,
 * optionally the default, and adjusts the find bar.
 */
#include "state/WindowHTMLState.h"

#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "state/WindowFindState.h"

namespace penvarro::state {

WindowHTMLState::WindowHTMLState(const WindowShownFile& shown, WindowFindState& find, platform::Defaults& defaults,
                                 platform::NotificationCenter* notifications)
    : shown_(shown), find_(find), defaults_(defaults), notifications_(notifications),
      htmlDisplayMode_(model::HTMLDisplayModeDefault::read(defaults)) {}

// The mode is read only once the file is known to be HTML, so an observer over another file
// depends on the file alone.
bool WindowHTMLState::isHTMLPreviewActive() const {
    const auto& current = shown_.file();
    return current && current->isHTML() && htmlDisplayMode() == model::HTMLDisplayMode::preview;
}

void WindowHTMLState::resetForFile() {
    const auto& file = shown_.peekFile();
    if (file && file->isHTML()) {
        htmlDisplayMode_.setIfChanged(model::HTMLDisplayModeDefault::read(defaults_));
        htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
        htmlPreviewReloadToken_.setIfChanged(model::UUID::random());
        return;
    }
    htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
}

void WindowHTMLState::switchHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    const auto& current = shown_.peekFile();
    if (!current || !current->isHTML()) return;
    // Asking for the mode already set ends here, even with `persist`: no reload and no stored
    // default.
    if (mode == htmlDisplayMode_.peek()) return;
    if (mode == model::HTMLDisplayMode::preview) {
        // Renewed before the mode changes, so an observer of the mode already finds the new token.
        setHTMLPreviewReloadToken(model::UUID::random());
        setHTMLDisplayMode(model::HTMLDisplayMode::preview, persist);
    } else {
        setHTMLDisplayMode(model::HTMLDisplayMode::code, persist);
        setHTMLPreviewPhase(model::HTMLPreviewPhase::idle());
    }
}

void WindowHTMLState::setHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    htmlDisplayMode_.setIfChanged(mode);
    if (persist) {
        model::HTMLDisplayModeDefault::storeAsDefault(
            mode, defaults_, notifications_ ? *notifications_ : platform::NotificationCenter::defaultCenter());
    }
    const auto& current = shown_.peekFile();
    if (current && current->isHTML() && htmlDisplayMode_.peek() == model::HTMLDisplayMode::preview) {
        find_.leaveReplaceMode();
    }
}

} // namespace penvarro::state
