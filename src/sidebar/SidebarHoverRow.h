#pragma once

#include <gtkmm/listitem.h>
#include <gtkmm/treeexpander.h>

#include <memory>

#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarSectionHeaderCell.h"

namespace penvarro::sidebar {

class FileIconCache;

// One recycled row of a sidebar outline: the expander itself, showing an item cell or a section
// header cell (the section cell is made when a section header first binds to the row: most rows
// never show one). Rows are made in bursts as lists grow, so a row is as few widgets as it can
// be. Draws a soft rounded highlight across the list row while hovered and not selected. Knows
// the list item it is bound to, so the row under the pointer can be told from its widget.
class SidebarHoverRow : public Gtk::TreeExpander {
public:
    static constexpr double capsuleInset = 10;
    static constexpr double capsuleRadius = 8;
    static constexpr double capsuleAlpha = 0.04;

    explicit SidebarHoverRow(FileIconCache& icons);
    ~SidebarHoverRow() override;

    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);

    // The list item this row shows; null while unbound.
    Gtk::ListItem* listItem() const { return listItem_; }
    void setListItem(Gtk::ListItem* item) { listItem_ = item; }

    Gtk::TreeExpander& expander() { return *this; }
    SidebarItemCell& itemCell() { return itemCell_; }
    // Made on first use; shown once showSection(true).
    SidebarSectionHeaderCell& sectionCell();
    // Shows the section header cell (true) or the item cell.
    void showSection(bool section);

    // The row whose widget `widget` is or lies in; null for none.
    static SidebarHoverRow* containing(GtkWidget* widget);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    SidebarItemCell itemCell_;
    // Not managed: it stays while the item cell shows.
    std::unique_ptr<SidebarSectionHeaderCell> sectionCell_;
    Gtk::ListItem* listItem_ = nullptr;
    bool hovered_ = false;
};

} // namespace penvarro::sidebar
