#include "sidebar/SidebarHoverRow.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

namespace penvarro::sidebar {

namespace {

constexpr const char* rowKey = "penvarro-sidebar-row";

} // namespace

SidebarHoverRow::SidebarHoverRow(FileIconCache& icons)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), content_(Gtk::Orientation::HORIZONTAL), itemCell_(icons) {
    add_css_class("sidebar-row");
    g_object_set_data(G_OBJECT(gobj()), rowKey, this);
    expander_.set_hexpand(true);
    itemCell_.set_hexpand(true);
    content_.append(itemCell_);
    content_.set_hexpand(true);
    expander_.set_child(content_);
    append(expander_);
}

SidebarSectionHeaderCell& SidebarHoverRow::sectionCell() {
    if (!sectionCell_) {
        sectionCell_ = Gtk::make_managed<SidebarSectionHeaderCell>();
        sectionCell_->set_hexpand(true);
        sectionCell_->set_visible(false);
        content_.append(*sectionCell_);
    }
    return *sectionCell_;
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
    if (hovered_ && !selected && get_width() > 2 * capsuleInset) {
        auto* s = snapshot->gobj();
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, static_cast<float>(capsuleInset), 0,
                           static_cast<float>(get_width() - 2 * capsuleInset), static_cast<float>(get_height()));
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(capsuleRadius));
        gtk_snapshot_push_rounded_clip(s, &rounded);
        GdkRGBA color = *get_style_context()->get_color().gobj();
        color.alpha = static_cast<float>(capsuleAlpha);
        gtk_snapshot_append_color(s, &color, &bounds);
        gtk_snapshot_pop(s);
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

} // namespace penvarro::sidebar
