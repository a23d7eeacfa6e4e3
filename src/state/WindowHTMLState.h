#pragma once

#include "model/HTMLDisplayMode.h"
#include "model/HTMLPreviewPhase.h"
#include "model/UUID.h"
#include "platform/Observation.h"
#include "state/WindowPartHandles.h"

namespace penvarro::platform {
class Defaults;
class NotificationCenter;
} // namespace penvarro::platform

namespace penvarro::state {

class WindowFindState;

// A window's HTML code/preview switch: the display mode, the preview's phase and the token
// whose renewal reloads the preview. Part of its window state, which owns it and resets it
// when the window's file changes. Writes notify only on a real change.
class WindowHTMLState {
public:
    // The mode is read from and stored in `defaults`; its change is posted to `notifications`
    // (the default center when null). A preview takes `find` out of replace mode.
    WindowHTMLState(const WindowShownFile& shown, WindowFindState& find, platform::Defaults& defaults,
                    platform::NotificationCenter* notifications);
    WindowHTMLState(const WindowHTMLState&) = delete;
    WindowHTMLState& operator=(const WindowHTMLState&) = delete;

    model::HTMLDisplayMode htmlDisplayMode() const { return htmlDisplayMode_.get(); }
    const model::HTMLPreviewPhase& htmlPreviewPhase() const { return htmlPreviewPhase_.get(); }
    void setHTMLPreviewPhase(model::HTMLPreviewPhase phase) { htmlPreviewPhase_.setIfChanged(std::move(phase)); }
    const model::UUID& htmlPreviewReloadToken() const { return htmlPreviewReloadToken_.get(); }
    void setHTMLPreviewReloadToken(const model::UUID& token) { htmlPreviewReloadToken_.setIfChanged(token); }

    // Whether the current file is HTML shown as its preview (reads are observed).
    bool isHTMLPreviewActive() const;
    // For an HTML current file and another mode: shows the file in `mode`; with `persist`,
    // also stores it as the default.
    void switchHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist);
    void setHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist);

    // The current file is now another one: an HTML file reads the default mode again and gets
    // a new token; any file puts the phase back to idle.
    void resetForFile();

private:
    const WindowShownFile& shown_;
    WindowFindState& find_;
    platform::Defaults& defaults_;
    platform::NotificationCenter* notifications_;
    platform::Observable<model::HTMLDisplayMode> htmlDisplayMode_{model::HTMLDisplayMode::preview};
    platform::Observable<model::HTMLPreviewPhase> htmlPreviewPhase_{model::HTMLPreviewPhase::idle()};
    platform::Observable<model::UUID> htmlPreviewReloadToken_{model::UUID::random()};
};

} // namespace penvarro::state
