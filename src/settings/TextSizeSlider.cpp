#include "settings/TextSizeSlider.h"

#include "settings/AppearancePaneModel.h"

namespace penvarro::settings {

TextSizeSlider::TextSizeSlider() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    small_.add_css_class("caption");
    small_.add_css_class("dim-label");
    small_.set_size_request(16, -1);
    large_.add_css_class("title-3");
    large_.add_css_class("dim-label");
    large_.set_size_request(18, -1);
    scale_.set_range(AppearancePaneModel::minimumTextSize, AppearancePaneModel::maximumTextSize);
    scale_.set_increments(AppearancePaneModel::textSizeStep, AppearancePaneModel::textSizeStep);
    // Whole points only, also while dragging.
    scale_.set_round_digits(0);
    scale_.set_digits(0);
    scale_.set_draw_value(false);
    scale_.set_size_request(200, -1);
    scale_.set_hexpand(true);
    // The mark over the default size; GTK places it where the knob stands at that value.
    scale_.add_mark(AppearancePaneModel::defaultTextSize, Gtk::PositionType::BOTTOM, "");
    gtk_accessible_update_property(GTK_ACCESSIBLE(scale_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Text Size", -1);
    append(small_);
    append(scale_);
    append(large_);
}

} // namespace penvarro::settings
