#pragma once

#include <string>

#include <gtkmm/label.h>

namespace penvarro::settings {

// One key of a shortcut drawn as a cap: its name on a rounded plate, at least 18 × 18. Its
// colours follow the tooltip's dark or light class (CSS "penvarro-key-cap").
class KeyCapView : public Gtk::Label {
public:
    explicit KeyCapView(const std::string& key);
};

} // namespace penvarro::settings
