#pragma once

#include <giomm/listmodel.h>
#include <gtkmm/listview.h>
#include <gtkmm/multiselection.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/slicelistmodel.h>
#include <gtkmm/treelistmodel.h>
#include <gtkmm/treelistrow.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/KeyEvent.h"
#include "sidebar/SidebarOutlineInteraction.h"
#include "sidebar/SidebarOutlineInteractionHandling.h"
#include "sidebar/SidebarOutlineItem.h"

namespace penvarro::sidebar {

class FileIconCache;
class SidebarHoverRow;
class SidebarItemCell;
class SidebarSectionHeaderCell;

// The outline both sidebar lists are made of: a list of SidebarOutlineItem rows with
// expanders over a tree model, a hover highlight that follows the pointer (also while
// scrolling and after reloads), keyboard commands and context menus forwarded to its owner,
// section headers that toggle when clicked outside their buttons, type-select, and Select All
// sent to the window's editor. Rows are recycled: everything a row shows is applied when it is
// bound. Main thread only.
// Wider than 40: a list widget whose owners reach its rows, selection, hover and hooks directly.
class SidebarOutlineView : public Gtk::ScrolledWindow {
public:
    // The children of an item: null for an item that never has any (a file), an empty model
    // for a folder whose children are not there yet.
    using ChildrenProvider = std::function<Glib::RefPtr<Gio::ListModel>(const Glib::RefPtr<SidebarOutlineItem>&)>;

    explicit SidebarOutlineView(FileIconCache& icons);
    SidebarOutlineView();
    ~SidebarOutlineView() override;

    // --- Owner ---
    std::weak_ptr<SidebarOutlineInteractionHandling> interactionHandler;
    // A row was expanded or collapsed by the user.
    std::function<void(const Glib::RefPtr<SidebarOutlineItem>&, bool expanded)> onExpansionChanged;
    // A primary-button click on an item row, at its release on the row it was pressed on:
    // whether Ctrl or Shift was held (the click only changes the selection then) and the press
    // count (2 for a double click).
    std::function<void(unsigned row, bool extendsSelection, int presses)> onRowClicked;
    // The selection changed (by the user or by the owner).
    std::function<void()> onSelectionChanged;
    // Before the rows are searched by their titles (typing a name): lists still taking in their
    // rows take them all.
    std::function<void()> willSearchRows;
    // Called before an item row is drawn: the owner brings what the item shows up to date.
    std::function<void(SidebarOutlineItem&)> willBindItem;
    // Called after an item row was drawn into its cell (an inline rename waiting for the row's
    // cell starts there).
    std::function<void(SidebarOutlineItem&, SidebarItemCell&)> didBindItem;
    // Called after a section header row was given its section: the owner sets up its button.
    std::function<void(SidebarOutlineItem&, SidebarSectionHeaderCell&)> didBindSection;
    // The next document a row opens takes the keyboard (Return or a double click), as a
    // single click's does not.
    void handKeyboardToNextOpen();
    // Ctrl+A: selects the window's editor text (the outline never selects all its rows);
    // without it the key does nothing.
    std::function<void()> selectAllInEditor;

    // Shows `topLevel` (items of type SidebarOutlineItem), with children from `children`.
    void setContent(Glib::RefPtr<Gio::ListModel> topLevel, ChildrenProvider children);

    // --- Rows ---
    Gtk::ListView& listView() { return list_; }
    const Glib::RefPtr<Gtk::TreeListModel>& treeModel() const { return tree_; }
    // The list's selection over every row (a list still showing its first screenful first
    // shows them all).
    const Glib::RefPtr<Gtk::MultiSelection>& selection() const {
        showAllRows();
        flushHeldRowChanges();
        return selection_;
    }
    // Until the matching release, the list view hears of rows coming and going as one change at
    // the end (holds nest): opening many folders at once then makes and binds each row widget
    // once, not once per folder. The rows themselves (rowCount, itemAt, rowAt) change at once;
    // reading the selection tells the list view what is held so far.
    void holdRowChanges();
    void releaseRowChanges();
    // Whether the list view holds every row yet: a list filled from empty shows its first
    // screenful on the next frame, then a screenful more each frame until the view has made its
    // row widgets (one for each of up to 200 items), then the rest.
    bool showsAllRows() const;
    // Out of sight: the view keeps the rows of one screenful only, so that showing it again (a
    // slide back in) makes no more row widgets than its first frame draws. Only a list at its top
    // with no selection below that screenful is cut; anything that selects or scrolls still gets
    // every row at once. `showEveryRowAgain` gives the rest once the list is in place.
    void keepOneScreenfulWhileHidden();
    void showEveryRowAgain();
    unsigned rowCount() const;
    Glib::RefPtr<SidebarOutlineItem> itemAt(unsigned row) const;
    Glib::RefPtr<Gtk::TreeListRow> rowAt(unsigned row) const;
    // The selected rows, ascending.
    std::vector<unsigned> selectedRows() const;
    // Scrolls so that `row` is on screen and focused.
    void scrollToRow(unsigned row);
    // The row at a point of the list's coordinates; none between or below rows.
    std::optional<unsigned> rowAtPoint(double x, double y);
    // The row widget showing `row`, when it is bound.
    SidebarHoverRow* boundRow(unsigned row) const;
    // The row showing `item`; none when no row does. Rows are indexed once per change of the
    // list, so lookups between changes cost no walk.
    std::optional<unsigned> rowOfItem(const SidebarOutlineItem* item) const;
    // Draws the bound rows again from their items (what they show changed, the rows did not).
    void reconfigureBoundRows();
    // Draws again only the bound rows of `items`.
    void reconfigureBoundRows(const std::vector<Glib::RefPtr<SidebarOutlineItem>>& items);
    // Marks the row of `item` as where a drag would drop (none: no row is marked).
    void setDropTargetItem(const SidebarOutlineItem* item);
    const SidebarOutlineItem* dropTargetItem() const { return dropTargetItem_; }
    void focusList();

    // --- Hover ---
    int hoveredRow() const { return interaction_.hoveredRow(); }
    void setHoveredRow(int row);
    // Sets the hovered row from where the pointer is now (none outside the list).
    void refreshHoverFromPointer();

    // --- Clicks, keys and menus ---
    // The row whose expander the click being handled hit; none between clicks.
    const std::optional<int>& disclosureClickRow() const { return interaction_.disclosureClickRow(); }
    // A key press as the list's key controller sees it; true when the outline took it.
    bool handleKey(const model::KeyEvent& event);
    // Asks the owner for `row`'s menu and shows it at the row; false when there is none.
    bool showContextMenu(unsigned row);
    // The context menu last shown (kept until the next one).
    Gtk::PopoverMenu* contextMenuPopover() { return popover_.get(); }

    // Used by type-select: the clock it reads (tests set it).
    std::function<SidebarOutlineInteraction::Clock::time_point()> clock = [] {
        return SidebarOutlineInteraction::Clock::now();
    };

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void build();
    // Logs (at debug level) where the row the pointer came over lies in the window.
    void logHoveredRow(unsigned row, SidebarHoverRow& widget);
    // The primary-button press at a point of the list (a header toggles, an expander click is
    // noted); true when the outline took the click.
    bool handlePrimaryPress(double x, double y);
    void handlePrimaryRelease();
    // A secondary-button press at a point of the list: the row's menu.
    void handleSecondaryPress(double x, double y);
    void setUpRow(const Glib::RefPtr<Gtk::ListItem>& item);
    void bindRow(const Glib::RefPtr<Gtk::ListItem>& item);
    void unbindRow(const Glib::RefPtr<Gtk::ListItem>& item);
    void tearDownRow(const Glib::RefPtr<Gtk::ListItem>& item);
    void scheduleHoverRefresh();
    bool typeSelect(const model::KeyEvent& event);
    GtkWidget* pick(double x, double y);
    // Sizes the open context menu again whenever its content grows while it is up.
    void watchContextMenuHeight();
    void fitContextMenu();
    // A list filled from empty: the view gets the rows of one screenful for the first frame,
    // then a screenful more a frame while it makes row widgets, then all of them.
    unsigned firstScreenful() const;
    // The view makes a row widget for each of this many rows around where it shows at most.
    static constexpr unsigned maxRowWidgets = 200;
    void limitToFirstScreenful();
    void scheduleShowAllRows();
    void showAllRows() const;
    void flushHeldRowChanges() const;

    FileIconCache& icons_;
    Gtk::ListView list_;
    Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
    Glib::RefPtr<Gtk::TreeListModel> tree_;
    // Between the tree and the slice: holds the list view's news of changes for a batch.
    Glib::RefPtr<Gio::ListModel> held_;
    unsigned holds_ = 0;
    Glib::RefPtr<Gtk::SliceListModel> slice_;
    Glib::RefPtr<Gtk::MultiSelection> selection_;
    mutable guint showAllTick_ = 0;
    mutable bool screenfulKept_ = false;
    mutable sigc::connection showAllOnMap_;
    ChildrenProvider children_;
    SidebarOutlineInteraction interaction_;
    // Rows by list item (none while unbound), with the expansion watch of each and the tree row
    // it watches; kept until the row is torn down.
    struct Bound {
        SidebarHoverRow* row = nullptr;
        sigc::connection expansion;
        GtkTreeListRow* watched = nullptr;
    };
    std::unordered_map<GtkListItem*, Bound> bound_;
    // The rows' items in row order and each item's row, read once after the rows change (the
    // tree keeps the items alive until then).
    void indexRows() const;
    mutable std::vector<const SidebarOutlineItem*> rowItems_;
    mutable std::unordered_map<const SidebarOutlineItem*, unsigned> rowIndex_;
    mutable bool rowIndexValid_ = false;
    sigc::connection selectionChanged_;
    const SidebarOutlineItem* dropTargetItem_ = nullptr;
    std::unique_ptr<Gtk::PopoverMenu> popover_;
    unsigned hoverRefreshSource_ = 0;
    unsigned disclosureResetSource_ = 0;
    // The item row a primary press went to, acted on at the release (none after a drag began).
    struct PressedRow {
        const SidebarOutlineItem* item = nullptr;
        bool extendsSelection = false;
        int presses = 1;
    };
    std::optional<PressedRow> pressedRow_;
    unsigned popoverFitSource_ = 0;
    int popoverFittedHeight_ = 0;
    sigc::connection popoverContentChanged_;
    sigc::connection itemsChanged_;
};

} // namespace penvarro::sidebar
