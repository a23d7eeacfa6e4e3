#include "sidebar/SidebarHoverRow.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

namespace penvarro::sidebar {

namespace {

constexpr const char* rowKey = "penvarro-sidebar-row";

} // namespace

SidebarHoverRow::SidebarHoverRow(FileIconCache& icons) : itemCell_(icons) {
    add_css_class("sidebar-row");
    g_object_set_data(G_OBJECT(gobj()), rowKey, this);
    set_hexpand(true);
    itemCell_.set_hexpand(true);
    set_child(itemCell_);
}

SidebarHoverRow::~SidebarHoverRow() {
    // The cells are this row's own: none is left to the expander to drop. A row the list view
    // disposed of has dropped its child already (and no longer has its C object).
    if (gobj()) unset_child();
}

SidebarSectionHeaderCell& SidebarHoverRow::sectionCell() {
    if (!sectionCell_) {
        sectionCell_ = std::make_unique<SidebarSectionHeaderCell>();
        sectionCell_->set_hexpand(true);
    }
    return *sectionCell_;
}

void SidebarHoverRow::showSection(bool section) {
    Gtk::Widget& shown = section ? static_cast<Gtk::Widget&>(sectionCell()) : itemCell_;
    if (get_child() != &shown) set_child(shown);
}

void SidebarHoverRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    queue_draw();
}

SidebarHoverRow* SidebarHoverRow::containing(GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (auto* row = static_cast<SidebarHoverRow*>(g_object_get_data(G_OBJECT(w), rowKey))) return row;
    }
    return nullptr;
}

void SidebarHoverRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const bool selected = (get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED;
    // The capsule spans the list row's content, which a negative margin (rows under a section
    // header sit one indent left) makes this widget reach past.
    GtkBorder margin{};
    gtk_style_context_get_margin(gtk_widget_get_style_context(GTK_WIDGET(gobj())), &margin);
    const double left = capsuleInset - std::min<double>(margin.left, 0);
    const double width = get_width() + std::min<double>(margin.left, 0) + std::min<double>(margin.right, 0);
    if (hovered_ && !selected && width > 2 * capsuleInset) {
        auto* s = snapshot->gobj();
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, static_cast<float>(left), 0, static_cast<float>(width - 2 * capsuleInset),
                           static_cast<float>(get_height()));
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(capsuleRadius));
        gtk_snapshot_push_rounded_clip(s, &rounded);
        GdkRGBA color = *get_style_context()->get_color().gobj();
        color.alpha = static_cast<float>(capsuleAlpha);
        gtk_snapshot_append_color(s, &color, &bounds);
        gtk_snapshot_pop(s);
    }
    Gtk::TreeExpander::snapshot_vfunc(snapshot);
}

} // namespace penvarro::sidebar
