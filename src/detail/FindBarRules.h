#pragma once

#include <optional>

#include "editing/FindMode.h"
#include "model/HTMLDisplayMode.h"

namespace penvarro::detail {

// The find bar a presentation lays above its content: the bar's mode and its fixed height.
struct FindBarPresentation {
    editing::FindMode mode = editing::FindMode::find;
    int height = 0; // pixels

    friend bool operator==(const FindBarPresentation&, const FindBarPresentation&) = default;
};

// The bar's height by mode: find 32, replace 60, hidden 0.
int findBarHeight(editing::FindMode mode);

// The editor's bar: none while hidden, and none for an HTML file while its preview shows (the
// preview's own bar shows instead); otherwise the bar in the window's mode.
std::optional<FindBarPresentation> editorFindBar(editing::FindMode mode, bool isHTML,
                                                 model::HTMLDisplayMode displayMode);
// The PDF viewer's bar: none while hidden; otherwise the window's mode.
std::optional<FindBarPresentation> pdfFindBar(editing::FindMode mode);
// The HTML preview's bar: only while the preview shows and the bar is not hidden, and always
// find-only (the preview offers no replace).
std::optional<FindBarPresentation> htmlPreviewFindBar(editing::FindMode mode, model::HTMLDisplayMode displayMode);

// After the find mode changed in the HTML presentation: the mode to store instead, when the
// preview shows and replace was asked for (the preview only finds).
std::optional<editing::FindMode> clampedFindModeInPreview(model::HTMLDisplayMode displayMode, editing::FindMode newMode,
                                                          editing::FindMode storedMode);

// After the HTML display mode changed: replace falls back to find in the preview, and an open
// bar searches again on the target now shown.
struct DisplayModeChangeReaction {
    std::optional<editing::FindMode> newFindMode;
    bool rerunSearch = false;

    friend bool operator==(const DisplayModeChangeReaction&, const DisplayModeChangeReaction&) = default;
};
DisplayModeChangeReaction htmlDisplayModeChangeReaction(model::HTMLDisplayMode newMode, editing::FindMode findMode);

} // namespace penvarro::detail
