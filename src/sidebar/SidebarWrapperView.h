#pragma once

#include <gtkmm/widget.h>
#include <sigc++/connection.h>

#include "sidebar/TabBarHeightTracker.h"

namespace penvarro::sidebar {

// The root of a window's sidebar pane, around its content. While the window's tab row shows,
// the content reaches up beside the row by the row's height (TabBarHeightTracker), so the
// sidebar's rows keep their place under the header bar when a second tab opens; the row's tabs
// begin beside the sidebar (the page's tab-row inset follows the pane's width). Main thread.
class SidebarWrapperView : public Gtk::Widget {
public:
    explicit SidebarWrapperView(Gtk::Widget& content, TabBarHeightTracker& tracker = TabBarHeightTracker::shared());
    ~SidebarWrapperView() override;

    // How far the content now reaches above the pane (0 without a tab row).
    int topCorrection() const { return correction_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    // The pane's top inset, corrected as the tracker says; 0 outside a window.
    int correctionFor();
    // The tab row's tabs begin beside the pane (on a later turn: not while laying out).
    void reportTabRowInset(int width);

    Gtk::Widget& content_;
    TabBarHeightTracker& tracker_;
    int correction_ = 0;
    int reportedInset_ = 0;
    int pendingInset_ = 0;
    sigc::connection insetUpdate_;
    sigc::connection relayout_;
};

} // namespace penvarro::sidebar
