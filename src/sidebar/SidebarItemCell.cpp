#include "sidebar/SidebarItemCell.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>

#include "detail/LinkTooltip.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "sidebar/FileIconCache.h"
#include "platform/UTF8.h"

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
    // Ended without a word: the owner of the rename may be gone too.
    ended_ = nullptr;
    if (editable_) {
        editingChanged_.disconnect();
        remove(*editable_);
        // The field ends an edit on a 100 ms timer after it loses the focus, and that timer does
        // not hold the field: it is kept a while after its row is gone.
        auto* kept = editable_.release();
        platform::gtk::connectTimeoutOnce(
            "SidebarItemCell release", [kept] { delete kept; }, 1000);
    }
    auto& panel = detail::TooltipPanelPort::shared();
    if (panel.currentOwner() == this) panel.hide();
}

void SidebarItemCell::configure(const SidebarItemCellConfiguration& configuration) {
    configurationID_ = configuration.id;
    // Rows are bound again to their own items whenever rows above them come or go: the same
    // icon asked for again is already shown (a late load still updates it).
    if (configuration.icon != iconRequest_ || iconScale_ != get_scale_factor()) {
        iconRequest_ = configuration.icon;
        showIcon();
    }
    // Names as they show: no raw bytes that are not text, no bidirectional controls.
    const std::string shown = platform::displayName(configuration.title);
    if (title_.get_text().raw() != shown) title_.set_text(shown);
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
        iconScale_ = 0;
        icon_.clear();
        return;
    }
    iconScale_ = get_scale_factor();
    auto icon = icons_.icon(iconRequest_->path, iconRequest_->tinted, iconScale_);
    // A row bound to another file of the same kind keeps its image as it is.
    if (icon && gtk_image_get_storage_type(icon_.gobj()) == GTK_IMAGE_PAINTABLE &&
        gtk_image_get_paintable(icon_.gobj()) == GDK_PAINTABLE(icon->gobj()))
        return;
    icon_.set(icon);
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

namespace penvarro::sidebar {

void SidebarItemCell::setTitleText(const std::string& text) {
    const std::string shown = platform::displayName(text);
    if (title_.get_text().raw() != shown) title_.set_text(shown);
}

void SidebarItemCell::beginEditing(const std::string& name, int first, int last, EditingEnded ended) {
    if (isEditing()) endEditing(true);
    if (!editable_) {
        editable_ = std::make_unique<Gtk::EditableLabel>();
        editable_->add_css_class("sidebar-item-title-editor");
        editable_->set_hexpand(true);
        editable_->set_margin_end(5);
        editable_->set_visible(false);
        insert_child_after(*editable_, title_);
        // Escape is a cancel (the field itself only puts the old text back).
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape || !isEditing()) return false;
                endEditing(false);
                return true;
            },
            false);
        editable_->add_controller(keys);
        // The field stops editing by itself on Return and when it loses the focus: a commit.
        editingChanged_ = editable_->property_editing().signal_changed().connect([this] {
            if (!editable_->get_editing() && isEditing()) endEditing(!cancelling_);
        });
    }
    ended_ = std::move(ended);
    cancelling_ = false;
    editable_->set_text(platform::displayName(name));
    title_.set_visible(false);
    editable_->set_visible(true);
    editable_->start_editing();
    editable_->select_region(first, last);
}

void SidebarItemCell::endEditing(bool commit) {
    if (!isEditing()) return;
    // Taken first: what the owner does next may end the edit again.
    auto ended = std::move(ended_);
    ended_ = nullptr;
    std::optional<std::string> text;
    if (commit) text = editable_->get_text().raw();
    if (editable_->get_editing()) {
        cancelling_ = !commit;
        editable_->stop_editing(commit);
    }
    if (commit) setTitleText(*text);
    editable_->set_visible(false);
    title_.set_visible(true);
    if (ended) ended(std::move(text));
}

} // namespace penvarro::sidebar
