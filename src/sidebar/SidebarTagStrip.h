#pragma once

#include <gtkmm/widget.h>

#include <vector>

#include "model/FileTagSet.h"
#include "sidebar/SidebarTagPresentation.h"

namespace penvarro::sidebar {

// A row's tags as overlapping coloured dots (at most six); hidden and sizeless without tags.
class SidebarTagStrip : public Gtk::Widget {
public:
    SidebarTagStrip();

    void setTags(const model::FileTagSet& tags);
    const std::vector<SidebarTagPresentation>& tags() const { return tags_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::vector<SidebarTagPresentation> tags_;
};

} // namespace penvarro::sidebar
