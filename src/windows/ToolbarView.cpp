#include "windows/ToolbarView.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/togglebutton.h>

#include "detail/TooltipViewTracker.h"
#include "platform/gtk/MenuTracking.h"
#include "windows/LongPressToolbarButton.h"
#include "windows/ToolbarItemCatalog.h"

namespace penvarro::windows {

namespace {
constexpr int spaceWidth = 12;
constexpr int rowSpacing = 4;

void setIcon(Gtk::Button& button, std::string_view symbol) {
    if (auto icon = themedIconName(symbol)) button.set_icon_name(std::string(*icon));
}
} // namespace

ToolbarView::ToolbarView(ToolbarModel& model, Callbacks callbacks, std::chrono::milliseconds longPressDelay)
    : model_(model), callbacks_(std::move(callbacks)), longPressDelay_(longPressDelay),
      row_(std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rowSpacing)),
      titleSlot_(std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL)) {
    row_->set_hexpand(true);
    titleSlot_->set_hexpand(true);
    for (std::size_t i = 0; i < model_.count(); ++i) itemInserted(i);
    model_.onItemInserted = [this](std::size_t i) { itemInserted(i); };
    model_.onItemRemoved = [this](std::size_t i) { itemRemoved(i); };
    model_.onItemHiddenChanged = [this](std::size_t i) { itemHiddenChanged(i); };

    // Customization through the row's context menu.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("customize", [this] {
        if (callbacks_.customize) callbacks_.customize();
    });
    row_->insert_action_group("toolbar", actions);
    auto menu = Gio::Menu::create();
    menu->append("Customize Toolbar…", "toolbar.customize");
    contextMenu_ = Gtk::make_managed<Gtk::PopoverMenu>(menu);
    contextMenu_->set_parent(*row_);
    contextMenu_->set_has_arrow(false);
    platform::gtk::noteMenuTracking(*contextMenu_);
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this](int, double x, double y) {
        Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
        contextMenu_->set_pointing_to(at);
        contextMenu_->popup();
    });
    row_->add_controller(secondary);
}

ToolbarView::~ToolbarView() {
    model_.onItemInserted = nullptr;
    model_.onItemRemoved = nullptr;
    model_.onItemHiddenChanged = nullptr;
    if (contextMenu_) contextMenu_->unparent();
    for (auto& [id, widget] : parked_) widget->unreference();
    if (titleSlot_->get_parent()) titleSlot_->unparent();
    if (row_->get_parent()) row_->unparent();
}

Gtk::Widget* ToolbarView::makeItemWidget(std::string_view identifier) {
    const auto spec = toolbarItemSpec(identifier);
    const std::string id(identifier);
    Gtk::Widget* widget = nullptr;
    switch (spec.kind) {
    case ToolbarItemKind::trackingSeparator:
    case ToolbarItemKind::space:
    case ToolbarItemKind::flexibleSpace:
    case ToolbarItemKind::none: {
        auto* box = Gtk::make_managed<Gtk::Box>();
        if (spec.kind == ToolbarItemKind::space) box->set_size_request(spaceWidth, -1);
        if (spec.kind == ToolbarItemKind::flexibleSpace) box->set_hexpand(true);
        widget = box;
        break;
    }
    case ToolbarItemKind::group: {
        auto* toggle = Gtk::make_managed<Gtk::ToggleButton>();
        setIcon(*toggle, spec.symbol);
        toggle->signal_toggled().connect([this, id] {
            if (applying_) return;
            if (callbacks_.activate) callbacks_.activate(id);
        });
        widget = toggle;
        break;
    }
    case ToolbarItemKind::historyButton: {
        auto direction = identifier == toolbar::navigateBack ? HistoryDirection::back : HistoryDirection::forward;
        auto* button = Gtk::make_managed<LongPressToolbarButton>(
            [this, direction] {
                return callbacks_.historyEntries ? callbacks_.historyEntries(direction)
                                                 : std::vector<HistoryMenuEntry>{};
            },
            [this, id] {
                if (callbacks_.activate) callbacks_.activate(id);
            },
            [this](const platform::FileURL& url) {
                if (callbacks_.chooseHistoryEntry) callbacks_.chooseHistoryEntry(url);
            },
            longPressDelay_);
        setIcon(*button, spec.symbol);
        widget = button;
        break;
    }
    case ToolbarItemKind::moreMenu: {
        auto* menu = Gtk::make_managed<Gtk::MenuButton>();
        if (auto icon = themedIconName(spec.symbol)) menu->set_icon_name(std::string(*icon));
        menu->set_has_frame(false);
        widget = menu;
        break;
    }
    case ToolbarItemKind::sidebarToggle:
    case ToolbarItemKind::button:
    case ToolbarItemKind::updateButton: {
        auto* button = Gtk::make_managed<Gtk::Button>();
        setIcon(*button, spec.symbol);
        if (spec.kind == ToolbarItemKind::updateButton) button->add_css_class("accent");
        button->signal_clicked().connect([this, id] {
            if (callbacks_.activate) callbacks_.activate(id);
        });
        widget = button;
        break;
    }
    }
    // The application's tooltip panel, not the toolkit's tooltip: the tracker stays with the
    // widget while the item is parked. The name stays the button's accessible label.
    if (!spec.tooltip.empty()) {
        detail::TooltipViewTracker::install(*widget, std::string(spec.tooltip), spec.shortcuts);
        const std::string name(spec.label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    }
    if (dynamic_cast<Gtk::Button*>(widget) || dynamic_cast<Gtk::MenuButton*>(widget)) widget->add_css_class("flat");
    widget->set_name(id);
    return widget;
}

void ToolbarView::itemInserted(std::size_t index) {
    const auto& item = model_.items()[index];
    Gtk::Widget* widget = nullptr;
    bool reused = false;
    if (auto parked = parked_.find(item.identifier); parked != parked_.end()) {
        widget = parked->second;
        parked_.erase(parked);
        reused = true;
    } else {
        widget = makeItemWidget(item.identifier);
    }
    bool leftOut = toolbarItemSpec(item.identifier).kind == ToolbarItemKind::none;
    widget->set_visible(!item.isHidden && !leftOut);
    if (index == 0) {
        row_->insert_child_at_start(*widget);
    } else {
        row_->insert_child_after(*widget, *widgets_[index - 1]);
    }
    widgets_.insert(widgets_.begin() + static_cast<std::ptrdiff_t>(index), widget);
    if (reused) widget->unreference(); // the row holds it now
    placeTitleSlot();
    updateTrackingSeparator();
}

void ToolbarView::itemRemoved(std::size_t index) {
    if (index >= widgets_.size()) return;
    auto* widget = widgets_[index];
    const std::string id = widget->get_name();
    if (!ToolbarModel::isSpace(id) && id != toolbar::sidebarTrackingSeparator && !parked_.count(id)) {
        widget->reference();
        parked_.emplace(id, widget);
    }
    if (titleSlot_->get_parent() == widget) titleSlot_->unparent();
    row_->remove(*widget);
    widgets_.erase(widgets_.begin() + static_cast<std::ptrdiff_t>(index));
    placeTitleSlot();
    updateTrackingSeparator();
}

void ToolbarView::placeTitleSlot() {
    Gtk::Box* home = nullptr;
    const auto& items = model_.items();
    for (std::size_t i = 0; i < widgets_.size() && i < items.size(); ++i) {
        if (items[i].identifier == toolbar::flexibleSpace) {
            home = dynamic_cast<Gtk::Box*>(widgets_[i]);
            break;
        }
    }
    if (home) {
        if (titleSlot_->get_parent() == home) return;
        if (titleSlot_->get_parent()) titleSlot_->unparent();
        home->append(*titleSlot_);
        return;
    }
    if (titleSlot_->get_parent() == row_.get()) {
        if (row_->get_last_child() != titleSlot_.get()) row_->reorder_child_after(*titleSlot_, *row_->get_last_child());
        return;
    }
    if (titleSlot_->get_parent()) titleSlot_->unparent();
    row_->append(*titleSlot_);
}

void ToolbarView::itemHiddenChanged(std::size_t index) {
    if (index >= widgets_.size()) return;
    const auto& item = model_.items()[index];
    bool leftOut = toolbarItemSpec(item.identifier).kind == ToolbarItemKind::none;
    widgets_[index]->set_visible(!item.isHidden && !leftOut);
}

Gtk::Widget* ToolbarView::itemWidget(std::string_view identifier) const {
    auto index = model_.indexOf(identifier);
    return index && *index < widgets_.size() ? widgets_[*index] : nullptr;
}

void ToolbarView::applyValidation(std::string_view identifier, const ToolbarItemValidation& validation) {
    auto* widget = itemWidget(identifier);
    if (!widget) return;
    widget->set_sensitive(validation.enabled);
    if (validation.segmentSelected) {
        if (auto* toggle = dynamic_cast<Gtk::ToggleButton*>(widget)) {
            applying_ = true;
            toggle->set_active(*validation.segmentSelected);
            applying_ = false;
        }
    }
}

Gtk::MenuButton* ToolbarView::moreMenuButton() const {
    return dynamic_cast<Gtk::MenuButton*>(itemWidget(toolbar::moreMenu));
}

LongPressToolbarButton* ToolbarView::historyButton(HistoryDirection direction) const {
    auto id = direction == HistoryDirection::back ? toolbar::navigateBack : toolbar::navigateForward;
    return dynamic_cast<LongPressToolbarButton*>(itemWidget(id));
}

void ToolbarView::setSidebarWidth(int width) {
    width = std::max(0, width);
    if (width == sidebarWidth_) return;
    sidebarWidth_ = width;
    updateTrackingSeparator();
}

void ToolbarView::updateTrackingSeparator() {
    auto index = model_.indexOf(toolbar::sidebarTrackingSeparator);
    if (!index || *index >= widgets_.size()) return;
    // What sits before the separator takes part of the sidebar's width.
    int before = 0;
    for (std::size_t i = 0; i < *index; ++i) {
        if (!widgets_[i]->get_visible()) continue;
        int minimum = 0, natural = 0, minBaseline = 0, natBaseline = 0;
        widgets_[i]->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minBaseline, natBaseline);
        before += natural + rowSpacing;
    }
    int width = sidebarWidth_ > 0 ? std::max(0, sidebarWidth_ - before - rowSpacing) : 0;
    widgets_[*index]->set_size_request(width, -1);
}

} // namespace penvarro::windows
