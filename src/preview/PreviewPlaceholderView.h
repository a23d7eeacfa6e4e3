#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace penvarro::preview {

// What a viewer shows in place of a file it cannot display: a themed symbolic icon, a fixed
// title ("Cannot load PDF", "Cannot load image") and a description, centred. Never an alert.
class PreviewPlaceholderView : public Gtk::Box {
public:
    PreviewPlaceholderView(const std::string& title, const std::string& iconName);

    void setDescription(const std::string& description);
    std::string title() const { return title_.get_text(); }
    std::string description() const { return description_.get_text(); }

private:
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Label description_;
};

} // namespace penvarro::preview
