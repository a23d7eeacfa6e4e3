/*
 * Passes relocations to the window registry, and Trash and reopen steps to the window's undo
 * steps, adding no logic of its own.
 */
#include "windows/WindowFileOperations.h"

#include "state/WindowRegistry.h"
#include "windows/WindowUndoSteps.h"

namespace penvarro::windows {

bool WindowFileOperations::itemRelocated(const platform::FileURL& from, const platform::FileURL& to) {
    // Without a registry nothing is propagated, and false tells the caller so.
    if (!parts_.registry) return false;
    parts_.registry->propagateFileRelocation(from, to);
    return true;
}

bool WindowFileOperations::closeWithTrashedFiles(const std::vector<platform::FileURL>& urls) {
    return undoSteps_.closeWithTrashedFiles(urls);
}

void WindowFileOperations::reopenFile(const platform::FileURL& url) {
    undoSteps_.reopen(url);
}

} // namespace penvarro::windows
