#pragma once

#include <gtkmm.h>

#include <optional>

#include "settings/DefaultEditorRowModel.h"
#include "settings/TypeListPopover.h"

namespace penvarro::settings {

// One category of the "Default App" section: its name and type-list button on the leading
// side; a check and "Penvarro", or a summary and "Use Penvarro", on the trailing side.
class DefaultEditorRow : public Gtk::Box {
public:
    DefaultEditorRow(DefaultEditorRowModel& model, cli::FileTypeCategory category);

    cli::FileTypeCategory category() const { return category_; }
    // Shows the category's current status.
    void update(const DefaultEditorRowModel::CategoryStatus& status);

private:
    friend struct SettingsTestAccess;

    DefaultEditorRowModel& model_;
    cli::FileTypeCategory category_;
    Gtk::Label name_;
    Gtk::MenuButton typeListButton_;
    TypeListPopover* typeList_ = nullptr;
    Gtk::Image check_;
    Gtk::Label summary_;
    Gtk::Button use_{DefaultEditorRowModel::useButtonTitle};
    std::optional<DefaultEditorRowModel::Summary> shown_;
};

} // namespace penvarro::settings
