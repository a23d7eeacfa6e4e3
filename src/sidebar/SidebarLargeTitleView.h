#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <sigc++/connection.h>

#include <string>

namespace penvarro::sidebar {

// The large bold title of a pinned folder's tree: 22 px, shrunk to fit the width down to 15 px,
// then cut with an ellipsis at the end. Main thread only.
class SidebarLargeTitleView : public Gtk::Widget {
public:
    static constexpr double largestFontSize = 22;
    static constexpr double smallestFontSize = 15;

    SidebarLargeTitleView();
    ~SidebarLargeTitleView() override;

    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    Gtk::Label& label() { return label_; }
    double fontSize() const { return fontSize_; }

    // The size that fits a title `naturalWidth` wide at the largest size into `available`
    // (text widths grow with the size): the largest size when it fits, never below the smallest.
    static double fittedFontSize(double naturalWidth, double available);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void applyFontSize(double size);
    // Text width of the title at the largest size.
    double naturalWidth();

    std::string title_;
    Gtk::Label label_;
    double fontSize_ = largestFontSize;
    int fittedWidth_ = -1;
    sigc::connection fitting_;
};

} // namespace penvarro::sidebar
