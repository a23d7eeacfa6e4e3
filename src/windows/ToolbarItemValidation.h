#pragma once

#include <optional>
#include <string_view>

#include "editor/EditorValueTypes.h"
#include "model/AppearanceChoices.h"
#include "model/FileOpenability.h"
#include "model/HTMLDisplayMode.h"

namespace penvarro::windows {

// Identifiers of the document toolbar's items.
namespace toolbar {
inline constexpr std::string_view toggleSidebar = "com.penvarro.ToolbarItem.toggleSidebar";
inline constexpr std::string_view navigateBack = "com.penvarro.ToolbarItem.navigateBack";
inline constexpr std::string_view navigateForward = "com.penvarro.ToolbarItem.navigateForward";
inline constexpr std::string_view htmlDisplayMode = "com.penvarro.ToolbarItem.htmlDisplayMode";
inline constexpr std::string_view newDocument = "com.penvarro.ToolbarItem.newDocument";
inline constexpr std::string_view readingMode = "com.penvarro.ToolbarItem.readingMode";
inline constexpr std::string_view fullWidth = "com.penvarro.ToolbarItem.fullWidth";
inline constexpr std::string_view share = "com.penvarro.ToolbarItem.share";
inline constexpr std::string_view moreMenu = "com.penvarro.ToolbarItem.moreMenu";
inline constexpr std::string_view toggleDiff = "com.penvarro.ToolbarItem.toggleDiff";
inline constexpr std::string_view insertImage = "com.penvarro.ToolbarItem.insertImage";
inline constexpr std::string_view pdfDarkMode = "com.penvarro.ToolbarItem.pdfDarkMode";
inline constexpr std::string_view updateIndicator = "com.penvarro.ToolbarItem.updateIndicator";
} // namespace toolbar

// Everything toolbar validation reads of the window and the application, taken at one moment.
struct ToolbarValidationState {
    // Appearance settings.
    bool readingMode = false;
    bool fullWidth = false;
    model::AppearanceMode appearanceMode = model::AppearanceMode::followSystem;
    model::PDFDarkModePreference pdfDarkModePreference = model::PDFDarkModePreference::appDefault;
    bool systemAppearanceIsDark = false; // the desktop's colour scheme prefers dark
    // Window state.
    bool forceEditable = false;
    std::optional<editor::EditorRenderMode> renderMode;
    int historyIndex = -1;
    int historyCount = 0;
    bool hasFile = false;
    bool fileIsHTML = false;
    std::optional<model::FileOpenability> openability;
    bool htmlPreviewLoading = false;
    model::HTMLDisplayMode htmlDisplayMode = model::HTMLDisplayMode::code;
    bool hasGitStateForCurrentFile = false;
    bool currentFileHasUncommittedChanges = false;
    bool gitDiffEnabled = false;
    // The sidebar's state saved while the version browser is shown.
    std::optional<bool> sidebarStateCache;
};

struct ToolbarItemValidation {
    bool enabled = true;
    // The selected state of a group item's first segment; none when validation leaves it alone.
    std::optional<bool> segmentSelected;
    bool operator==(const ToolbarItemValidation&) const = default;
};

// Whether the appearance is dark: the mode dark, or following the desktop while it is dark.
bool isDarkAppearance(const ToolbarValidationState& state);

// The enabled state of the item `identifier` and, for group items (`isGroup`), the selected
// state of its first segment. A pure function of `state`.
ToolbarItemValidation validateToolbarItem(std::string_view identifier, bool isGroup,
                                          const ToolbarValidationState& state);

} // namespace penvarro::windows
