#include "windows/ToolbarItemCatalog.h"

#include "model/SymbolIcons.h"
#include "windows/ToolbarModel.h"

namespace penvarro::windows {

const std::vector<std::pair<std::string_view, std::string_view>>& toolbarSymbolIcons() {
    return model::symbolIcons();
}

std::optional<std::string_view> themedIconName(std::string_view symbol) {
    return model::themedIconName(symbol);
}

ToolbarItemSpec toolbarItemSpec(std::string_view id) {
    using K = ToolbarItemKind;
    using S = model::AppShortcut;
    if (id == toolbar::toggleSidebar)
        return {K::sidebarToggle,
                "sidebar.left",
                "Toggle Sidebar",
                "Toggle Sidebar",
                "",
                {S::toggleSidebarBackslash, S::toggleSidebarCtrlS}};
    if (id == toolbar::sidebarTrackingSeparator) return {K::trackingSeparator, "", "", "", "", {}};
    if (id == toolbar::space) return {K::space, "", "Space", "", "", {}};
    if (id == toolbar::flexibleSpace) return {K::flexibleSpace, "", "Flexible Space", "", "", {}};
    if (id == toolbar::navigateBack)
        return {K::historyButton, "chevron.backward", "Back", "Back", "navigateBack", {S::navigateBack}};
    if (id == toolbar::navigateForward)
        return {K::historyButton, "chevron.forward", "Forward", "Forward", "navigateForward", {S::navigateForward}};
    if (id == toolbar::htmlDisplayMode)
        return {K::group, "macwindow", "Web Preview", "Web Preview", "changeHTMLDisplayMode", {}};
    if (id == toolbar::readingMode)
        return {K::group, "book", "Read-Only Mode", "Read-Only Mode", "toggleReadingMode", {S::readingMode}};
    if (id == toolbar::fullWidth)
        return {K::group, "arrow.left.and.right", "Full Width", "Full Width", "toggleFullWidth", {S::fullWidth}};
    if (id == toolbar::toggleDiff)
        return {K::group, "plus.forwardslash.minus", "Show Diff", "Show Diff", "toggleDiff", {S::toggleDiff}};
    if (id == toolbar::pdfDarkMode)
        return {K::group, "circle.lefthalf.filled", "PDF Night Mode", "PDF Night Mode", "togglePDFDarkMode", {}};
    if (id == toolbar::newDocument)
        return {K::button, "doc.badge.plus", "New Document", "New Document", "newDocument", {S::newDocument}};
    if (id == toolbar::insertImage)
        return {K::button, "photo.badge.plus", "Insert Image", "Insert Image", "insertImage", {}};
    // The tooltip stays "Update now" although a click starts a check that offers the version.
    if (id == toolbar::updateIndicator)
        return {K::updateButton, "arrow.down.circle", "Update Available", "Update now", "", {}};
    if (id == toolbar::moreMenu) return {K::moreMenu, "ellipsis", "More", "More", "", {}};
    // Share has no desktop service to hand files to here: nobody builds it.
    return {};
}

} // namespace penvarro::windows
