/*
 * Turns decided link taps and menu commands into effects on a window. A tap goes from followLink()
 * through lookThenCarryOut(), which gets the decision in the background, to carryOutLinkAction()
 * back on the main thread; the link menu takes the same path but ends in a callback. A heading
 * travels as a slug: it is scrolled to when its file is already on show, otherwise parked in a
 * window's pendingAnchor. Code that resumes after a wait holds the window state weakly and checks
 * that it is still there.
 */
#include "detail/LinkActions.h"

#include "documents/DocumentController.h"
#include "editor/EditorInputRules.h"
#include "platform/Log.h"
#include "state/WindowState.h"

namespace penvarro::detail {

namespace {

const platform::Logger& linkActionsLog() {
    static const platform::Logger log{"com.penvarro.app", "LinkTap"};
    return log;
}

void beep(const LinkActionPorts& ports) {
    if (ports.beep) ports.beep();
}

void scrollToSlug(state::WindowState& window, const std::optional<std::string>& slug, const LinkActionPorts& ports) {
    if (slug && ports.scrollToHeading) ports.scrollToHeading(window, *slug);
}

std::optional<platform::FileURL> currentURL(const state::WindowState& window) {
    if (!window.file()) return std::nullopt;
    return window.file()->url();
}

// Switches the window to `url` with the pending anchor set; a refused switch clears it.
void openHere(const platform::FileURL& url, const std::optional<std::string>& slug,
              const std::shared_ptr<state::WindowState>& window) {
    // Cleared even when there is no slug, so that an anchor left by an earlier link cannot apply
    // to this file.
    window->pendingAnchor.reset();
    if (slug) window->pendingAnchor = state::WindowState::PendingAnchor{url, *slug};
    // The task holds the window weakly, so a slow open does not keep a closed window's state
    // alive.
    std::weak_ptr<state::WindowState> weak = window;
    auto controller = window->documentController();
    platform::detach(
        [weak, controller, url]() -> platform::Task<void> {
            const bool opened = co_await controller->openFile(url);
            if (opened) co_return;
            if (auto strong = weak.lock()) strong->pendingAnchor.reset();
        },
        platform::StartMode::Immediately);
}

} // namespace

void carryOutLinkAction(const editing::LinkTapAction& action, const std::shared_ptr<state::WindowState>& window,
                        const LinkActionPorts& ports) {
    using Kind = editing::LinkTapActionKind;
    if (!window) return;
    switch (action.kind) {
    case Kind::beep:
        if (!action.log.empty()) linkActionsLog().notice("{}", platform::pub(action.log));
        beep(ports);
        return;
    case Kind::openExternally:
        if (ports.openExternally) ports.openExternally(action.externalURL);
        return;
    case Kind::revealInSidebar:
        linkActionsLog().notice("wikilink to a file the program does not open; revealed in the sidebar: {}",
                                platform::pub(action.url.lastPathComponent()));
        if (ports.revealInSidebar) ports.revealInSidebar(*window, action.url);
        return;
    case Kind::scrollCurrent:
        // Drops a heading still waiting from an earlier open, which could otherwise move the
        // editor away from the place scrolled to next.
        if (action.clearsPendingAnchor) window->pendingAnchor.reset();
        scrollToSlug(*window, action.slug, ports);
        return;
    case Kind::openInWindow: openHere(action.url, action.slug, window); return;
    case Kind::openViaRouter:
        openLinkViaRouter(action.url, model::OpenRequest::Preference::tab, window, action.slug, ports);
        return;
    }
}

namespace {

// Runs `look` on the background pool, then `then` with its answer on the main thread while
// `window` lives; the window's keys wait until then. In the order of the pane's links.
template <class Look, class Then>
void lookThenCarryOut(Look look, Then then, const std::shared_ptr<state::WindowState>& window,
                      const LinkActionPorts& ports) {
    // Taken before the work is queued, so keys typed while an earlier link is still being looked
    // up wait too. The token then lives in the task's closure, which hands the keys back when it
    // is destroyed, even if the window has gone and nothing is carried out.
    auto keysWait = ports.holdKeys ? ports.holdKeys() : nullptr;
    std::weak_ptr<state::WindowState> weak = window;
    auto follow = [look = std::move(look), then = std::move(then), weak,
                   keysWait = std::move(keysWait)]() -> platform::Task<void> {
        const auto answer = co_await platform::runInBackground(look);
        // The locked pointer keeps the window state alive for the whole call of `then`.
        if (auto strong = weak.lock()) then(answer, strong);
    };
    if (ports.follows) {
        ports.follows->submit(std::move(follow));
    } else {
        platform::detach(std::move(follow), platform::StartMode::Immediately);
    }
}

} // namespace

void followLink(LinkDecision decide, editing::LinkTapContext context, const std::shared_ptr<state::WindowState>& window,
                const LinkActionPorts& ports) {
    if (!window || !decide) return;
    auto look = [decide = std::move(decide), context = std::move(context)] { return decide(context); };
    // The ports are copied because this runs after followLink() has returned, when the caller's
    // reference may no longer be valid.
    auto carryOut = [ports](const editing::LinkTapAction& action, const std::shared_ptr<state::WindowState>& shown) {
        carryOutLinkAction(action, shown, ports);
    };
    lookThenCarryOut(std::move(look), std::move(carryOut), window, ports);
}

void lookUpLinkMenu(editor::EditorLinkContextMenuTarget target, editing::LinkTapContext context,
                    const std::shared_ptr<state::WindowState>& window, const LinkActionPorts& ports,
                    std::function<void(const editing::LinkMenu& menu)> show) {
    // Checked before lookThenCarryOut(), so a request that could show nothing never makes the keys
    // wait.
    if (!window || !show) return;
    auto look = [target = std::move(target), context = std::move(context)] {
        return editing::linkMenu(target, context);
    };
    auto carryOut = [show = std::move(show)](const editing::LinkMenu& menu,
                                             const std::shared_ptr<state::WindowState>&) { show(menu); };
    lookThenCarryOut(std::move(look), std::move(carryOut), window, ports);
}

void openLinkViaRouter(const platform::FileURL& url, model::OpenRequest::Preference preference,
                       const std::shared_ptr<state::WindowState>& window, std::optional<std::string> slug,
                       const LinkActionPorts& ports) {
    if (!ports.openRequest) return;
    model::OpenRequest request;
    request.urls = {url};
    request.source = model::OpenRequest::Source::editorLink;
    request.preference = preference;
    if (window) {
        // The cast gives null when the controller has gone or is of another type; the request then
        // goes out without an anchor window.
        request.anchorWindow = std::dynamic_pointer_cast<model::WindowControllerHandle>(
            window->windowController.lock());
    }
    // A window that shows the file already only comes to the front: its editor scrolls now.
    auto shownBefore = slug && ports.windowShowing ? ports.windowShowing(url) : nullptr;
    std::weak_ptr<state::WindowState> weakShown = shownBefore;
    // hadWindow is kept beside the weak pointer because an expired pointer alone cannot tell "no
    // window showed the file" from "that window closed during the open". In the second case the
    // slug is dropped rather than parked in some other window.
    platform::detach(
        [ports, request, url, slug, weakShown, hadWindow = shownBefore != nullptr]() -> platform::Task<void> {
            co_await ports.openRequest(request);
            if (!slug) co_return;
            if (hadWindow) {
                if (auto shown = weakShown.lock()) scrollToSlug(*shown, slug, ports);
                co_return;
            }
            // Asked again because a window for the file may exist only after the open. With slug
            // "intro" and no window before, hadWindow is false, the window found here gets {url,
            // "intro"} as its pending anchor, and nothing scrolls yet.
            auto shown = ports.windowShowing ? ports.windowShowing(url) : nullptr;
            if (shown) shown->pendingAnchor = state::WindowState::PendingAnchor{url, *slug};
        },
        platform::StartMode::Immediately);
}

void openLinkInCurrentWindow(const platform::FileURL& url, std::optional<std::string> slug,
                             const std::shared_ptr<state::WindowState>& window, const LinkActionPorts& ports) {
    if (!window) return;
    // A window without a file yields nullopt, which equals no URL, so it takes the openHere()
    // path.
    if (currentURL(*window) == url) {
        scrollToSlug(*window, slug, ports);
        return;
    }
    openHere(url, slug, window);
}

} // namespace penvarro::detail
