#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace penvarro::settings {

// A small bordered button of the About pane: an icon and a title, the title also as its
// tooltip, the pointing hand over it.
class AboutActionButton : public Gtk::Button {
public:
    AboutActionButton(const std::string& title, const std::string& iconName, std::function<void()> action);
};

} // namespace penvarro::settings
