#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "filetree/SidebarSectionItem.h"
#include "sidebar/SidebarOutlineInteractionHandling.h"

namespace penvarro::sidebar {

// A section header row of the root outline: its title (brighter while hovered) and one button
// at the end, "+" (pin a folder) or "Up one level".
class SidebarSectionHeaderCell : public Gtk::Box {
public:
    SidebarSectionHeaderCell();

    void setSection(std::shared_ptr<filetree::SidebarSectionItem> section);
    const std::shared_ptr<filetree::SidebarSectionItem>& section() const { return section_; }
    std::weak_ptr<SidebarOutlineInteractionHandling> delegate;

    // Back to the "+" button that asks the delegate to pin a folder.
    void configureAddPin();
    // The button becomes "Up one level", running `action`.
    void configureBrowseUp(std::function<void()> action);
    // Whether the pointer is over the sidebar: the buttons show only then, fading in and out
    // when this changes.
    void setSidebarHovered(bool hovered);
    // The box holding the button (what fades with the sidebar's hover).
    Gtk::Box& buttons() { return buttons_; }

    Gtk::Label& titleLabel() { return title_; }
    Gtk::Button& button() { return button_; }

private:
    void setHovering(bool hovering);
    void handleButton();

    Gtk::Label title_;
    Gtk::Box buttons_;
    Gtk::Button button_;
    std::shared_ptr<filetree::SidebarSectionItem> section_;
    std::function<void()> browseUpAction_;
    bool hovering_ = false;
    bool sidebarHovered_ = false;
};

// Makes `button` a flat 20 × 20 button showing the symbolic icon `iconName`, described by
// `description` for tooltips and assistive technologies.
void configureSymbolButton(Gtk::Button& button, const std::string& iconName, const std::string& description);

} // namespace penvarro::sidebar
