#pragma once

#include <memory>

#include "detail/DetailPaneContext.h"
#include "detail/DocumentTitleEditor.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// What the title editor of a window's pane is bound to: the window's pending title edit and
// naming session, the window's rename, and its editor for the focus return. Every binding holds
// the window weakly and does nothing once it is gone.
DocumentTitleEditor::Callbacks makeTitleEditorCallbacks(const std::shared_ptr<state::WindowState>& window,
                                                        const DetailPaneContext& context);

// One focus-return attempt: the editor web view gets the keyboard focus (when it is in a
// window), then the page puts the caret in the text (errors ignored). False when the window
// or its editor is gone.
bool focusEditorAfterTitleEdit(const std::weak_ptr<state::WindowState>& window,
                               const std::function<std::shared_ptr<editor::EditorWebView>()>& currentEditor);

} // namespace penvarro::detail
