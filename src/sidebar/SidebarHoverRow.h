#pragma once

#include <gtkmm/box.h>
#include <gtkmm/listitem.h>
#include <gtkmm/treeexpander.h>

#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarSectionHeaderCell.h"

namespace penvarro::sidebar {

class FileIconCache;

// One recycled row of a sidebar outline: draws a soft rounded highlight behind itself while
// hovered and not selected, and holds the expander with an item cell and a section header
// cell, one of which shows (the section cell is made when a section header first binds to the
// row: most rows never show one, and rows are made in bursts as lists grow). Knows the list item it is bound to, so the row under the pointer
// can be told from its widget.
class SidebarHoverRow : public Gtk::Box {
public:
    static constexpr double capsuleInset = 10;
    static constexpr double capsuleRadius = 8;
    static constexpr double capsuleAlpha = 0.04;

    explicit SidebarHoverRow(FileIconCache& icons);

    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);

    // The list item this row shows; null while unbound.
    Gtk::ListItem* listItem() const { return listItem_; }
    void setListItem(Gtk::ListItem* item) { listItem_ = item; }

    Gtk::TreeExpander& expander() { return expander_; }
    SidebarItemCell& itemCell() { return itemCell_; }
    // Made, hidden, on first use.
    SidebarSectionHeaderCell& sectionCell();
    bool hasSectionCell() const { return sectionCell_ != nullptr; }

    // The row whose widget `widget` is or lies in; null for none.
    static SidebarHoverRow* containing(GtkWidget* widget);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::TreeExpander expander_;
    Gtk::Box content_;
    SidebarItemCell itemCell_;
    SidebarSectionHeaderCell* sectionCell_ = nullptr;
    Gtk::ListItem* listItem_ = nullptr;
    bool hovered_ = false;
};

} // namespace penvarro::sidebar
