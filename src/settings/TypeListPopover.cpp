/*
 * Turns a category status into rows of widgets, rebuilding the whole list when the rows differ
 * from the ones last shown. A click on a row's button goes straight to the model; the list changes
 * only when update is called again.
 */
#include "settings/TypeListPopover.h"

namespace penvarro::settings {

TypeListPopover::TypeListPopover(DefaultEditorRowModel& model, cli::FileTypeCategory category)
    : model_(model), category_(category) {
    list_.set_margin(12);
    list_.set_size_request(320, -1);
    set_child(list_);
}

void TypeListPopover::update(const DefaultEditorRowModel::CategoryStatus& status) {
    auto rows = DefaultEditorRowModel::typeRows(status);
    // Equal rows keep their widgets, so a repeated status does not replace a button under the
    // pointer.
    if (rows == shown_) return;
    shown_ = rows;
    while (auto* child = list_.get_first_child()) list_.remove(*child);
    for (const auto& row : rows) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* mark = Gtk::make_managed<Gtk::Image>();
        // The fixed width keeps the extensions aligned in rows without a check.
        mark->set_size_request(14, -1);
        if (row.checked) {
            mark->set_from_icon_name("object-select-symbolic");
            mark->add_css_class("success");
        }
        line->append(*mark);
        auto* extension = Gtk::make_managed<Gtk::Label>();
        extension->set_text(row.extension);
        extension->add_css_class("numeric");
        extension->set_size_request(70, -1);
        extension->set_xalign(0);
        // The extension takes the spare width, which pushes the name and button to the end of the
        // line.
        extension->set_hexpand(true);
        line->append(*extension);
        // Names come from other programs' desktop files: plain text, cut to fit.
        auto* application = Gtk::make_managed<Gtk::Label>();
        application->set_text(row.applicationName);
        application->add_css_class("dim-label");
        application->set_ellipsize(Pango::EllipsizeMode::END);
        application->set_max_width_chars(24);
        application->set_xalign(1);
        line->append(*application);
        if (row.showsUseButton) {
            auto* use = Gtk::make_managed<Gtk::Button>(DefaultEditorRowModel::useButtonTitle);
            use->add_css_class("caption");
            // Copied because row refers into the local rows, which are gone by the time of a
            // click.
            const auto type = row.type;
            use->signal_clicked().connect([this, type] { model_.useForType(type, category_); });
            line->append(*use);
        }
        list_.append(*line);
    }
}

} // namespace penvarro::settings
