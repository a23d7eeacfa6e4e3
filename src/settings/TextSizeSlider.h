#pragma once

#include <gtkmm.h>

namespace penvarro::settings {

// The text-size control: a small "A", a slider over 11 to 24 in whole points with a mark at
// the default size 15, and a large "A".
class TextSizeSlider : public Gtk::Box {
public:
    TextSizeSlider();

    Gtk::Scale& scale() { return scale_; }

private:
    Gtk::Label small_{"A"};
    Gtk::Scale scale_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label large_{"A"};
};

} // namespace penvarro::settings
