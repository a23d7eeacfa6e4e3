#pragma once

#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "model/AppShortcut.h"

namespace penvarro::settings {

// What the tooltip panel shows: the label (at most 3 lines within 480 px, cut in the middle
// beyond that) and, after it, the key caps of the first shortcut with a "+" between two caps,
// "or" and the second one as one text. At least 40 × 24. Drawn dark or light by the panel's CSS class.
class TooltipContent : public Gtk::Box {
public:
    TooltipContent();

    // Shows `label` and `shortcuts`; the caps are rebuilt only when the shortcuts differ.
    void set(const std::string& label, const std::vector<model::AppShortcut>& shortcuts);

private:
    class Label;

    Label* label_ = nullptr;
    Gtk::Box shortcutGroup_;
    std::vector<model::AppShortcut> shortcuts_;
    bool hasShortcuts_ = false;
};

} // namespace penvarro::settings
