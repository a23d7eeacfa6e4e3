/*
 * Chooses a window's title, checking that there is a file before asking it for a URL.
 */
#include "windows/WindowTitle.h"
#include "platform/UTF8.h"

namespace penvarro::windows {

std::string documentWindowTitle(const std::optional<model::FileItem>& file) {
    if (!file) return "New Tab";
    if (!file->url()) return "Untitled.md";
    return platform::displayName(file->url()->lastPathComponent());
}

} // namespace penvarro::windows
