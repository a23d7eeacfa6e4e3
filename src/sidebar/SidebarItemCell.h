#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "model/SidebarOutlineItemID.h"
#include "sidebar/SidebarItemCellConfiguration.h"
#include "sidebar/SidebarTagStrip.h"

namespace penvarro::sidebar {

class FileIconCache;

// An item row's content: 16-px icon, title (coloured by Git status, middle-truncated) and the
// tag strip; dimmed for files the program cannot open; its tooltip goes through the shared
// tooltip panel. Filled from one configuration at each bind.
class SidebarItemCell : public Gtk::Box {
public:
    explicit SidebarItemCell(FileIconCache& icons);
    ~SidebarItemCell() override;

    void configure(const SidebarItemCellConfiguration& configuration);
    const std::optional<model::SidebarOutlineItemID>& currentConfigurationID() const { return configurationID_; }
    const std::optional<std::string>& tooltipText() const { return tooltipText_; }

    Gtk::Image& iconView() { return icon_; }
    Gtk::Label& titleLabel() { return title_; }
    SidebarTagStrip& tagStrip() { return tagStrip_; }

    // The pointer entered or left the cell.
    void pointerEntered();
    void pointerLeft();

private:
    void showIcon();

    FileIconCache& icons_;
    Gtk::Image icon_;
    Gtk::Label title_;
    SidebarTagStrip tagStrip_;
    std::optional<model::SidebarOutlineItemID> configurationID_;
    std::optional<SidebarItemCellConfiguration::Icon> iconRequest_;
    std::optional<std::string> colorClass_;
    std::optional<std::string> tooltipText_;
    sigc::connection iconLoaded_;
};

} // namespace penvarro::sidebar
