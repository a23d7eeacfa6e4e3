#pragma once

#include <memory>

#include "detail/DetailPaneContext.h"

namespace penvarro::state {
class AppState;
class WindowState;
} // namespace penvarro::state

namespace penvarro::detail {

class DetailContentView;

// The pane of a document window in the running program: `base` with what it leaves empty
// filled from the application (appearance settings, source mode, pinned folders) and the editor
// host's program services (editor pool, scroll container, main-menu keys, clipboard) and the
// title's rename from the window's file operations (WindowState::fileOperationService). The
// window's document controller is bound by the caller (bindDocumentController). `app` must
// outlive the pane. Returns a managed widget.
DetailContentView* makeDetailPane(const std::shared_ptr<state::WindowState>& window, state::AppState& app,
                                  DetailPaneContext base = {});

} // namespace penvarro::detail
