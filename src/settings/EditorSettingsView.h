#pragma once

#include <gtkmm.h>

#include "settings/EditorPaneModel.h"

namespace penvarro::settings {

// The Editor pane: the image rules for documents in a pinned and in a temporary location
// (with a custom path template while "Custom path…" is chosen), where the rules apply, the
// inserted path's form, and whether HTML files open as a preview. Shown again, it reads the
// stored values anew. Main thread.
class EditorSettingsView : public Gtk::Box {
public:
    explicit EditorSettingsView(platform::Defaults& defaults = platform::Defaults::standard(),
                                platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

private:
    friend struct SettingsTestAccess;

    // One image rule's picker and custom path.
    struct Rule {
        explicit Rule(EditorPaneModel::Location at) : location(at) {}
        EditorPaneModel::Location location;
        Gtk::DropDown* picker = nullptr;
        Gtk::Entry customPath;
    };

    void buildRule(Rule& rule, const char* title);
    // The custom path row shows while the stored rule is "custom".
    void showCustomPathRow(Rule& rule);

    EditorPaneModel model_;
    Rule pinned_{EditorPaneModel::Location::pinned};
    Rule temporary_{EditorPaneModel::Location::temporary};
    Gtk::Switch applyToLocal_;
    Gtk::Switch applyToOnline_;
    Gtk::Switch useRelativePath_;
    Gtk::Switch htmlPreview_;
};

} // namespace penvarro::settings
