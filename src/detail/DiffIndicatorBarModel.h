#pragma once

// The state of the inline diff bar, free of GTK: whether it is active and shown, its markers,
// what it draws and what a click does. The bar widget only binds it to a drawing area.

#include "detail/DiffIndicatorMarker.h"
#include "editor/EditorValueTypes.h"

#include <functional>
#include <optional>
#include <vector>

namespace penvarro::detail {

class DiffIndicatorBarModel {
public:
    // Receives the clicked fraction of the bar's height (0 at the top, 1 at the bottom).
    std::function<void(double fraction)> onNavigate;
    // Asked to draw again; not called when nothing it shows changed.
    std::function<void()> onNeedsDisplay;

    bool isActive() const { return active_; }
    bool isVisible() const { return diffbar::isVisible(active_, !markers_.empty(), height_); }
    double height() const { return height_; }
    const std::vector<DiffIndicatorMarker>& markers() const { return markers_; }

    // Takes the page's markers; an equal list changes nothing and draws nothing.
    void setMarkers(std::vector<DiffIndicatorMarker> markers);
    // Follows the container: inactive in split diff mode, otherwise active whenever the bar has a
    // height. Asks for a redraw while active.
    void update(bool splitDiffMode, double height);
    // The marks to draw now: none while inactive.
    std::vector<DiffIndicatorMarkRect> markRects() const;
    // A click `y` px below the bar's top: navigates while active and the bar has a height. The
    // click is the bar's either way.
    void click(double y);

    // Only inline diff mode navigates from the bar.
    static bool navigatesIn(std::optional<editor::DiffModeType> mode) { return mode == editor::DiffModeType::inline_; }

private:
    void needsDisplay();

    bool active_ = false;
    double height_ = 0;
    std::vector<DiffIndicatorMarker> markers_;
};

} // namespace penvarro::detail
