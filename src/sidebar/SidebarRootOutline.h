#pragma once

#include <giomm/liststore.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/gestureclick.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "model/OpenRequest.h"
#include "sidebar/SidebarMenuActions.h"
#include "sidebar/SidebarMenuTable.h"
#include "sidebar/SidebarOutlineInteractionHandling.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarRootDataSource.h"

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::sidebar {

class SidebarOutlineView;
class SidebarTreeAdapter;
class SidebarSectionHeaderCell;

// The root list of a window's sidebar on screen: an outline drawing a SidebarRootDataSource,
// with clicks, Return and section headers sent to it, pin rows and file rows that can be
// dragged, and a drop target that asks the data source what a drop does. Drops read what the
// folder outline's drops read; the row taking a drop is marked, and a closed folder a drag
// rests on opens after a wait, as there. Drops over the list are its own: the window's drop
// target never takes one it refused. Main thread only.
class SidebarRootOutline : public SidebarRootOutlinePort,
                           public SidebarOutlineInteractionHandling,
                           public std::enable_shared_from_this<SidebarRootOutline> {
public:
    // The pin-row type as offered by a drag.
    static constexpr const char* pinRowMimeType = pinnedLocationRowType;

    // Builds the outline over `source` and binds the two together.
    static std::shared_ptr<SidebarRootOutline> create(std::shared_ptr<SidebarRootDataSource> source);
    ~SidebarRootOutline() override;

    SidebarOutlineView& outline() { return *outline_; }

    // Follows the store's pins, the sidebar controller, the Git status and the pins' tags
    // (the rows load at once), and selects the file the controller asks to reveal once its row
    // is in the list.
    void startFollowing();
    void revealPendingFile();
    // The pointer entered or left the sidebar: the section headers' buttons fade in or out.
    void sidebarHoverChanged();

    // --- Set by the owner (the rows' menus) ---
    // Opens a file in a new tab or a new window; none leaves those items without effect.
    std::function<void(const platform::FileURL&, model::OpenRequest::Source, model::OpenRequest::Preference)>
        openElsewhere;
    // The window's current file: its row's menu offers no new tab or window.
    std::function<std::optional<platform::FileURL>()> currentFile;
    // Gives the window's document the keyboard (a file opened with Return or a double click).
    std::function<void()> focusDocument;
    // A document was just created from a row's menu.
    std::function<void(const platform::FileURL&)> onNewDocumentCreated;
    // Starts the inline rename of a file row (set at creation; an owner may replace it);
    // without it "Rename" does nothing and a new folder keeps its name.
    std::function<void(unsigned row)> beginRename;

    // The primary-button clicks on rows (acted on at release, so that a drag acts on nothing).
    Gtk::GestureClick& clickGesture() { return *click_; }

    // --- Dragging and dropping ---
    Gtk::DropTarget& dropTarget() { return *dropTarget_; }
    // What a drag of `row` carries; null for a row that cannot be dragged (section headers).
    Glib::RefPtr<Gdk::ContentProvider> dragContent(unsigned row);
    // Whether `content` is a drag started in this outline.
    bool isOwnDragContent(GdkContentProvider* content) const;
    // A pointer motion at (x, y) of the list of a drag whose content reads as `value`: the row
    // that would take it is marked, a closed folder under it starts its wait, and the answer is
    // what the pointer shows. The drop target's motions come here.
    Gdk::DragAction dragMotion(const Glib::ValueBase& value, double x, double y);

    // --- SidebarRootOutlinePort ---
    void reloadRows() override;
    void reloadBrowseSection() override;
    void refreshVisibleRows() override;
    bool isExpanded(const model::FileNode::Ptr& node) override;
    void setExpanded(const model::FileNode::Ptr& node, bool expanded) override;
    bool selectRow(const model::SidebarOutlineItemID& id) override;

    // --- SidebarOutlineInteractionHandling ---
    void handleReturnKey(SidebarOutlineView& outline) override;
    // The selected file rows go to the Trash as one undo step; pins are never trashed.
    void handleDeleteKey(SidebarOutlineView& outline) override;
    std::optional<SidebarContextMenu> contextMenu(SidebarOutlineView& outline, unsigned row) override;
    void toggleExpansion(SidebarOutlineItem& item) override;
    void requestAddPin() override;

    // The menu of `row` as data: several selected file rows (the row among them) get the
    // multiple-selection menu, a pin row the pin's menu, a file or folder row its own; none for
    // section headers.
    std::optional<SidebarMenuTable::Entries> menuEntries(unsigned row) const;
    // Carries out a chosen menu entry; an item whose pin or file is gone does nothing.
    void performMenuEntry(const SidebarMenuEntry& entry);

    // The data-source row of an outline item.
    std::optional<SidebarRootItem> rootItem(const SidebarOutlineItem& item) const;
    // The outline row showing `id`, if it is on the list.
    std::optional<unsigned> rowOf(const model::SidebarOutlineItemID& id) const;

private:
    // Whether the item is a file row that opens in the window.
    static bool opensInWindow(const SidebarRootItem& item);
    // The next document opened takes the keyboard, and the one shown takes it now.
    void handKeyboardToDocument();
    // A section header's button (its kind, and shown only while the pointer is over the sidebar).
    void configureSectionCell(const SidebarOutlineItem& item, SidebarSectionHeaderCell& cell);
    explicit SidebarRootOutline(std::shared_ptr<SidebarRootDataSource> source);
    void build();
    SidebarMenuActions menuActions();
    Glib::RefPtr<SidebarOutlineItem> outlineItem(const SidebarRootItem& item) const;
    // A kept row shows what `item` shows now; its Git status stays the one it was told unless
    // the row now stands for another folder, whose status it reads once.
    void refreshItem(SidebarOutlineItem& row, const SidebarRootItem& item) const;
    // The rows of the pins (`pins`) or of the files and folders under the current location
    // whose status `change` names take it and are drawn again.
    void applyGitStatus(const model::GitStatusChange& change, bool pins);
    // Brings `store` in line with `items` by the smallest splice.
    void updateStore(const Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>>& store,
                     const std::vector<SidebarRootItem>& items);
    std::vector<model::SidebarOutlineItemID> selectedIDs() const;
    // Bound rows draw their items' configuration again.
    void rebindVisibleRows();
    Glib::RefPtr<Gio::ListModel> childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item);
    void restoreExpansion();
    void expansionChanged(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded);
    struct Press {
        int presses = 1;
        double x = 0, y = 0;
        int disclosureRow = -1; // the row whose expander the press hit, −1 for none
    };
    void handleClick(const Press& press);
    // What a drag carries, read from the drop target's value and the drag itself.
    RootDragInfo dragInfo(const Glib::ValueBase& value) const;
    // The drag over the list, read (and its files looked at) once for all its pointer motions.
    const RootDragInfo& currentDrag(const Glib::ValueBase& value);
    // Where over the list (x, y) is for a drag.
    struct Over {
        std::optional<unsigned> row;
        Glib::RefPtr<SidebarOutlineItem> item;
        RootDropTarget target;
    };
    Over overAt(double x, double y, const RootDragInfo& info);
    // The row marked as taking the drop; none when it is refused or moves a pin.
    const SidebarOutlineItem* dropHighlight(const Over& over, const RootDropDecision& decision) const;
    void springLoad(const Over& over, const RootDragInfo& info);
    void dragLeft();
    bool drop(const Glib::ValueBase& value, double x, double y);
    std::shared_ptr<SidebarRootDataSource> source_;
    std::unique_ptr<SidebarOutlineView> outline_;
    // The folder outline's handling of file rows, over this outline (the same tree): Delete
    // moves the selected ones to the Trash, and a row's name is edited in place.
    std::unique_ptr<SidebarTreeAdapter> fileRows_;
    Glib::RefPtr<Gtk::DragSource> dragSource_;
    Glib::RefPtr<Gtk::DropTarget> dropTarget_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    // The sections; made by the first reload, then kept and updated.
    Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> top_;
    // The children list of each row the outline opened, kept and updated while its node is in
    // the tree, by the row's section or node.
    struct Children {
        SidebarRootItem owner;
        Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> store;
    };
    std::unordered_map<const void*, Children> childStores_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    std::uint64_t pinStatusListener_ = 0;
    std::uint64_t fileStatusListener_ = 0;
    std::optional<Press> press_;
    struct DragOver {
        GdkDrop* drop = nullptr; // compared only; forgotten when the drag leaves or drops
        RootDragInfo info;
    };
    std::optional<DragOver> dragOver_;
    bool restoring_ = false;
    bool showedBrowseSection_ = false;
};

} // namespace penvarro::sidebar
