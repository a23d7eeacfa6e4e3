/*
 * Defines the process-wide tabbing override, which starts out empty.
 */
#include "windows/PenvarroWindow.h"

namespace penvarro::windows {

std::optional<TabbingPreference> PenvarroWindow::userTabbingPreferenceOverride;

} // namespace penvarro::windows
