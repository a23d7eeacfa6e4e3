/*
 * Decides from the find mode and the HTML display mode which find bar shows, how tall it is and
 * when the mode must change. The functions keep no state: an empty result means no bar, or for
 * clampedFindModeInPreview no correction.
 */
#include "detail/FindBarRules.h"

namespace penvarro::detail {

using editing::FindMode;
using model::HTMLDisplayMode;

int findBarHeight(FindMode mode) {
    switch (mode) {
    case FindMode::hidden: return 0;
    case FindMode::find: return 32;
    case FindMode::replace: return 60;
    }
    return 0;
}

std::optional<FindBarPresentation> editorFindBar(FindMode mode, bool isHTML, HTMLDisplayMode displayMode) {
    if (mode == FindMode::hidden) return std::nullopt;
    // Both tests are needed, as the display mode may say preview while the file is not HTML.
    if (isHTML && displayMode == HTMLDisplayMode::preview) return std::nullopt;
    return FindBarPresentation{mode, findBarHeight(mode)};
}

std::optional<FindBarPresentation> pdfFindBar(FindMode mode) {
    if (mode == FindMode::hidden) return std::nullopt;
    return FindBarPresentation{mode, findBarHeight(mode)};
}

std::optional<FindBarPresentation> htmlPreviewFindBar(FindMode mode, HTMLDisplayMode displayMode) {
    if (displayMode != HTMLDisplayMode::preview || mode == FindMode::hidden) return std::nullopt;
    // Replace is shown as find here, so its height is 32 and not 60.
    return FindBarPresentation{FindMode::find, findBarHeight(FindMode::find)};
}

std::optional<FindMode> clampedFindModeInPreview(HTMLDisplayMode displayMode, FindMode newMode, FindMode storedMode) {
    // When find is already stored there is nothing to correct, so the result is empty.
    if (displayMode == HTMLDisplayMode::preview && newMode == FindMode::replace && storedMode != FindMode::find) {
        return FindMode::find;
    }
    return std::nullopt;
}

DisplayModeChangeReaction htmlDisplayModeChangeReaction(HTMLDisplayMode newMode, FindMode findMode) {
    DisplayModeChangeReaction reaction;
    if (newMode == HTMLDisplayMode::preview && findMode == FindMode::replace) {
        reaction.newFindMode = FindMode::find;
        findMode = FindMode::find;
    }
    // Replace in the preview gives find and a new search; hidden gives neither.
    reaction.rerunSearch = findMode != FindMode::hidden;
    return reaction;
}

} // namespace penvarro::detail
