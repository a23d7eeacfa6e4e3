#pragma once

#include <optional>
#include <string_view>

namespace penvarro::editor {

// How the page renders: `resizing` is the cheaper rendering used while the window is being
// resized, `full` the normal one. Travels to the page as its raw value.
enum class EditorRenderingMode { full, resizing };

constexpr std::string_view rawValue(EditorRenderingMode mode) {
    return mode == EditorRenderingMode::full ? "full" : "resizing";
}

// The mode whose raw value is exactly `text`, or nothing.
constexpr std::optional<EditorRenderingMode> editorRenderingModeFromRawValue(std::string_view text) {
    if (text == "full") return EditorRenderingMode::full;
    if (text == "resizing") return EditorRenderingMode::resizing;
    return std::nullopt;
}

} // namespace penvarro::editor
