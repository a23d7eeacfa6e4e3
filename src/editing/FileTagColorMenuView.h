#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>

#include "model/FileTagSet.h"

typedef struct _cairo cairo_t;

namespace penvarro::editing {

// One colour dot of the tag row: a 24-pixel button drawing a 14-pixel dot of its colour, 18
// pixels while the pointer is over it, marked with a check when every chosen file carries the
// colour, and with a plus (add) or a cross (remove) while hovered. Its tooltip and accessible
// label say what a click does ("Add Red", "Remove Red").
class FileTagColorButton : public Gtk::Button {
public:
    static constexpr int size = 24;
    static constexpr double dotDiameter = 14;
    static constexpr double hoveredDotDiameter = 18;

    FileTagColorButton(int labelNumber, bool selected);

    bool isTagSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    // The system's name of the label, none when it has none.
    // "Add …" or "Remove …" with the label's name ("Tag" without one).
    std::string actionText() const;
    // What the pointer controller calls; only a change redraws and refreshes the tooltip.
    void setHovered(bool hovered);

    // Draws a dot of `color` into a width × height area (y downwards): a filled circle with a
    // faint outline, and the white mark the state asks for.
    static void drawDot(cairo_t* cr, int width, int height, const model::FileTagColor& color, bool selected,
                        bool hovered);

private:
    void refreshTooltip();

    bool selected_;
    bool hovered_ = false;
    std::optional<std::string> tagName_;
    model::FileTagColor color_;
    Gtk::DrawingArea area_;
};

// The row of the seven colour labels in file menus (214 × 32), in menu order: red, orange,
// yellow, green, blue, purple, grey. A dot is marked when its label is among
// `selectedLabelNumbers`; clicking one calls onPick with its label number.
class FileTagColorMenuView : public Gtk::Box {
public:
    static constexpr int width = 214;
    static constexpr int height = 32;

    explicit FileTagColorMenuView(std::set<int> selectedLabelNumbers);

    const std::set<int>& selectedLabelNumbers() const { return selected_; }
    std::function<void(int labelNumber)> onPick;
    // The dot of label 1...7, or null.
    FileTagColorButton* buttonForLabel(int labelNumber) const;

private:
    void buildColorButtons();

    std::set<int> selected_;
    Gtk::Box strip_{Gtk::Orientation::HORIZONTAL, 0};
    std::map<int, FileTagColorButton*> buttons_;
};

} // namespace penvarro::editing
