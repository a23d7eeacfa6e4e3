#pragma once

#include <optional>

#include "editing/FindMode.h"
#include "editor/EditorValueTypes.h"
#include "model/HTMLDisplayMode.h"

namespace penvarro::editing {
class FindBarState;
}

namespace penvarro::state {
class WindowState;
}

// What the detail pane does to its window's state: the retry of a failed preview, the compare
// session bookkeeping and the reactions to the window's find and display modes. Main thread.
namespace penvarro::detail {

// A failed HTML preview's retry: the current file (if any) gets a new reload token, the preview
// a new token, and the phase goes back to idle.
void retryHTMLPreview(state::WindowState& window);

// The page reported a compare session: stored as an observed change unless it is the kind
// already stored. A partial first view shows the large-document notice; ready, idle or timed out
// takes that notice away again.
void recordCompareSession(state::WindowState& window, editor::CompareSessionKind kind);

// The shown file changed while the editor stayed: a running compare session (and its
// large-document notice) no longer applies.
void resetCompareSessionOnFileChange(state::WindowState& window);

// The compare HUD was dismissed.
void dismissCompareHUD(state::WindowState& window);

// The find mode changed in the editor or PDF presentation: an open bar searches the editor, a
// hidden one stops searching and gives the focus back.
void syncFindBarWithMode(editing::FindBarState& findBar, editing::FindMode mode);

// The HTML display mode changed: replace falls back to find in the preview, and an open bar
// searches again on the target now shown.
void htmlDisplayModeChanged(state::WindowState& window, editing::FindBarState& findBar, model::HTMLDisplayMode mode);

// The find mode changed in the HTML presentation: the preview only finds.
void clampFindModeInPreview(state::WindowState& window, editing::FindMode mode);

// The search counter the page reported for the query of `generation`, into the find bar (observers
// see only real changes; a count of an older query is dropped).
void applySearchCounter(editing::FindBarState& findBar, std::int64_t count, std::int64_t index,
                        std::int64_t generation);

} // namespace penvarro::detail
