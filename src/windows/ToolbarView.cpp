/*
 * Shows a ToolbarModel as a row of GTK widgets and passes clicks on to the callbacks. The model's
 * notices drive it: each insertion, removal or hiding is repeated on widgets_, which must stay
 * parallel to the model's items because both are addressed by the same index. Removed widgets
 * other than spaces and the separator are parked under their identifier and reused when the item
 * returns. After each insertion or removal the title slot is placed anew and the separator's width
 * is worked out again, and a custom layout shares out the row's width.
 */
#include "windows/ToolbarView.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/togglebutton.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/TooltipViewTracker.h"
#include "platform/gtk/MenuTracking.h"
#include "windows/LongPressToolbarButton.h"
#include "windows/ToolbarItemCatalog.h"

namespace penvarro::windows {

namespace {
constexpr int spaceWidth = 12;
// Used by the measuring, the allocation and the separator's width alike; they have to agree or the
// items miss the sidebar's edge.
constexpr int rowSpacing = 4;

void setIcon(Gtk::Button& button, std::string_view symbol) {
    // A symbol missing from the table leaves the button without an icon.
    if (auto icon = themedIconName(symbol)) button.set_icon_name(std::string(*icon));
}

// --- The row's layout ---
// A horizontal box's, but for who gets the room: every item its minimum, then the items (the
// title among them) as much as they want, only then the separator that lines the items up with
// the sidebar's edge, and what is left to the flexible spaces. The separator asks for no
// minimum: the sidebar showing never makes the window wider, and a title is never cut while
// the separator holds room.

bool isTrackingSeparator(GtkWidget* child) {
    // Works because makeItemWidget names each widget after its identifier.
    return std::string_view(gtk_widget_get_name(child)) == toolbar::sidebarTrackingSeparator;
}

std::vector<GtkWidget*> laidOutChildren(GtkWidget* row) {
    std::vector<GtkWidget*> children;
    for (GtkWidget* child = gtk_widget_get_first_child(row); child; child = gtk_widget_get_next_sibling(child)) {
        // Leaves out hidden children and also the context menu's popover, which is a child of the
        // row but has its own surface.
        if (gtk_widget_should_layout(child)) children.push_back(child);
    }
    return children;
}

// A child's width wishes; the separator's wish is its size request, with no minimum.
std::pair<int, int> rowChildWidth(GtkWidget* child, int height) {
    if (isTrackingSeparator(child)) {
        int width = 0;
        gtk_widget_get_size_request(child, &width, nullptr);
        // An unset size request reads as -1, hence the lower bound of 0.
        return {0, std::max(0, width)};
    }
    int minimum = 0, natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, height, &minimum, &natural, nullptr, nullptr);
    return {minimum, natural};
}

// Widths add up and heights take the tallest child. Minimums of 30, 0 and 20 give 50 plus two gaps
// of 4, so 58.
void measureRow(GtkWidget* row, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                int* minimumBaseline, int* naturalBaseline) {
    *minimum = *natural = 0;
    *minimumBaseline = *naturalBaseline = -1;
    const auto children = laidOutChildren(row);
    for (GtkWidget* child : children) {
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            const auto [min, nat] = rowChildWidth(child, forSize);
            *minimum += min;
            *natural += nat;
        } else {
            int min = 0, nat = 0;
            gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
            *minimum = std::max(*minimum, min);
            *natural = std::max(*natural, nat);
        }
    }
    // The empty case must be skipped, as size() - 1 would wrap around on an unsigned zero.
    if (orientation == GTK_ORIENTATION_HORIZONTAL && !children.empty()) {
        const int spacing = rowSpacing * static_cast<int>(children.size() - 1);
        *minimum += spacing;
        *natural += spacing;
    }
}

// Take a width of 300 with a 30 wide button, a separator wishing for 100, a flexible space with
// minimum 20 and natural 80, and another button of 30. Three gaps and the minimums leave 208. The
// flexible space takes 60 to reach its natural width, the separator takes 100, and the last 48 go
// to the flexible space. The widths end as 30, 100, 128 and 30.
void allocateRow(GtkWidget* row, int width, int height, int) {
    const auto children = laidOutChildren(row);
    if (children.empty()) return;
    std::vector<GtkRequestedSize> items, separators;
    std::vector<int> widths(children.size(), 0);
    int extra = width - rowSpacing * static_cast<int>(children.size() - 1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto [minimum, natural] = rowChildWidth(children[i], height);
        widths[i] = minimum;
        extra -= minimum;
        // The child's index travels in the data pointer, so the widths find their way back after
        // the children are split into two lists.
        GtkRequestedSize size{reinterpret_cast<gpointer>(i), minimum, natural};
        (isTrackingSeparator(children[i]) ? separators : items).push_back(size);
    }
    // A row narrower than its minimum gives a negative rest, which the GTK distribution call does
    // not accept.
    extra = std::max(0, extra);
    extra = gtk_distribute_natural_allocation(extra, static_cast<guint>(items.size()), items.data());
    extra = gtk_distribute_natural_allocation(extra, static_cast<guint>(separators.size()), separators.data());
    for (const auto* sizes : {&items, &separators}) {
        for (const auto& size : *sizes) widths[reinterpret_cast<std::size_t>(size.data)] = size.minimum_size;
    }
    std::vector<std::size_t> expanding;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (gtk_widget_compute_expand(children[i], GTK_ORIENTATION_HORIZONTAL)) expanding.push_back(i);
    }
    for (std::size_t k = 0; k < expanding.size(); ++k) {
        // Dividing by the number of children still waiting hands out the rounding rest as well: 10
        // among three gives 3, 3 and 4.
        const int share = extra / static_cast<int>(expanding.size() - k);
        widths[expanding[k]] += share;
        extra -= share;
    }
    const bool rightToLeft = gtk_widget_get_direction(row) == GTK_TEXT_DIR_RTL;
    int x = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Right to left, the same order is mirrored: in a width of 300 the first child, 30 wide,
        // starts at 270.
        GtkAllocation box{rightToLeft ? width - x - widths[i] : x, 0, widths[i], height};
        gtk_widget_size_allocate(children[i], &box, -1);
        x += widths[i] + rowSpacing;
    }
}
} // namespace

ToolbarView::ToolbarView(ToolbarModel& model, Callbacks callbacks, std::chrono::milliseconds longPressDelay)
    : model_(model), callbacks_(std::move(callbacks)), longPressDelay_(longPressDelay),
      row_(std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rowSpacing)),
      titleSlot_(std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL)) {
    row_->set_hexpand(true);
    gtk_widget_set_layout_manager(GTK_WIDGET(row_->gobj()), gtk_custom_layout_new(nullptr, measureRow, allocateRow));
    titleSlot_->set_hexpand(true);
    // Items already in the model go through the same path as later insertions. They must come in
    // ascending order, because each widget is placed after its predecessor in widgets_.
    for (std::size_t i = 0; i < model_.count(); ++i) itemInserted(i);
    // The model has one slot for each notice, so it can serve one view at a time. It is held by
    // reference and must outlive the view.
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
    // The action name joins the group prefix given to insert_action_group with the name of the
    // action added above.
    menu->append("Customize Toolbar…", "toolbar.customize");
    contextMenu_ = Gtk::make_managed<Gtk::PopoverMenu>(menu);
    // Attached by set_parent rather than as a box child, so the destructor has to unparent it
    // explicitly.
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

// The handlers capture this, so they are cleared first in case the model lives on. Parked widgets
// have no parent and exist through the view's own reference, which is given back here.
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
    // The click handlers outlive the string view passed in, so they capture an owned copy.
    const std::string id(identifier);
    Gtk::Widget* widget = nullptr;
    switch (spec.kind) {
    case ToolbarItemKind::trackingSeparator:
    case ToolbarItemKind::space:
    case ToolbarItemKind::flexibleSpace:
    // All four are plain boxes. The separator gets its width later from updateTrackingSeparator, a
    // flexible space can also hold the title slot, and the box for none only keeps widgets_ in
    // step with the model while staying invisible.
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
            // The toggled signal also fires when applyValidation sets the state; without this
            // check validation would activate the item.
            if (applying_) return;
            if (callbacks_.activate) callbacks_.activate(id);
        });
        widget = toggle;
        break;
    }
    case ToolbarItemKind::historyButton: {
        // Anything but Back that has this kind counts as Forward.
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
        // Gtk::MenuButton does not derive from Gtk::Button, so setIcon cannot take it; the style
        // test below names both classes for the same reason.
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
    // More than a style hook: the layout recognises the separator by this name, and itemRemoved
    // reads the identifier back from it.
    widget->set_name(id);
    return widget;
}

void ToolbarView::itemInserted(std::size_t index) {
    const auto& item = model_.items()[index];
    Gtk::Widget* widget = nullptr;
    bool reused = false;
    if (auto parked = parked_.find(item.identifier); parked != parked_.end()) {
        widget = parked->second;
        // Only the map entry goes here. The reference taken at parking is kept until the row holds
        // the widget.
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
        // Relies on widgets_ still matching the model's order before this insertion, so index - 1
        // is the new item's left neighbour.
        row_->insert_child_after(*widget, *widgets_[index - 1]);
    }
    widgets_.insert(widgets_.begin() + static_cast<std::ptrdiff_t>(index), widget);
    if (reused) widget->unreference(); // the row holds it now
    // The new item may be a flexible space ahead of the title's present place, and it may also use
    // up width before the separator.
    placeTitleSlot();
    updateTrackingSeparator();
}

void ToolbarView::itemRemoved(std::size_t index) {
    if (index >= widgets_.size()) return;
    auto* widget = widgets_[index];
    // The model has already dropped the item, so its identifier has to come from the widget.
    const std::string id = widget->get_name();
    // Spaces can repeat under one identifier while parking keeps a single widget for each, so they
    // are built afresh, as is the separator.
    if (!ToolbarModel::isSpace(id) && id != toolbar::sidebarTrackingSeparator && !parked_.count(id)) {
        // Without this reference, removing the managed widget from the row would destroy it.
        widget->reference();
        parked_.emplace(id, widget);
    }
    // The title slot may live inside the flexible space being removed; it is taken out first so it
    // can move to a new home.
    if (titleSlot_->get_parent() == widget) titleSlot_->unparent();
    row_->remove(*widget);
    widgets_.erase(widgets_.begin() + static_cast<std::ptrdiff_t>(index));
    placeTitleSlot();
    updateTrackingSeparator();
}

// The title belongs in the first flexible space, or directly in the row when there is none.
void ToolbarView::placeTitleSlot() {
    Gtk::Box* home = nullptr;
    const auto& items = model_.items();
    // Both bounds are needed: while the constructor fills the row, the model already has more
    // items than there are widgets.
    for (std::size_t i = 0; i < widgets_.size() && i < items.size(); ++i) {
        if (items[i].identifier == toolbar::flexibleSpace) {
            home = dynamic_cast<Gtk::Box*>(widgets_[i]);
            break;
        }
    }
    if (home) {
        if (titleSlot_->get_parent() == home) return;
        // A GTK widget can have only one parent, so the slot must leave the old one before it is
        // appended.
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
    // Same rule as on insertion: an item of kind none stays invisible even when the model unhides
    // it.
    widgets_[index]->set_visible(!item.isHidden && !leftOut);
}

Gtk::Widget* ToolbarView::itemWidget(std::string_view identifier) const {
    auto index = model_.indexOf(identifier);
    // Null for an item outside the toolbar, even if its widget is parked.
    return index && *index < widgets_.size() ? widgets_[*index] : nullptr;
}

// A parked widget is not reached, so it returns with its former state and needs validation applied
// again after insertion.
void ToolbarView::applyValidation(std::string_view identifier, const ToolbarItemValidation& validation) {
    auto* widget = itemWidget(identifier);
    if (!widget) return;
    widget->set_sensitive(validation.enabled);
    if (validation.segmentSelected) {
        if (auto* toggle = dynamic_cast<Gtk::ToggleButton*>(widget)) {
            // Marks the change as coming from validation, so the toggled handler does not report
            // it as a click.
            applying_ = true;
            toggle->set_active(*validation.segmentSelected);
            applying_ = false;
        }
    }
}

Gtk::MenuButton* ToolbarView::moreMenuButton() const {
    return dynamic_cast<Gtk::MenuButton*>(itemWidget(toolbar::moreMenu));
}

void ToolbarView::setSidebarWidth(int width) {
    width = std::max(0, width);
    if (width == sidebarWidth_) return;
    sidebarWidth_ = width;
    updateTrackingSeparator();
}

// With a sidebar of 240 and one visible button of 34 before the separator, 38 is used up and the
// separator asks for 240 - 38 - 4 = 198. The next item then starts at 34 + 4 + 198 + 4 = 240, the
// sidebar's edge.
void ToolbarView::updateTrackingSeparator() {
    auto index = model_.indexOf(toolbar::sidebarTrackingSeparator);
    if (!index || *index >= widgets_.size()) return;
    // What sits before the separator takes part of the sidebar's width.
    int before = 0;
    for (std::size_t i = 0; i < *index; ++i) {
        // The layout gives hidden widgets neither width nor gap, so they must not count here.
        if (!widgets_[i]->get_visible()) continue;
        int minimum = 0, natural = 0, minBaseline = 0, natBaseline = 0;
        widgets_[i]->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minBaseline, natBaseline);
        // The natural width is the right one to subtract, since allocateRow satisfies the items
        // before the separator gets anything.
        before += natural + rowSpacing;
    }
    // A sidebar width of 0 collapses the separator, and items that already reach past the edge
    // leave it at 0 rather than negative.
    int width = sidebarWidth_ > 0 ? std::max(0, sidebarWidth_ - before - rowSpacing) : 0;
    // The width the separator would like; the row's layout asks no minimum of it.
    widgets_[*index]->set_size_request(width, -1);
}

} // namespace penvarro::windows
