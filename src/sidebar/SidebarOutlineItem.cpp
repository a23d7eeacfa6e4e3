/*
 * Builds the row objects of a sidebar outline, where a header differs from an item by the section
 * it holds.
 */
#include "sidebar/SidebarOutlineItem.h"

namespace penvarro::sidebar {

SidebarOutlineItem::SidebarOutlineItem(SidebarItemCellConfiguration configuration, model::FileNode::Ptr node,
                                       std::shared_ptr<filetree::SidebarSectionItem> section)
    : configuration_(std::move(configuration)), node_(std::move(node)), section_(std::move(section)) {}

Glib::RefPtr<SidebarOutlineItem> SidebarOutlineItem::create(SidebarItemCellConfiguration configuration,
                                                            model::FileNode::Ptr node) {
    // The constructor is private, so rows come from the two factories; the RefPtr takes over the
    // new object's first reference.
    return Glib::make_refptr_for_instance(new SidebarOutlineItem(std::move(configuration), std::move(node), nullptr));
}

Glib::RefPtr<SidebarOutlineItem> SidebarOutlineItem::createSection(
    std::shared_ptr<filetree::SidebarSectionItem> section) {
    SidebarItemCellConfiguration configuration;
    // Identity and title are copied before `section` is moved away below. A null section leaves
    // the default configuration, and isSection() then answers false.
    if (section) {
        configuration.id = section->id();
        configuration.title = section->title();
    }
    return Glib::make_refptr_for_instance(
        new SidebarOutlineItem(std::move(configuration), nullptr, std::move(section)));
}

const model::SidebarOutlineItemID& SidebarOutlineItem::id() const {
    return configuration_.id;
}

const std::string& SidebarOutlineItem::title() const {
    return configuration_.title;
}

} // namespace penvarro::sidebar
