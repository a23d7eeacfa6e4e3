#include "windows/WindowTitle.h"

namespace penvarro::windows {

std::string documentWindowTitle(const std::optional<model::FileItem>& file) {
    if (!file) return "New Tab";
    if (!file->url()) return "Untitled.md";
    return file->url()->lastPathComponent();
}

} // namespace penvarro::windows
