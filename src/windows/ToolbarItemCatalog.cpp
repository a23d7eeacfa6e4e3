#include "windows/ToolbarItemCatalog.h"

#include "model/SymbolIcons.h"
#include "windows/CommandTable.h"
#include "windows/ToolbarModel.h"

namespace penvarro::windows {

const std::vector<std::pair<std::string_view, std::string_view>>& toolbarSymbolIcons() {
    return model::symbolIcons();
}

std::optional<std::string_view> themedIconName(std::string_view symbol) {
    return model::themedIconName(symbol);
}

namespace {

// An item that runs a command: its action and the keys its tooltip shows come from the
// command's row.
ToolbarItemSpec commandItem(ToolbarItemKind kind, std::string_view symbol, std::string_view label, CommandID id) {
    const Command& command = CommandTable::of(id);
    return {kind, symbol, label, label, command.name, command.shortcuts};
}

} // namespace

ToolbarItemSpec toolbarItemSpec(std::string_view id) {
    using K = ToolbarItemKind;
    using C = CommandID;
    // The window toggles its own sidebar; the tooltip shows the command's keys.
    if (id == toolbar::toggleSidebar)
        return {K::sidebarToggle,
                "sidebar.left",
                "Toggle Sidebar",
                "Toggle Sidebar",
                "",
                CommandTable::of(C::toggleSidebar).shortcuts};
    if (id == toolbar::sidebarTrackingSeparator) return {K::trackingSeparator, "", "", "", "", {}};
    if (id == toolbar::space) return {K::space, "", "Space", "", "", {}};
    if (id == toolbar::flexibleSpace) return {K::flexibleSpace, "", "Flexible Space", "", "", {}};
    if (id == toolbar::navigateBack) return commandItem(K::historyButton, "chevron.backward", "Back", C::navigateBack);
    if (id == toolbar::navigateForward)
        return commandItem(K::historyButton, "chevron.forward", "Forward", C::navigateForward);
    if (id == toolbar::htmlDisplayMode)
        return commandItem(K::group, "macwindow", "Web Preview", C::changeHTMLDisplayMode);
    if (id == toolbar::readingMode) return commandItem(K::group, "book", "Read-Only Mode", C::toggleReadingMode);
    if (id == toolbar::fullWidth)
        return commandItem(K::group, "arrow.left.and.right", "Full Width", C::toggleFullWidth);
    if (id == toolbar::toggleDiff) return commandItem(K::group, "plus.forwardslash.minus", "Show Diff", C::toggleDiff);
    if (id == toolbar::pdfDarkMode)
        return commandItem(K::group, "circle.lefthalf.filled", "PDF Night Mode", C::togglePDFDarkMode);
    if (id == toolbar::newDocument) return commandItem(K::button, "doc.badge.plus", "New Document", C::newDocument);
    if (id == toolbar::insertImage) return commandItem(K::button, "photo.badge.plus", "Insert Image", C::insertImage);
    // The tooltip stays "Update now" although a click starts a check that offers the version.
    if (id == toolbar::updateIndicator)
        return {K::updateButton, "arrow.down.circle", "Update Available", "Update now", "", {}};
    if (id == toolbar::moreMenu) return {K::moreMenu, "ellipsis", "More", "More", "", {}};
    // Share has no desktop service to hand files to here: nobody builds it.
    return {};
}

} // namespace penvarro::windows
