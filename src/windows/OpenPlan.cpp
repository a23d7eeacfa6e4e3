/*
 * Decides what an open request should lead to, without carrying it out. plan() chooses a route by
 * the number of URLs, and each file is first looked up in the registry, so one already shown is
 * brought forward and not opened twice. Where the other files go depends on the preference and on
 * an anchor window: the request's own if it has one, else one found from the main window, the key
 * window and the visible windows in turn. The mode describes the plan as a whole, the items the
 * single steps, and selectedIndex the item to end up in front.
 */
#include "windows/OpenPlan.h"

#include <string_view>

namespace penvarro::windows {

using model::OpenRequest;
using model::PlannedItem;
using Kind = PlannedItem::Action::Kind;

std::string modeText(const OpenPlan::Mode& mode) {
    using M = OpenPlan::Mode::Kind;
    switch (mode.kind) {
    case M::singleWindowTabs:
        return mode.anchor.kind == OpenPlan::Anchor::Kind::existingAnchor ? "singleWindowTabs(existingAnchor)"
                                                                          : "singleWindowTabs(firstBecomesAnchor)";
    case M::singleWindowReplace: return "singleWindowReplace";
    case M::activateExistingOnly: return "activateExistingOnly";
    case M::multipleWindows: return "multipleWindows";
    case M::newUntitled: return "newUntitled(" + std::string(model::caseName(mode.preference)) + ")";
    case M::placeholder: return "placeholder(" + std::string(model::caseName(mode.preference)) + ")";
    }
    return {};
}

std::shared_ptr<state::WindowStateOwner> OpenPlanner::anchorWindowController() const {
    auto front = windows_.mainWindow();
    if (!front) {
        front = windows_.keyWindow();
    }
    // The key window is asked only when there is no main window at all. A main window without a
    // document controller fails this test and leads to the walk.
    if (front && front->documentController) {
        return front->documentController;
    }
    // A main window of another kind (settings) does not defer to the key window: the walk decides.
    for (const auto& window : windows_.orderedWindows()) {
        if (window.visible && window.documentController) {
            return window.documentController;
        }
    }
    return nullptr;
}

std::shared_ptr<state::WindowStateOwner> OpenPlanner::effectiveAnchor(const OpenRequest& request) const {
    if (auto given = request.anchor()) {
        // An anchor that is not a window state owner is treated as if none was given.
        if (auto owner = std::dynamic_pointer_cast<state::WindowStateOwner>(given)) {
            return owner;
        }
    }
    return anchorWindowController();
}

OpenPlan OpenPlanner::plan(const OpenRequest& request) const {
    if (request.urls.size() == 1) {
        return planSingleURL(request.urls.front(), request);
    }
    if (request.urls.size() >= 2) {
        return planSeveralURLs(request, request.preference == OpenRequest::Preference::window);
    }
    return planWithoutURLs(request);
}

OpenPlan OpenPlanner::planSingleURL(const platform::FileURL& url, const OpenRequest& request) const {
    // Handed on to the item when the file is newly opened. A file that is already shown gets
    // false, since it is merely activated.
    const bool naming = request.source == OpenRequest::Source::newDocument;
    OpenPlan plan;
    // Comes before the preference: even a request for a separate window or a replacement activates
    // the window that has the file.
    if (auto shown = registry_.controllerShowingURL(url)) {
        plan.mode = OpenPlan::Mode::activateExistingOnly();
        plan.items.push_back({url, PlannedItem::Action::activateExisting(shown), false});
        return plan;
    }
    std::shared_ptr<state::WindowStateOwner> anchor;
    // With the window preference the anchor stays null, which sends the plan to the standalone
    // branch below.
    if (request.preference != OpenRequest::Preference::window) {
        anchor = effectiveAnchor(request);
    }
    if (anchor && request.preference == OpenRequest::Preference::tab) {
        plan.mode = OpenPlan::Mode::singleWindowTabs(OpenPlan::Anchor::existingAnchor(anchor));
        plan.items.push_back({url, PlannedItem::Action::openAsTab(), naming});
    } else if (anchor && request.preference == OpenRequest::Preference::replaceCurrent) {
        plan.mode = OpenPlan::Mode::singleWindowReplace(anchor);
        plan.items.push_back({url, PlannedItem::Action::replaceAnchor(), naming});
    } else {
        // Also the fallback for tab and replaceCurrent when no anchor was found, for example when
        // no document window is open.
        plan.mode = OpenPlan::Mode::multipleWindows();
        plan.items.push_back({url, PlannedItem::Action::openStandaloneWindow(), naming});
    }
    return plan;
}

OpenPlan OpenPlanner::planSeveralURLs(const OpenRequest& request, bool preferWindow) const {
    // Several files never replace a window's file: replaceCurrent is planned as tab.
    auto anchor = preferWindow ? nullptr : effectiveAnchor(request);
    // Without an anchor the first file not yet shown gets a window of its own, and the later new
    // ones become tabs beside it.
    bool needsFirstWindow = !anchor;
    OpenPlan plan;
    std::optional<std::size_t> lastNew;
    for (const auto& url : request.urls) {
        if (auto shown = registry_.controllerShowingURL(url)) {
            plan.items.push_back({url, PlannedItem::Action::activateExisting(shown), false});
            continue;
        }
        // Taken before the push, so it is the index of the item about to be added. For new A,
        // shown B and new C without an anchor the items are standalone, activate and tab, and
        // index 2 is selected; for new A and shown B it is index 0.
        lastNew = plan.items.size();
        if (needsFirstWindow) {
            plan.items.push_back({url, PlannedItem::Action::openStandaloneWindow(), false});
            needsFirstWindow = false;
        } else {
            plan.items.push_back({url, PlannedItem::Action::openAsTab(), false});
        }
    }
    // Each file is already shown, so the last one requested ends in front. The subtraction needs
    // at least one URL; plan() calls this with two or more.
    if (!lastNew) {
        plan.mode = OpenPlan::Mode::activateExistingOnly();
        plan.selectedIndex = plan.items.size() - 1;
        return plan;
    }
    plan.mode = OpenPlan::Mode::singleWindowTabs(anchor ? OpenPlan::Anchor::existingAnchor(anchor)
                                                        : OpenPlan::Anchor::firstBecomesAnchor());
    plan.selectedIndex = *lastNew;
    return plan;
}

OpenPlan OpenPlanner::planWithoutURLs(const OpenRequest& request) const {
    OpenPlan plan;
    if (request.source == OpenRequest::Source::newDocument) {
        // No item is added: the mode and its preference say all there is to say about an untitled
        // document.
        plan.mode = OpenPlan::Mode::newUntitled(request.preference);
        return plan;
    }
    if (request.source == OpenRequest::Source::cliActivate) {
        // The request's own anchor is not consulted here.
        std::shared_ptr<state::WindowStateOwner> candidate;
        auto front = windows_.mainWindow();
        if (!front) {
            front = windows_.keyWindow();
        }
        if (front && front->documentController) {
            candidate = front->documentController;
        } else {
            candidate = anchorWindowController();
        }
        // With no document window to bring forward, the activation goes on to the placeholder
        // below.
        if (candidate) {
            plan.mode = OpenPlan::Mode::activateExistingOnly();
            plan.items.push_back({std::nullopt, PlannedItem::Action::activateExisting(candidate), false});
            return plan;
        }
    }
    // The placeholder is planned as a window whatever preference the request has.
    plan.mode = OpenPlan::Mode::placeholder(OpenRequest::Preference::window);
    return plan;
}

void describePlan(const OpenPlan& plan, const OpenRequest& request, const platform::Logger& log) {
    // Only the counts and kinds go in the header line; file names appear in the item lines,
    // wrapped in priv().
    log.notice("[Route] {} × {} urls → {}, {} items, selected={}", model::caseName(request.source), request.urls.size(),
               modeText(plan.mode), plan.items.size(), plan.selectedIndex);
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const auto& item = plan.items[i];
        const std::string name = item.url ? item.url->lastPathComponent() : std::string("untitled");
        log.notice("[Route]   [{}] {} → {}", i, platform::priv(name), model::caseName(item.action.kind));
    }
}

} // namespace penvarro::windows
