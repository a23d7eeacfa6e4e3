/*
 * Holds a fixed table from symbol names to themed icon names and looks names up in it. Lookup
 * scans the table from the start and returns a view of the icon name, or nothing when no row
 * matches.
 */
#include "model/SymbolIcons.h"

namespace penvarro::model {

const std::vector<std::pair<std::string_view, std::string_view>>& symbolIcons() {
    // Built on the first call and kept until exit. The views point at string literals, so results
    // outlive any caller. Icons may repeat, as `go-next-symbolic` does for "chevron.forward" and
    // "arrow.right.circle", so an icon name does not lead back to one symbol.
    static const std::vector<std::pair<std::string_view, std::string_view>> table{
        {"sidebar.left", "sidebar-show-symbolic"},
        {"chevron.backward", "go-previous-symbolic"},
        {"chevron.forward", "go-next-symbolic"},
        {"macwindow", "web-browser-symbolic"},
        {"book", "accessories-dictionary-symbolic"},
        {"arrow.left.and.right", "format-justify-fill-symbolic"},
        {"plus.forwardslash.minus", "view-dual-symbolic"},
        {"circle.lefthalf.filled", "night-light-symbolic"},
        {"doc.badge.plus", "document-new-symbolic"},
        {"photo.badge.plus", "insert-image-symbolic"},
        {"arrow.down.circle", "software-update-available-symbolic"},
        {"ellipsis", "view-more-horizontal-symbolic"},
        {"chevron.left.forwardslash.chevron.right", "applications-engineering-symbolic"},
        {"arrow.turn.down.left", "format-justify-left-symbolic"},
        {"link", "insert-link-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"fileManager", "folder-open-symbolic"},
        {"sidebar.leading", "view-reveal-symbolic"},
        {"arrow.right.circle", "go-next-symbolic"},
        {"plus.rectangle.on.rectangle", "tab-new-symbolic"},
        {"macwindow.badge.plus", "window-new-symbolic"},
        {"arrow.up.forward.app", "send-to-symbolic"},
        {"finder", "system-file-manager-symbolic"},
    };
    return table;
}

std::optional<std::string_view> themedIconName(std::string_view symbol) {
    for (const auto& [name, icon] : symbolIcons()) {
        // Compares whole names, case included: "macwindow.badge.plus" finds its own row and is not
        // caught by the earlier "macwindow".
        if (name == symbol) return icon;
    }
    return std::nullopt;
}

} // namespace penvarro::model
