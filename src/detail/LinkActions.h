#pragma once

#include <functional>
#include <memory>
#include <string>

#include "editing/LinkTapDecision.h"
#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// What carrying out a link decision reaches outside the window. Empty members do nothing,
// except `beep` (the display's bell) and `openExternally` (the web and mail rule of the editor).
struct LinkActionPorts {
    // The window router's open (new tabs and windows).
    std::function<platform::Task<void>(model::OpenRequest)> openRequest;
    // The window that shows `url` now, if any.
    std::function<std::shared_ptr<state::WindowState>(const platform::FileURL& url)> windowShowing;
    std::function<void()> beep;
    // A non-file link: the system's handler, when the editor's rule allows the scheme.
    std::function<void(const std::string& url)> openExternally;
    // A file the program does not open itself: selected in the window's sidebar (never launched).
    std::function<void(state::WindowState& window, const platform::FileURL& url)> revealInSidebar;
    // Shows the file selected in the file manager.
    std::function<void(const platform::FileURL& url)> showInFolder;
    // Scrolls the editor of `window` to a heading (nothing without an editor).
    std::function<void(state::WindowState& window, const std::string& slug)> scrollToHeading;
};

// Carries out a decision for `window`: beeps (logging why), hands links on, scrolls, or opens
// the file here (with the pending anchor, cleared again when the switch is refused) or through
// the router (the heading then waits in the shown window's pending anchor).
void carryOutLinkAction(const editing::LinkTapAction& action, const std::shared_ptr<state::WindowState>& window,
                        const LinkActionPorts& ports);

// Opens `url` through the router next to `window` (preference tab or window), then shows `slug`:
// scrolled to at once when a window already showed the file, else left as that window's
// pending anchor for its editor to take.
void openLinkViaRouter(const platform::FileURL& url, model::OpenRequest::Preference preference,
                       const std::shared_ptr<state::WindowState>& window, std::optional<std::string> slug,
                       const LinkActionPorts& ports);

// Opens `url` in `window` ("Open" of the link menu): scrolls when it is the current file.
void openLinkInCurrentWindow(const platform::FileURL& url, std::optional<std::string> slug,
                             const std::shared_ptr<state::WindowState>& window, const LinkActionPorts& ports);

} // namespace penvarro::detail
