#include "windows/PenvarroWindow.h"

namespace penvarro::windows {

std::optional<TabbingPreference> PenvarroWindow::userTabbingPreferenceOverride;

TabbingPreference PenvarroWindow::userTabbingPreference(TabbingPreference systemPreference) {
    return userTabbingPreferenceOverride.value_or(systemPreference);
}

} // namespace penvarro::windows
