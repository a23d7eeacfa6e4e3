/*
 * Lays out one file category and keeps it in step with the statuses handed to update(). The
 * constructor creates the widgets and hides the trailing ones, and the first update() decides
 * which of them appear. The Use button only asks the model to claim the category, so the row
 * changes when a new status arrives and not on the click.
 */
#include "settings/DefaultEditorRow.h"

namespace penvarro::settings {

DefaultEditorRow::DefaultEditorRow(DefaultEditorRowModel& model, cli::FileTypeCategory category)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), model_(model), category_(category) {
    auto* leading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    leading->set_hexpand(true);
    name_.set_text(DefaultEditorRowModel::categoryName(category));
    name_.set_xalign(0);
    leading->append(name_);
    // Without a type list the button is not added to the row and typeList_ stays null, which
    // update() tests for.
    if (DefaultEditorRowModel::hasTypeList(category)) {
        typeListButton_.set_icon_name("dialog-information-symbolic");
        typeListButton_.set_has_frame(false);
        typeListButton_.add_css_class("dim-label");
        typeListButton_.set_tooltip_text(name_.get_text() + " types");
        typeList_ = Gtk::make_managed<TypeListPopover>(model, category);
        typeListButton_.set_popover(*typeList_);
        typeListButton_.set_valign(Gtk::Align::CENTER);
        leading->append(typeListButton_);
    }
    append(*leading);

    check_.set_from_icon_name("object-select-symbolic");
    check_.add_css_class("success");
    append(check_);
    // The name of another program, from its desktop file: plain text, cut to fit.
    summary_.set_ellipsize(Pango::EllipsizeMode::END);
    summary_.set_max_width_chars(22);
    summary_.set_xalign(1);
    append(summary_);
    use_.set_valign(Gtk::Align::CENTER);
    use_.signal_clicked().connect([this] { model_.useForCategory(category_); });
    append(use_);
    check_.set_visible(false);
    summary_.set_visible(false);
    use_.set_visible(false);
}

void DefaultEditorRow::update(const DefaultEditorRowModel::CategoryStatus& status) {
    // Comes before the early return because the popover's rows can change while the summary does
    // not: losing one type and gaining another leaves "2/5" as it was.
    if (typeList_) typeList_->update(status);
    auto summary = DefaultEditorRowModel::summary(status);
    // shown_ starts without a value and then equals no summary, so the first status is applied in
    // any case.
    if (shown_ == summary) return;
    shown_ = summary;
    check_.set_visible(summary.allPenvarro);
    summary_.set_text(summary.text);
    summary_.set_visible(!summary.text.empty());
    // The label is reused for both looks, so each branch also removes the class the other one
    // adds.
    if (summary.allPenvarro) {
        summary_.remove_css_class("dim-label");
        summary_.add_css_class("success");
    } else {
        summary_.remove_css_class("success");
        summary_.add_css_class("dim-label");
    }
    use_.set_visible(summary.showsUseButton);
}

} // namespace penvarro::settings
