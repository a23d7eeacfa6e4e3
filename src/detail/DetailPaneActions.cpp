/*
 * Changes a window's file, HTML, compare and find state in answer to events in the detail pane.
 * The functions keep nothing of their own: they read the window or find bar passed in and write
 * back through its setters. The compare functions share one HUD slot: recordCompareSession raises
 * and lowers the large-document notice in it, a file change lowers that notice alone, and a
 * dismissal empties the slot whatever it shows.
 */
#include "detail/DetailPaneActions.h"

#include "detail/FindBarRules.h"
#include "editing/FindBarState.h"
#include "model/UUID.h"
#include "state/WindowCompareState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowState.h"

namespace penvarro::detail {

void retryHTMLPreview(state::WindowState& window) {
    if (window.file()) {
        window.modifyFile([](std::optional<model::FileItem>& file) {
            if (file) file = file->withNewReloadToken();
        });
    }
    window.html().setHTMLPreviewReloadToken(model::UUID::random());
    window.html().setHTMLPreviewPhase(model::HTMLPreviewPhase::idle());
}

void recordCompareSession(state::WindowState& window, editor::CompareSessionKind kind) {
    // An equal kind is not stored again: observers hear nothing.
    window.compare().setCompareSessionKind(kind);
    // The page's coarse first view of a large document: the notice says the highlights follow.
    // Once the session has moved on, the notice no longer applies.
    const bool pendingShown = window.compare().activeCompareHUD() == state::ActiveCompareHUD::largeDocPending();
    if (kind == editor::CompareSessionKind::partial) {
        window.compare().setActiveCompareHUD(state::ActiveCompareHUD::largeDocPending());
    } else if (kind != editor::CompareSessionKind::loading && pendingShown) {
        // A loading report leaves the notice up: for partial, loading, ready it shows through the
        // first two and goes at the third. Any other HUD stays, because pendingShown is true for
        // this notice alone.
        window.compare().setActiveCompareHUD(state::ActiveCompareHUD::none());
    }
}

void resetCompareSessionOnFileChange(state::WindowState& window) {
    if (window.compare().compareSessionKind()) window.compare().setCompareSessionKind(std::nullopt);
    if (window.compare().activeCompareHUD() == state::ActiveCompareHUD::largeDocPending())
        window.compare().setActiveCompareHUD(state::ActiveCompareHUD::none());
}

void dismissCompareHUD(state::WindowState& window) {
    window.compare().setActiveCompareHUD(state::ActiveCompareHUD::none());
}

void syncFindBarWithMode(editing::FindBarState& findBar, editing::FindMode mode) {
    findBar.followFindMode(mode);
}

void htmlDisplayModeChanged(state::WindowState& window, editing::FindBarState& findBar, model::HTMLDisplayMode mode) {
    // The reaction is worked out from the find mode as it stands on entry. The new mode is stored
    // before the search runs again, so the rerun does not start under the mode being left.
    const auto reaction = htmlDisplayModeChangeReaction(mode, window.find().findMode());
    if (reaction.newFindMode) window.find().setFindMode(*reaction.newFindMode);
    if (reaction.rerunSearch) {
        findBar.activateEditorSearch();
        findBar.updateSearch();
    }
}

void clampFindModeInPreview(state::WindowState& window, editing::FindMode mode) {
    // An empty answer means the mode may stay, and nothing is written.
    if (auto clamped = clampedFindModeInPreview(window.html().htmlDisplayMode(), mode, window.find().findMode())) {
        window.find().setFindMode(*clamped);
    }
}

void applySearchCounter(editing::FindBarState& findBar, std::int64_t count, std::int64_t index,
                        std::int64_t generation) {
    findBar.applySearchCounter(count, index, generation);
}

} // namespace penvarro::detail
