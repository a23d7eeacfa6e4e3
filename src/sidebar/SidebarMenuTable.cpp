/*
 * Builds the sidebar's context menus as plain lists of entries, without creating widgets or
 * touching the disk. Ordinary items carry a payload that says what to do and to which URL, while
 * tag rows and the batch Trash item carry a list of URLs instead. The menus for a tree node and
 * for a pin share one block of common items and add their own before or after it; the menu for
 * several selected items is put together separately.
 */
#include "sidebar/SidebarMenuTable.h"

namespace penvarro::sidebar {

using platform::FileURL;
using Kind = SidebarMenuPayload::Kind;

namespace {

// Always sets a payload, with the pin and the parent folder left empty. The callers that need one
// of them fill it in afterwards and rely on the payload being there.
SidebarMenuEntry item(std::string title, std::string icon, const FileURL& url, bool isDirectory, Kind kind) {
    SidebarMenuEntry entry;
    entry.title = std::move(title);
    entry.iconName = std::move(icon);
    entry.payload = SidebarMenuPayload{url, isDirectory, kind, std::nullopt, std::nullopt};
    return entry;
}

SidebarMenuEntry separator() {
    SidebarMenuEntry entry;
    entry.type = SidebarMenuEntry::Type::separator;
    return entry;
}

SidebarMenuEntry tagRow(std::vector<FileURL> urls) {
    SidebarMenuEntry entry;
    entry.type = SidebarMenuEntry::Type::tagRow;
    entry.urls = std::move(urls);
    return entry;
}

// Keeps the clicked item in the payload's url and the place to create in apart from it, since for
// a file the two differ.
SidebarMenuEntry newItem(std::string title, std::string icon, const FileURL& url, bool isDirectory, Kind kind,
                         const FileURL& folder) {
    auto entry = item(std::move(title), std::move(icon), url, isDirectory, kind);
    entry.payload->parentDirectory = folder;
    return entry;
}

} // namespace

SidebarMenuTable::Entries SidebarMenuTable::nodeMenu(const FileURL& url, bool isDirectory, bool isCompactChain,
                                                     bool canPin, const std::optional<FileURL>& currentFile) {
    Entries menu;
    FileURL folder;
    // The branch also settles where new items go: a folder receives them itself, a file passes
    // them to the folder that holds it, so a click on /a/b.txt creates in /a.
    if (isDirectory) {
        if (canPin) menu.push_back(item("Pin to Sidebar", "view-pin-symbolic", url, true, Kind::pinToSidebar));
        folder = url;
    } else {
        // The file already open gets no items to open it again. Both sides are standardized, so
        // that different spellings of one path can still match. With no current file the items are
        // offered.
        if (!currentFile || url.standardized() != currentFile->standardized()) {
            menu.push_back(item("Open in New Tab", "tab-new-symbolic", url, false, Kind::openInNewTab));
            menu.push_back(item("Open in New Window", "window-new-symbolic", url, false, Kind::openInNewWindow));
        }
        menu.push_back(item("Open with Default App", "document-open-symbolic", url, false, Kind::openWithDefaultApp));
        folder = url.deletingLastPathComponent();
    }
    menu.push_back(separator());
    menu.push_back(newItem("New Document", "document-new-symbolic", url, isDirectory, Kind::newDocument, folder));
    menu.push_back(newItem("New Folder", "folder-new-symbolic", url, isDirectory, Kind::newFolder, folder));
    // A compact chain gets the same items but no Rename.
    appendCommonItems(menu, url, isDirectory, !isCompactChain);
    return menu;
}

SidebarMenuTable::Entries SidebarMenuTable::pinMenu(const model::PinnedLocation& pin) {
    Entries menu;
    // A pin is addressed by its last known path and treated as a folder, so the common items act
    // on that path.
    const FileURL url(std::filesystem::path(pin.lastKnownPath), true);
    appendCommonItems(menu, url, true, true);
    menu.push_back(separator());
    auto unpin = item("Unpin from Sidebar", "list-remove-symbolic", url, true, Kind::unpinFromSidebar);
    // Unpinning works from this copy of the pin, not from the URL; without it the action would do
    // nothing.
    unpin.payload->pin = pin;
    menu.push_back(std::move(unpin));
    return menu;
}

SidebarMenuTable::Entries SidebarMenuTable::multiSelectionMenu(const std::vector<FileURL>& urls) {
    Entries menu;
    menu.push_back(tagRow(urls));
    menu.push_back(separator());
    SidebarMenuEntry trash;
    // Has its own type and no payload: it acts on the whole list, which a payload with its single
    // URL could not hold. Three URLs give "Move to Trash (3 items)".
    trash.type = SidebarMenuEntry::Type::batchTrash;
    trash.title = "Move to Trash (" + std::to_string(urls.size()) + " items)";
    trash.iconName = "user-trash-symbolic";
    trash.urls = urls;
    menu.push_back(std::move(trash));
    return menu;
}

// Adds to the end of the menu without a separator before or after the block, so a caller that
// wants one puts it there, as the pin menu does before its unpin item. The order of the calls is
// the order shown.
void SidebarMenuTable::appendCommonItems(Entries& menu, const FileURL& url, bool isDirectory, bool includeRename) {
    if (includeRename) menu.push_back(item("Rename", "document-edit-symbolic", url, isDirectory, Kind::rename));
    menu.push_back(item("Copy", "edit-copy-symbolic", url, isDirectory, Kind::copyFile));
    menu.push_back(item("Copy Path", "insert-link-symbolic", url, isDirectory, Kind::copyPath));
    menu.push_back(item("Move to Trash", "user-trash-symbolic", url, isDirectory, Kind::moveToTrash));
    menu.push_back(separator());
    // The tag row takes a list, here of one, so single and multiple selections share the same kind
    // of entry.
    menu.push_back(tagRow({url}));
    menu.push_back(separator());
    menu.push_back(
        item("Show in File Manager", "system-file-manager-symbolic", url, isDirectory, Kind::showInFileManager));
}

} // namespace penvarro::sidebar
