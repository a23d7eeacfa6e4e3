#pragma once

#include <gtkmm.h>

#include "settings/DefaultEditorRowModel.h"

namespace penvarro::settings {

// The list of one category's types: a check or a blank, the extension, and who opens it, with
// a small "Use Penvarro" for each type that is not the program's. Main thread.
class TypeListPopover : public Gtk::Popover {
public:
    TypeListPopover(DefaultEditorRowModel& model, cli::FileTypeCategory category);

    // Shows the category's current types.
    void update(const DefaultEditorRowModel::CategoryStatus& status);

private:
    friend struct SettingsTestAccess;

    DefaultEditorRowModel& model_;
    cli::FileTypeCategory category_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 6};
    std::vector<DefaultEditorRowModel::TypeRow> shown_;
};

} // namespace penvarro::settings
