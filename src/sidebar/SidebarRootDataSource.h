#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/FileNode.h"
#include "model/PinnedLocation.h"
#include "model/SidebarOutlineItemID.h"
#include "platform/Defaults.h"
#include "platform/FileURL.h"
#include "sidebar/RootDropDecision.h"
#include "sidebar/SidebarItemCellConfiguration.h"

namespace penvarro::filetree {
class FileOperationService;
class LocationStore;
class SidebarController;
class SidebarSectionItem;
} // namespace penvarro::filetree

namespace penvarro::git {
class GitStatusManager;
}

namespace penvarro::sidebar {

// A row of the root outline: a section header, a pinned location or a file of the current
// location. Pins are values: their rows are found again by their identifier.
struct SidebarRootItem {
    using Section = std::shared_ptr<filetree::SidebarSectionItem>;
    std::variant<Section, model::PinnedLocation, model::FileNode::Ptr> value;

    const Section* section() const { return std::get_if<Section>(&value); }
    const model::PinnedLocation* pin() const { return std::get_if<model::PinnedLocation>(&value); }
    const model::FileNode::Ptr* node() const { return std::get_if<model::FileNode::Ptr>(&value); }
};

// What the data source asks of the outline that shows it (the outline is built over it).
class SidebarRootOutlinePort {
public:
    virtual ~SidebarRootOutlinePort() = default;
    // Rebuilds every row from the data source: sections open as their items say, folders as
    // their nodes say, the selected pin (else the selected files) selected again.
    virtual void reloadRows() = 0;
    // Rebuilds the rows under "Current Location".
    virtual void reloadBrowseSection() = 0;
    // Applies the data source's configuration to the rows on screen again.
    virtual void refreshVisibleRows() = 0;
    // Whether a folder's row is open.
    virtual bool isExpanded(const model::FileNode::Ptr& node) = 0;
    virtual void setExpanded(const model::FileNode::Ptr& node, bool expanded) = 0;
    // Selects the row with `id` alone and scrolls to it; false when there is none.
    virtual bool selectRow(const model::SidebarOutlineItemID& id) = 0;
};

// The root list of a window's sidebar: "Pinned Locations", one row per pin, then, while no pin
// is selected and the tree has a root, "Current Location" with that folder's files. Decides
// what rows there are, what clicks, Return and drops do, and when the outline reloads; the
// outline (set with setOutline) draws the rows. Main thread only.
// Wider than 40: every row, click, key, update and drop rule of the root list, for its outline.
class SidebarRootDataSource : public std::enable_shared_from_this<SidebarRootDataSource> {
public:
    using FileURL = platform::FileURL;
    using Item = SidebarRootItem;

    static std::shared_ptr<SidebarRootDataSource> create(
        std::shared_ptr<filetree::LocationStore> store, std::shared_ptr<filetree::SidebarController> sidebarController,
        std::shared_ptr<filetree::FileOperationService> fileOperationService,
        platform::Defaults& defaults = platform::Defaults::standard());
    ~SidebarRootDataSource();

    // --- Set by the owner ---
    std::weak_ptr<git::GitStatusManager> gitStatusManager;
    std::function<void(const model::PinnedLocation&)> onSelectPin;
    std::function<void(const FileURL&)> onOpenFile;
    std::function<void()> onBrowseUp;
    // Whether the pointer is over the sidebar (the section buttons show then).
    std::function<bool()> sidebarHoverProvider;
    // Opens a file in the desktop's default application (double click on a file the program
    // cannot open).
    std::function<void(const FileURL&)> openWithDefaultApp;

    void setOutline(std::weak_ptr<SidebarRootOutlinePort> outline) { outline_ = std::move(outline); }
    const std::shared_ptr<filetree::LocationStore>& store() const { return store_; }
    const std::shared_ptr<filetree::SidebarController>& sidebarController() const { return sidebarController_; }
    const std::shared_ptr<filetree::FileOperationService>& fileOperationService() const {
        return fileOperationService_;
    }

    // --- Rows ---
    const std::vector<model::PinnedLocation>& pinnedLocations() const { return pinnedLocations_; }
    const Item::Section& pinnedLocationsSection() const { return pinnedLocationsSection_; }
    const Item::Section& browseSection() const { return browseSection_; }
    // No pin selected and a tree root.
    bool showsBrowseSection() const;
    // "Pinned Locations", then "Current Location" when it shows.
    std::vector<Item> sectionItems() const;
    // The rows under `item`: pins, the current location's files (chains folded), a folder's.
    std::vector<Item> children(const Item& item) const;
    // Sections and folders open; pins and files do not.
    static bool isExpandable(const Item& item);
    // The row with `id` among the pins and the loaded files of the current location.
    std::optional<Item> itemWithID(const model::SidebarOutlineItemID& id) const;
    // The folder of a pin row.
    static FileURL pinFolder(const model::PinnedLocation& pin);
    // What a row shows but its Git status, which a row reads once when made (gitStatus) and then
    // takes from the changes it is told.
    SidebarItemCellConfiguration pinConfiguration(const model::PinnedLocation& pin) const;
    SidebarItemCellConfiguration configuration(const Item& item) const;
    // The Git status of a pin's folder (rolled up) or a file row now; none for sections.
    std::optional<model::GitFileStatus> gitStatus(const Item& item) const;

    // --- Clicks and keys ---
    struct Click {
        bool control = false; // Ctrl or Shift only change the selection
        bool shift = false;
        bool onDisclosure = false; // the outline has already toggled the row
    };
    enum class RowAction { none, selectPin, openFile, toggleFolder };
    static RowAction rowAction(const Item& item, const Click& click);
    void performRowAction(const Item& item, const Click& click);
    // Double click: a file the program cannot open goes to its default application.
    void openExternalFile(const Item& item);
    // Return or keypad Enter on the selected row: the click without its modifiers.
    void activate(const Item& item);
    // A row was opened or closed by the user: sections remember it, folders record and load.
    void itemExpansionChanged(const Item& item, bool expanded);
    // The header's "+".
    void requestAddPin();

    // --- Updates ---
    // Takes the store's pins; reloads when any pin's id, name, folder or order differs (and
    // always the first time). True when the list differed.
    bool updatePinnedLocations(const std::vector<model::PinnedLocation>& pins);
    void reloadAll();
    // Follows the sidebar controller's counters: a new tree reloads, a new content recolours.
    void syncWithController();
    void refreshVisibleRows();
    // Selects the row of `url`; true when it is in the outline.
    bool revealFile(const FileURL& url);
    unsigned reloadCount() const { return reloadCount_; }

    // --- Dragging and dropping ---
    // The pin-row text of `pin` (its position), none when it is not pinned here.
    std::optional<std::string> pinRowPayload(const model::PinnedLocation& pin) const;
    // Where a drop onto a row goes.
    RootDropTarget dropTargetOnto(const Item& item) const;
    // Where a drag over the list is: over `item` (none below the rows), in its lower half or
    // not. A dragged pin goes between pins: before a pin row's upper half, after its lower
    // half, first over the "Pinned Locations" header.
    RootDropTarget dropTargetAt(const std::optional<Item>& item, bool lowerHalf, bool draggingPin) const;
    // The folder a drop onto a file row goes into: a folder's own (the end of its chain), a
    // file's parent.
    static FileURL dropFolder(const model::FileNode& node);
    RootDropDecision validateDrop(const RootDropTarget& target, const RootDragInfo& drag) const;
    // Carries a drop out; true when it did something.
    bool acceptDrop(const RootDropTarget& target, const RootDragInfo& drag);

private:
    SidebarRootDataSource(std::shared_ptr<filetree::LocationStore> store,
                          std::shared_ptr<filetree::SidebarController> sidebarController,
                          std::shared_ptr<filetree::FileOperationService> fileOperationService,
                          platform::Defaults& defaults);
    SidebarItemCellConfiguration fileConfiguration(const model::FileNode& node) const;
    // Pins the existing folders among `urls` and opens the existing files; true when any existed.
    bool pinDroppedItems(const std::vector<FileURL>& urls);
    std::vector<Item> nodeItems(const std::vector<model::FileNode::Ptr>& nodes) const;
    std::optional<FileURL> currentLocation() const;

    std::vector<model::PinnedLocation> pinnedLocations_;
    std::shared_ptr<filetree::LocationStore> store_;
    std::shared_ptr<filetree::SidebarController> sidebarController_;
    std::shared_ptr<filetree::FileOperationService> fileOperationService_;
    platform::Defaults& defaults_;
    std::uint64_t lastSeenTreeRevision_ = 0;
    std::uint64_t lastSeenContentRevision_ = 0;
    bool hasInitiallyLoaded_ = false;
    Item::Section browseSection_;
    Item::Section pinnedLocationsSection_;
    std::weak_ptr<SidebarRootOutlinePort> outline_;
    unsigned reloadCount_ = 0;
};

} // namespace penvarro::sidebar
