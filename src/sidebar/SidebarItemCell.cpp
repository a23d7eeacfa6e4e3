#include "sidebar/SidebarItemCell.h"

#include <gtkmm/eventcontrollermotion.h>

#include "detail/LinkTooltip.h"
#include "sidebar/FileIconCache.h"

namespace penvarro::sidebar {

SidebarItemCell::SidebarItemCell(FileIconCache& icons) : Gtk::Box(Gtk::Orientation::HORIZONTAL), icons_(icons) {
    add_css_class("sidebar-item-cell");
    icon_.set_pixel_size(FileIconCache::iconSize);
    icon_.set_size_request(FileIconCache::iconSize, FileIconCache::iconSize);
    icon_.set_margin_end(3);
    title_.add_css_class("sidebar-item-title");
    title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    title_.set_margin_end(5);
    tagStrip_.set_margin_end(2);
    append(icon_);
    append(title_);
    append(tagStrip_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { pointerEntered(); });
    motion->signal_leave().connect([this] { pointerLeft(); });
    add_controller(motion);

    iconLoaded_ = icons_.signalIconLoaded().connect([this](const std::string& key) {
        if (iconRequest_ && FileIconCache::cacheKey(iconRequest_->path) == key) showIcon();
    });
}

SidebarItemCell::~SidebarItemCell() {
    iconLoaded_.disconnect();
    auto& panel = detail::TooltipPanelPort::shared();
    if (panel.currentOwner() == this) panel.hide();
}

void SidebarItemCell::configure(const SidebarItemCellConfiguration& configuration) {
    configurationID_ = configuration.id;
    iconRequest_ = configuration.icon;
    showIcon();
    if (title_.get_text().raw() != configuration.title) title_.set_text(configuration.title);
    tagStrip_.setTags(configuration.fileTags);
    auto colorClass = configuration.titleColorClass();
    if (colorClass != colorClass_) {
        if (colorClass_) title_.remove_css_class(*colorClass_);
        if (colorClass) title_.add_css_class(*colorClass);
        colorClass_ = std::move(colorClass);
    }
    const double alpha = configuration.contentAlpha();
    icon_.set_opacity(alpha);
    title_.set_opacity(alpha);
    tagStrip_.set_opacity(alpha);
    tooltipText_ = configuration.tooltipText;
}

void SidebarItemCell::showIcon() {
    if (!iconRequest_) {
        icon_.clear();
        return;
    }
    icon_.set(icons_.icon(iconRequest_->path, iconRequest_->tinted, get_scale_factor()));
}

void SidebarItemCell::pointerEntered() {
    if (!tooltipText_ || !get_root()) return;
    editor::EditorRect rect{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())};
    detail::TooltipPanelPort::shared().show(*tooltipText_, {}, *this, rect, this);
}

void SidebarItemCell::pointerLeft() {
    auto& panel = detail::TooltipPanelPort::shared();
    if (panel.currentOwner() == this) panel.hide();
}

} // namespace penvarro::sidebar
