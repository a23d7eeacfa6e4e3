#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/OpenRequest.h"
#include "model/PinnedLocation.h"
#include "platform/FileURL.h"
#include "sidebar/SidebarMenuPayload.h"

namespace penvarro::filetree {
class LocationStore;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::sidebar {

// The one action method of sidebar context menus: carries out a chosen item's payload through
// the services the owner hands in. A service left empty makes its items do nothing. Main
// thread only.
struct SidebarMenuActions {
    using FileURL = platform::FileURL;

    std::function<void(const model::PinnedLocation&)> unpin;
    std::function<void(const FileURL&)> pinFolder;
    std::function<std::optional<FileURL>(const FileURL& folder)> createNewDocument;
    std::function<std::optional<FileURL>(const FileURL& folder)> createNewFolder;
    std::function<void(const FileURL&)> onNewDocumentCreated;
    std::function<void(const FileURL&)> onOpenFile;
    // The inline rename of a new folder starts once its row exists.
    std::function<void(const FileURL&)> renameWhenShown;
    std::function<void(const FileURL&)> showInFileManager;
    std::function<void(const FileURL&)> openWithDefaultApp;
    std::function<void(const FileURL&, model::OpenRequest::Source, model::OpenRequest::Preference)> open;
    std::function<std::optional<unsigned>(const FileURL&)> rowForURL;
    std::function<void(unsigned row)> beginRename;
    std::function<void(const std::vector<FileURL>&)> copyFiles;
    std::function<void(const std::string&)> copyText;
    std::function<void(const std::vector<FileURL>&)> trashItems;
    // A colour picked in the tag row built with `selected` for `urls`.
    using TagColorPick = std::function<void(int labelNumber, const std::set<int>& selected,
                                            const std::vector<FileURL>& urls)>;
    TagColorPick pickTagColor;

    // The sidebars' tag pick: the colour is written on a worker, then the controller's rows and
    // the store's pins showing those files' tags are refreshed (either may be gone by then).
    static TagColorPick backgroundTagColorPick(std::weak_ptr<filetree::SidebarController> controller,
                                               std::weak_ptr<filetree::LocationStore> store);

    void perform(const SidebarMenuPayload& payload) const;
    // The multiple-selection Trash item.
    void performBatchTrash(const std::vector<FileURL>& urls) const;
};

} // namespace penvarro::sidebar
