#pragma once

#include <memory>

#include "detail/DetailPaneContext.h"
#include "detail/EditorFailureState.h"
#include "detail/EditorWebViewHost.h"
#include "model/FileItem.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// The eighteen inputs the pane gives the editor view host for `file`, a pure function of the
// window, the settings and the context. Every observable value it reads is tracked, so a pass
// under observation follows all of them. The closures hold the window weakly and do nothing
// (answer none, false or "") once it is gone.
//   failure: the pane's failure state (the host's failure, recovery and reload callbacks);
//   onEditorAcquired: the pane's wiring of a newly taken editor.
EditorWebViewHost::Inputs makeEditorInputs(const std::shared_ptr<state::WindowState>& window,
                                           const model::FileItem& file, const DetailPaneContext& context,
                                           model::AppearanceSettings& appearance, bool systemIsDark,
                                           const std::shared_ptr<EditorFailureState>& failure,
                                           std::function<void(EditorHostEditor&)> onEditorAcquired);

} // namespace penvarro::detail
