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
    // The window's typed keys wait until the token returned is dropped (none: they do not wait).
    std::function<std::shared_ptr<void>()> holdKeys;
    // Followed links go through it one after another, in the order tapped (none: each on its own).
    std::shared_ptr<platform::SerialQueue> follows;
};

// A decision on a tapped link, made with what it may look up.
using LinkDecision = std::function<editing::LinkTapAction(const editing::LinkTapContext& context)>;

// Follows a tapped link in `window`: `decide` looks at the target on the disk through `context`
// (whether it exists, how it opens) on the background pool, so a slow disk never stops the
// window; meanwhile the window's typed keys wait, and once the decision is back it is carried out
// here, on the main thread, and the keys follow in the order typed. Nothing is carried out when
// the window has gone meanwhile. `context` must not reach the window: what it answers from the
// window (the current file, the wikilink index) is taken before.
void followLink(LinkDecision decide, editing::LinkTapContext context, const std::shared_ptr<state::WindowState>& window,
                const LinkActionPorts& ports);

// Looks up the menu of a right-clicked link in `window` as followLink looks up a tapped link:
// its rows depend on the target on the disk (whether it exists, how it opens), so `context` is
// asked on the background pool, in the order of the pane's links, while the window's typed keys
// wait; `show` gets the rows on the main thread, before the keys go on. Nothing is shown when
// the window has gone meanwhile. `context` must not reach the window.
void lookUpLinkMenu(editor::EditorLinkContextMenuTarget target, editing::LinkTapContext context,
                    const std::shared_ptr<state::WindowState>& window, const LinkActionPorts& ports,
                    std::function<void(const editing::LinkMenu& menu)> show);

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
