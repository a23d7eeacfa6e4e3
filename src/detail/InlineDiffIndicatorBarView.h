#pragma once

// The thin strip along the editor's right edge with one coloured mark per changed region; a
// click on it takes the editor to that place. It binds a DiffIndicatorBarModel to a drawing
// area: the model decides what is shown and what a click does.

#include "detail/DiffIndicatorBarModel.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/gestureclick.h>

namespace penvarro::detail {

class InlineDiffIndicatorBarView : public Gtk::DrawingArea {
public:
    InlineDiffIndicatorBarView();
    ~InlineDiffIndicatorBarView() override;

    DiffIndicatorBarModel& model() { return model_; }
    const DiffIndicatorBarModel& model() const { return model_; }

    // Receives the clicked fraction of the strip's height.
    void setOnNavigate(std::function<void(double fraction)> onNavigate) { model_.onNavigate = std::move(onNavigate); }
    // Takes the page's markers (an equal list changes nothing).
    void setMarkers(std::vector<DiffIndicatorMarker> markers);
    // Recomputes activity, visibility and cursor for the strip's `height`, and redraws while active.
    void update(bool splitDiffMode, double height);

private:
    void applyVisibility();
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    DiffIndicatorBarModel model_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};

} // namespace penvarro::detail
