/*
 * Shows a tree of outline items in a GTK list and turns pointer and key input into calls on the
 * owner's handler and callbacks. Rows pass from the tree model through a holder that can delay
 * changes, a slice that limits how many are shown, and a multi-selection, into recycled row
 * widgets. The slice starts at one screenful and grows over later frames. Row numbers mean
 * positions in the tree; bound_ links them to the widgets now in use, and a lazily built index
 * finds items by row. Work that must wait for layout or for other click handlers runs in idle
 * sources.
 */
#include "sidebar/SidebarOutlineView.h"

#include <gdk/gdk.h>
#include <algorithm>
#include <unordered_set>
#include <gtk/gtk.h>
#include <giomm/liststore.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>

#include "detail/DetailAppearance.h"
#include "editing/FileTagColorMenuView.h"
#include "model/AppearanceSettings.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/KeyboardFocusHold.h"
#include "platform/gtk/SystemAppearance.h"
#include "sidebar/FileIconCache.h"
#include "sidebar/SidebarHeldRows.h"
#include "sidebar/SidebarHoverRow.h"

namespace penvarro::sidebar {

namespace {

const platform::Logger& sidebarOutlineViewLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// The look shared by every outline: rows under section headers one indent left, header titles
// dimmed until hovered, and the Git status colours of titles for the current appearance.
constexpr const char* baseStyle = R"css(
.sidebar-outline { background: transparent; }
.sidebar-outline row.sidebar-below-section treeexpander { margin-left: -16px; }
.sidebar-section-title { font-size: smaller; font-weight: 600; opacity: 0.55; }
.sidebar-section-title.hovering { opacity: 1; }
.sidebar-outline row.sidebar-drop-target { background-color: alpha(@theme_selected_bg_color, 0.35); }
)css";

class OutlineStyle {
public:
    // Without a display nothing is created and a later outline tries again. Once made, the object
    // is never deleted, so its style providers and its loop serve every outline until the program
    // ends.
    static void install() {
        static OutlineStyle* style = nullptr;
        if (!style && gdk_display_get_default()) style = new OutlineStyle();
    }

private:
    OutlineStyle() : base_(Gtk::CssProvider::create()), git_(Gtk::CssProvider::create()) {
        base_->load_from_data(baseStyle);
        auto display = Gdk::Display::get_default();
        Gtk::StyleContext::add_provider_for_display(display, base_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        Gtk::StyleContext::add_provider_for_display(display, git_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        loop_ = platform::ObservationLoop::make([this] { apply(); }, [] {});
    }

    // Reads (and so follows) the appearance choice and the desktop's preference.
    void apply() {
        const bool dark = detail::resolvesDark(model::AppearanceSettings::shared().appearanceMode(),
                                               platform::gtk::SystemAppearance::shared().prefersDark());
        // lastDark_ is empty before the first run, so that run loads a sheet whatever the
        // appearance is; later runs that resolve to the same appearance skip parsing the CSS
        // again.
        if (dark == lastDark_) return;
        lastDark_ = dark;
        git_->load_from_data(
            sidebarGitStatusStyleSheet(dark ? git::GitColorAppearance::dark : git::GitColorAppearance::light));
    }

    Glib::RefPtr<Gtk::CssProvider> base_;
    Glib::RefPtr<Gtk::CssProvider> git_;
    std::optional<bool> lastDark_;
    std::shared_ptr<platform::ObservationLoop> loop_;
};

constexpr const char* dropTargetClass = "sidebar-drop-target";

// Finds the C++ object already attached to a GObject. It creates no wrapper and takes no
// reference, so the pointer is good only while something else owns the object.
SidebarOutlineItem* itemOf(GObject* object) {
    return object ? dynamic_cast<SidebarOutlineItem*>(Glib::ObjectBase::_get_current_wrapper(object)) : nullptr;
}

// Whether `widget`, below `stop`, is a tree expander's disclosure triangle.
bool isExpanderIcon(GtkWidget* widget, GtkWidget* stop) {
    // Climbs from the picked widget. The triangle is a child of the tree expander, so its
    // "expander" name is met first; from a row's title the climb reaches the tree expander itself
    // and ends with false.
    for (GtkWidget* w = widget; w && w != stop; w = gtk_widget_get_parent(w)) {
        if (g_strcmp0(gtk_widget_get_css_name(w), "expander") == 0) return true;
        if (GTK_IS_TREE_EXPANDER(w)) return false;
    }
    return false;
}

bool isInButton(GtkWidget* widget, GtkWidget* stop) {
    // Picking returns the deepest widget, often the image or label inside a button, so the parents
    // are searched as well.
    for (GtkWidget* w = widget; w && w != stop; w = gtk_widget_get_parent(w))
        if (GTK_IS_BUTTON(w)) return true;
    return false;
}

} // namespace

SidebarOutlineView::SidebarOutlineView() : SidebarOutlineView(FileIconCache::shared()) {}

SidebarOutlineView::SidebarOutlineView(FileIconCache& icons) : icons_(icons) {
    build();
}

// The idle sources, signal handlers and tick callback hold a plain `this`, so they are removed
// before the members go. The popover was attached with set_parent and has to be detached by hand.
SidebarOutlineView::~SidebarOutlineView() {
    if (hoverRefreshSource_) g_source_remove(hoverRefreshSource_);
    if (disclosureResetSource_) g_source_remove(disclosureResetSource_);
    if (popoverFitSource_) g_source_remove(popoverFitSource_);
    popoverContentChanged_.disconnect();
    itemsChanged_.disconnect();
    selectionChanged_.disconnect();
    showAllOnMap_.disconnect();
    if (showAllTick_) list_.remove_tick_callback(showAllTick_);
    for (auto& [item, bound] : bound_) bound.expansion.disconnect();
    if (popover_) popover_->unparent();
}

void SidebarOutlineView::build() {
    OutlineStyle::install();
    add_css_class("sidebar-outline");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_vexpand(true);
    set_hexpand(true);

    factory_ = Gtk::SignalListItemFactory::create();
    // The list calls these in a cycle: set-up once per list item, bind and unbind many times as it
    // is recycled, teardown at the end. State belonging to one outline item is therefore set in
    // bindRow, not in setUpRow.
    factory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { setUpRow(item); });
    factory_->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bindRow(item); });
    factory_->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { unbindRow(item); });
    factory_->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { tearDownRow(item); });
    list_.set_factory(factory_);
    list_.add_css_class("navigation-sidebar");
    list_.set_focusable(true);
    // A file clicked once opens and the arrows go on walking the rows.
    platform::gtk::markKeepsKeyboardOnOpen(GTK_WIDGET(list_.gobj()));
    set_child(list_);
    // An empty model puts the tree, slice and selection in place before the input controllers
    // below can ask for rows.
    setContent(Gio::ListStore<SidebarOutlineItem>::create(), {});

    // Keys before the list's own bindings (its Return activates, its Ctrl+A selects all).
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // The keys of a row's name being edited are the field's own.
            auto* root = list_.get_root();
            auto* focus = root ? root->get_focus() : nullptr;
            if (focus && GTK_IS_TEXT(focus->gobj()) && focus->is_ancestor(list_)) return false;
            return handleKey(model::keyEventFromToolkitState(keyval, static_cast<std::uint32_t>(state)));
        },
        false);
    list_.add_controller(keys);

    auto motion = Gtk::EventControllerMotion::create();
    // Enter and motion share this, so a pointer that comes in and rests still marks its row.
    // Points outside the rows give -1, which clears the mark.
    auto follow = [this](double x, double y) {
        auto row = rowAtPoint(x, y);
        setHoveredRow(row ? static_cast<int>(*row) : -1);
    };
    motion->signal_enter().connect(follow);
    motion->signal_motion().connect(follow);
    motion->signal_leave().connect([this] { setHoveredRow(-1); });
    list_.add_controller(motion);

    auto primary = Gtk::GestureClick::create();
    primary->set_button(GDK_BUTTON_PRIMARY);
    primary->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler belongs to the gesture itself, so a counted reference captured here would keep
    // the gesture alive for ever. The plain pointer is valid whenever the handler runs.
    primary->signal_pressed().connect([this, gesture = primary.get()](int presses, double x, double y) {
        // True means a section header was toggled. Claiming the sequence keeps the list's own
        // click handling from also selecting that header.
        if (handlePrimaryPress(x, y)) {
            gesture->set_state(Gtk::EventSequenceState::CLAIMED);
            return;
        }
        platform::gtk::holdKeyboardOnNextOpen(GTK_WIDGET(list_.gobj()));
        auto row = rowAtPoint(x, y);
        auto item = row ? itemAt(*row) : nullptr;
        pressedRow_.reset();
        if (!item || item->isSection() || !onRowClicked) return;
        const auto state = static_cast<GdkModifierType>(gesture->get_current_event_state());
        // The item pointer is only compared at release, never followed. Ctrl and Shift are read
        // now, so letting go of the key before the button does not change what the click means.
        pressedRow_ = PressedRow{item.get(), (state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0, presses};
    });
    // The click acts at release, on the row it was pressed on: a press that becomes a drag (a
    // file carried to the editor) acts on nothing.
    primary->signal_released().connect([this](int presses, double x, double y) {
        // Taken out and cleared in one step, so onRowClicked cannot find the same press again.
        // Comparing items instead of row numbers keeps a reload between press and release from
        // acting on another file.
        if (auto pressed = std::exchange(pressedRow_, std::nullopt)) {
            auto row = rowAtPoint(x, y);
            auto item = row ? itemAt(*row) : nullptr;
            if (item && item.get() == pressed->item && onRowClicked)
                onRowClicked(*row, pressed->extendsSelection, std::max(presses, pressed->presses));
        }
        handlePrimaryRelease();
    });
    // A drag taking the press cancels it.
    primary->signal_cancel().connect([this](Gdk::EventSequence*) { pressedRow_.reset(); });
    primary->signal_stopped().connect([this] { handlePrimaryRelease(); });
    list_.add_controller(primary);

    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this, gesture = secondary.get()](int, double x, double y) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        handleSecondaryPress(x, y);
    });
    list_.add_controller(secondary);

    // Scrolling brings other rows under a resting pointer.
    get_vadjustment()->signal_value_changed().connect([this] { scheduleHoverRefresh(); });
}

// Replaces the whole chain of models: tree_, held_, slice_, selection_, then the list. The
// selection is new as well, so nothing stays selected from the earlier content.
void SidebarOutlineView::setContent(Glib::RefPtr<Gio::ListModel> topLevel, ChildrenProvider children) {
    children_ = std::move(children);
    itemsChanged_.disconnect();
    // Passthrough makes the tree hand out outline items directly, as itemAt expects. The list then
    // does not see the tree rows, so bindRow fetches each one and gives it to the expander itself.
    tree_ = Gtk::TreeListModel::create(
        topLevel,
        [this](const Glib::RefPtr<Glib::ObjectBase>& object) -> Glib::RefPtr<Gio::ListModel> {
            auto item = std::dynamic_pointer_cast<SidebarOutlineItem>(object);
            // No model means the row is a leaf and gets no triangle.
            if (!item || !children_) return {};
            return children_(item);
        },
        /*passthrough=*/true, /*autoexpand=*/false);
    // Stops growth still pending for the outgoing slice and clears screenfulKept_, which would
    // otherwise keep the new rows at one screenful.
    showAllRows();
    GListModel* held = SidebarHeldRows::create(G_LIST_MODEL(tree_->gobj()));
    held_ = Glib::wrap(held, false);
    // A new holder starts without holds. Repeating the ones still open lets each later
    // releaseRowChanges find its counterpart.
    for (unsigned i = 0; i < holds_; ++i) SidebarHeldRows::hold(held);
    // The offset stays 0, so a position in the list is the same number as a row of the tree; code
    // that passes positions to itemAt relies on this.
    slice_ = Gtk::SliceListModel::create(held_, 0, firstScreenful());
    selection_ = Gtk::MultiSelection::create(slice_);
    list_.set_model(selection_);
    rowIndexValid_ = false;
    // A tree that runs empty returns to one screenful, so its next fill is cheap again. One that
    // outgrows the slice has the rest of its rows scheduled.
    itemsChanged_ = tree_->signal_items_changed().connect([this](guint, guint, guint) {
        rowIndexValid_ = false;
        if (tree_->get_n_items() == 0)
            limitToFirstScreenful();
        else if (!showsAllRows())
            scheduleShowAllRows();
        scheduleHoverRefresh();
    });
    if (!showsAllRows()) scheduleShowAllRows();
    selectionChanged_.disconnect();
    selectionChanged_ = selection_->signal_selection_changed().connect([this](guint, guint) {
        if (onSelectionChanged) onSelectionChanged();
    });
    scheduleHoverRefresh();
}

unsigned SidebarOutlineView::firstScreenful() const {
    // Rows are at least 20 px high; before the first allocation a tall screen's worth.
    const int height = get_height();
    // A height of 600 gives 600 / 20 + 4 = 34 rows; the 4 spare rows cover partly visible ones at
    // the edges.
    return height > 0 ? static_cast<unsigned>(height / 20 + 4) : 64u;
}

void SidebarOutlineView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
    // Still empty: the first fill shows as many rows as this height holds.
    if (slice_ && tree_ && tree_->get_n_items() == 0 && slice_->get_size() != G_MAXUINT)
        slice_->set_size(firstScreenful());
}

// Compares the limit with the row count, so a limit of 64 over 10 rows already counts as showing
// everything.
bool SidebarOutlineView::showsAllRows() const {
    return !slice_ || !tree_ || slice_->get_size() >= tree_->get_n_items();
}

void SidebarOutlineView::limitToFirstScreenful() {
    // showAllRows clears screenfulKept_, yet an outline hidden while it empties must stay limited
    // when it fills again, so the flag is saved and put back.
    const bool kept = screenfulKept_;
    showAllRows();
    screenfulKept_ = kept;
    // Nothing to show now: the next fill starts with one screenful.
    if (slice_) slice_->set_size(firstScreenful());
}

// Cuts the list back to one screenful if that loses nothing: a scrolled list or a selection below
// the screenful is left as it is. showEveryRowAgain undoes it.
void SidebarOutlineView::keepOneScreenfulWhileHidden() {
    if (!slice_ || !tree_ || screenfulKept_) return;
    const unsigned screenful = firstScreenful();
    if (get_vadjustment()->get_value() > 0) return;
    const auto selected = selectedRows();
    // selectedRows answers in ascending order, so the last entry is the lowest selected row.
    if (!selected.empty() && selected.back() >= screenful) return;
    // Cancels pending growth, which would lift the limit again. It also clears screenfulKept_, so
    // the flag has to be set after this call.
    showAllRows();
    screenfulKept_ = true;
    if (tree_->get_n_items() > screenful) slice_->set_size(screenful);
}

void SidebarOutlineView::showEveryRowAgain() {
    if (!screenfulKept_) return;
    // Cleared first, because scheduleShowAllRows does nothing while it is set.
    screenfulKept_ = false;
    if (!showsAllRows()) scheduleShowAllRows();
}

void SidebarOutlineView::scheduleShowAllRows() {
    // One wait at a time: a tick or a map handler already under way will show the rest, including
    // rows that arrive meanwhile.
    if (screenfulKept_ || showAllTick_ || showAllOnMap_.connected()) return;
    if (!list_.get_mapped()) {
        // Out of sight nothing is drawn: the rest follows the first frame once it shows.
        showAllOnMap_ = list_.signal_map().connect([this] {
            // Disconnected first, since a connected showAllOnMap_ would make the nested call
            // return at once.
            showAllOnMap_.disconnect();
            scheduleShowAllRows();
        });
        return;
    }
    // The count sits behind a shared pointer because the callback is const, and any copies of it
    // must go on with the same count.
    auto ticks = std::make_shared<int>(0);
    showAllTick_ = list_.add_tick_callback([this, ticks](const Glib::RefPtr<Gdk::FrameClock>&) {
        // The first frame lays out and draws the first screenful; the next frames a screenful
        // more each, while the view makes row widgets for them, then the rest at once.
        if (++*ticks < 2 && list_.get_mapped()) return true;
        const unsigned step = firstScreenful();
        const unsigned size = slice_ ? slice_->get_size() : G_MAXUINT;
        // With 90 rows and a step of 34, the slice goes from 34 to 68; 68 + 34 is no longer below
        // 90, so the next frame shows all. The loop also ends once the list is hidden or
        // maxRowWidgets is reached.
        if (list_.get_mapped() && size < maxRowWidgets && size + step < rowCount()) {
            slice_->set_size(size + step);
            return true;
        }
        // Returning false removes this callback. Zeroing the id beforehand keeps showAllRows from
        // removing it a second time.
        showAllTick_ = 0;
        showAllRows();
        return false;
    });
}

// Ends any limit at once and cancels whatever was scheduled to lift it, so the callers that want a
// limit set it again afterwards.
void SidebarOutlineView::showAllRows() const {
    screenfulKept_ = false;
    showAllOnMap_.disconnect();
    if (showAllTick_) {
        const_cast<Gtk::ListView&>(list_).remove_tick_callback(showAllTick_);
        showAllTick_ = 0;
    }
    if (slice_ && slice_->get_size() != G_MAXUINT) slice_->set_size(G_MAXUINT);
}

// Holds nest: each call needs its own releaseRowChanges. The count is kept here as well, so it
// survives setContent replacing the model.
void SidebarOutlineView::holdRowChanges() {
    ++holds_;
    if (held_) SidebarHeldRows::hold(G_LIST_MODEL(held_->gobj()));
}

void SidebarOutlineView::releaseRowChanges() {
    // A release without an open hold is ignored; the unsigned count would otherwise wrap round to
    // a huge number.
    if (!holds_) return;
    --holds_;
    if (held_) SidebarHeldRows::release(G_LIST_MODEL(held_->gobj()));
}

void SidebarOutlineView::flushHeldRowChanges() const {
    if (holds_ && held_) SidebarHeldRows::flush(G_LIST_MODEL(held_->gobj()));
}

unsigned SidebarOutlineView::rowCount() const {
    return tree_ ? tree_->get_n_items() : 0;
}

// Reads the tree, not the slice, so rows beyond the first screenful are found too. A row out of
// range gives an empty pointer.
Glib::RefPtr<SidebarOutlineItem> SidebarOutlineView::itemAt(unsigned row) const {
    if (row >= rowCount()) return {};
    return std::dynamic_pointer_cast<SidebarOutlineItem>(tree_->get_object(row));
}

Glib::RefPtr<Gtk::TreeListRow> SidebarOutlineView::rowAt(unsigned row) const {
    if (row >= rowCount()) return {};
    return tree_->get_row(row);
}

void SidebarOutlineView::setUpRow(const Glib::RefPtr<Gtk::ListItem>& item) {
    // The widget can show either a section header or an item. Which one is decided at each bind,
    // so a recycled widget may change from one to the other.
    auto* row = Gtk::make_managed<SidebarHoverRow>(icons_);
    item->set_child(*row);
}

// Fills a recycled widget for the item now at its position. Everything a former item left behind
// is set again or removed: cell, indent, drop mark and hover.
void SidebarOutlineView::bindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* row = dynamic_cast<SidebarHoverRow*>(item->get_child());
    if (!row) return;
    const unsigned position = item->get_position();
    auto treeRow = tree_->get_row(position);
    auto outlineItem = itemAt(position);
    // The widget keeps its list item so that the current position can be asked for later; the
    // number read above goes stale when rows are inserted before it.
    row->setListItem(item.get());
    row->expander().set_list_row(treeRow);
    if (outlineItem && outlineItem->isSection()) {
        row->showSection(true);
        row->sectionCell().delegate = interactionHandler;
        row->sectionCell().setSection(outlineItem->section());
        if (didBindSection) didBindSection(*outlineItem, row->sectionCell());
    } else {
        row->showSection(false);
        if (outlineItem) {
            // Runs before the configuration is read, so an owner that replaces it in this callback
            // sees the result in the cell straight away.
            if (willBindItem) willBindItem(*outlineItem);
            row->itemCell().configure(outlineItem->configuration());
            if (didBindItem) didBindItem(*outlineItem, row->itemCell());
        }
    }
    // Rows directly under a section header start one indent further left.
    auto* listRow = gtk_widget_get_parent(GTK_WIDGET(row->gobj()));
    bool belowSection = false;
    // Only the direct parent counts: a file at depth 1 under a header is marked, a file at depth 2
    // inside a folder there is not. Top-level rows have depth 0 and no parent to look at.
    if (treeRow && treeRow->get_depth() > 0) {
        auto parent = treeRow->get_parent();
        auto parentItem = parent ? std::dynamic_pointer_cast<SidebarOutlineItem>(parent->get_item()) : nullptr;
        belowSection = parentItem && parentItem->isSection();
    }
    if (listRow) {
        if (belowSection)
            gtk_widget_add_css_class(listRow, "sidebar-below-section");
        else
            gtk_widget_remove_css_class(listRow, "sidebar-below-section");
        // Rows are recycled: the drop mark follows the item, not the widget.
        if (dropTargetItem_ && outlineItem.get() == dropTargetItem_)
            gtk_widget_add_css_class(listRow, dropTargetClass);
        else
            gtk_widget_remove_css_class(listRow, dropTargetClass);
    }
    // The mark follows the position, so a row that scrolls in at the hovered place is drawn as
    // hovered from the start.
    row->setHovered(static_cast<int>(position) == interaction_.hoveredRow());

    // Entries are keyed by list item and outlive unbinding; tearDownRow removes them.
    auto& bound = bound_[item->gobj()];
    bound.row = row;
    // The list binds a row again whenever rows above it come or go: a watch on the same tree
    // row stays.
    GtkTreeListRow* watched = treeRow ? treeRow->gobj() : nullptr;
    // Comparing addresses is enough, because the connected handler holds a counted reference to
    // the tree row, whose address therefore cannot be reused by another one.
    if (bound.watched != watched || !bound.expansion.connected()) {
        bound.expansion.disconnect();
        bound.watched = watched;
        if (treeRow) {
            bound.expansion = treeRow->property_expanded().signal_changed().connect(
                [this, key = item->gobj(), weakRow = Glib::RefPtr<Gtk::TreeListRow>(treeRow)] {
                    // Not while the row is unbound: it is bound again, or torn down, next.
                    auto found = bound_.find(key);
                    if (found == bound_.end() || !found->second.row) return;
                    auto changedItem = std::dynamic_pointer_cast<SidebarOutlineItem>(weakRow->get_item());
                    if (changedItem && onExpansionChanged) onExpansionChanged(changedItem, weakRow->get_expanded());
                    // Expanding or collapsing moves the rows below, so another one may lie under a
                    // resting pointer.
                    scheduleHoverRefresh();
                });
        }
    }
}

// The expansion watch ends here and not at unbind, which lets an unbind followed by a bind to the
// same tree row keep it.
void SidebarOutlineView::tearDownRow(const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto found = bound_.find(item->gobj()); found != bound_.end()) {
        found->second.expansion.disconnect();
        bound_.erase(found);
    }
}

void SidebarOutlineView::unbindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
    // Only the widget is forgotten. The expansion handler checks for this null and stays quiet
    // until the next bind.
    if (auto found = bound_.find(item->gobj()); found != bound_.end()) found->second.row = nullptr;
    if (auto* row = dynamic_cast<SidebarHoverRow*>(item->get_child())) {
        // A name being edited in a row that goes away (scrolled out, reloaded) is committed.
        row->itemCell().endEditing(true);
        row->setListItem(nullptr);
        row->setHovered(false);
        // The expander keeps its row: the list unbinds and binds a row again whenever rows
        // above it come or go, and an expander given its own row back does nothing, where one
        // given a row anew builds its widgets again.
    }
}

// Walks the widgets in use and asks each for its present position, so the answer holds after rows
// have shifted. A row scrolled out of reach or beyond the slice has no widget and gives null.
SidebarHoverRow* SidebarOutlineView::boundRow(unsigned row) const {
    for (const auto& [item, bound] : bound_) {
        if (bound.row && bound.row->listItem() && bound.row->listItem()->get_position() == row) return bound.row;
    }
    return nullptr;
}

// Rebuilds both lookups in one pass, and only when asked after a change, so a burst of changes
// costs one rebuild. The stored pointers are borrowed from the tree's models; the change handler
// in setContent marks them stale.
void SidebarOutlineView::indexRows() const {
    if (rowIndexValid_) return;
    rowIndex_.clear();
    rowItems_.clear();
    GListModel* model = tree_ ? G_LIST_MODEL(tree_->gobj()) : nullptr;
    const unsigned count = model ? rowCount() : 0;
    rowItems_.reserve(count);
    rowIndex_.reserve(count);
    for (unsigned row = 0; row < count; ++row) {
        GObject* object = static_cast<GObject*>(g_list_model_get_item(model, row));
        auto* rowItem = itemOf(object);
        // Null entries are kept, so that the place in rowItems_ always equals the row number.
        rowItems_.push_back(rowItem);
        if (rowItem) rowIndex_[rowItem] = row;
        // g_list_model_get_item returns a new reference. It is dropped here because the tree's
        // models go on owning the item.
        if (object) g_object_unref(object);
    }
    rowIndexValid_ = true;
}

// Looks the item up by address without reading it. An item inside a collapsed folder is not among
// the tree's rows and gives none.
std::optional<unsigned> SidebarOutlineView::rowOfItem(const SidebarOutlineItem* item) const {
    if (!item) return std::nullopt;
    indexRows();
    auto found = rowIndex_.find(item);
    if (found == rowIndex_.end() || found->second >= rowCount()) return std::nullopt;
    return found->second;
}

// Redraws item cells in place after their configurations changed. Unbound rows need nothing, since
// bindRow reads the configuration anyway; unlike a bind, this does not call didBindItem.
void SidebarOutlineView::reconfigureBoundRows() {
    for (const auto& [listItem, bound] : bound_) {
        if (!bound.row || !bound.row->listItem()) continue;
        auto item = itemAt(bound.row->listItem()->get_position());
        if (!item || item->isSection()) continue;
        if (willBindItem) willBindItem(*item);
        bound.row->itemCell().configure(item->configuration());
    }
}

void SidebarOutlineView::reconfigureBoundRows(const std::vector<Glib::RefPtr<SidebarOutlineItem>>& items) {
    if (items.empty()) return;
    // A set keeps the test cheap for each bound row and lets an item listed twice be configured
    // once.
    std::unordered_set<const SidebarOutlineItem*> wanted;
    for (const auto& item : items) wanted.insert(item.get());
    for (const auto& [listItem, bound] : bound_) {
        if (!bound.row || !bound.row->listItem()) continue;
        auto item = itemAt(bound.row->listItem()->get_position());
        if (!item || item->isSection() || !wanted.contains(item.get())) continue;
        if (willBindItem) willBindItem(*item);
        bound.row->itemCell().configure(item->configuration());
    }
}

// One pass moves the mark, taking it from the old row and giving it to the new one; null clears
// it. The pointer is kept for comparison, so bindRow can mark the item when it scrolls into view.
void SidebarOutlineView::setDropTargetItem(const SidebarOutlineItem* item) {
    if (item == dropTargetItem_) return;
    dropTargetItem_ = item;
    for (const auto& [listItem, bound] : bound_) {
        if (!bound.row || !bound.row->listItem()) continue;
        GtkWidget* listRow = gtk_widget_get_parent(GTK_WIDGET(bound.row->gobj()));
        if (!listRow) continue;
        auto rowItem = itemAt(bound.row->listItem()->get_position());
        if (item && rowItem.get() == item)
            gtk_widget_add_css_class(listRow, dropTargetClass);
        else
            gtk_widget_remove_css_class(listRow, dropTargetClass);
    }
}

GtkWidget* SidebarOutlineView::pick(double x, double y) {
    return gtk_widget_pick(GTK_WIDGET(list_.gobj()), x, y, GTK_PICK_DEFAULT);
}

// Takes coordinates within the list, not the window. Points outside its bounds are refused before
// the widget search.
std::optional<unsigned> SidebarOutlineView::rowAtPoint(double x, double y) {
    if (x < 0 || y < 0 || x >= list_.get_width() || y >= list_.get_height()) return std::nullopt;
    auto* row = SidebarHoverRow::containing(pick(x, y));
    if (!row || !row->listItem()) return std::nullopt;
    const unsigned position = row->listItem()->get_position();
    // The list can still show rows that the tree has dropped. An item without a place reports
    // GTK_INVALID_LIST_POSITION, the largest unsigned value, and is refused here as well.
    if (position >= rowCount()) return std::nullopt;
    return position;
}

// Answers in ascending order, so front() is the topmost selected row and back() the lowest.
std::vector<unsigned> SidebarOutlineView::selectedRows() const {
    std::vector<unsigned> rows;
    if (!selection_) return rows;
    // The selection numbers rows as they came through held_, while rowCount and itemAt count the
    // tree. Flushing brings the two into line before their numbers are mixed.
    flushHeldRowChanges();
    auto set = selection_->get_selection();
    const unsigned count = rowCount();
    for (auto it = set->begin(); it != set->end(); ++it)
        if (*it < count) rows.push_back(*it);
    return rows;
}

void SidebarOutlineView::scrollToRow(unsigned row) {
    if (row >= rowCount()) return;
    // The list can scroll only to rows it has: with a slice of 34, row 200 does not exist for it
    // until the limit is lifted.
    showAllRows();
    // GTK 4.8 has no scroll-to call on the list: its action does it.
    list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(row));
}

void SidebarOutlineView::focusList() {
    list_.grab_focus();
}

// Changes just the two rows concerned. Either may have no widget at the moment; bindRow then draws
// the right state when the row appears.
void SidebarOutlineView::setHoveredRow(int row) {
    auto change = interaction_.setHoveredRow(row, static_cast<int>(rowCount()));
    if (!change) return;
    if (change->previous >= 0)
        if (auto* old = boundRow(static_cast<unsigned>(change->previous))) old->setHovered(false);
    if (change->current >= 0)
        if (auto* now = boundRow(static_cast<unsigned>(change->current))) {
            now->setHovered(true);
            logHoveredRow(static_cast<unsigned>(change->current), *now);
        }
}

void SidebarOutlineView::logHoveredRow(unsigned row, SidebarHoverRow& widget) {
    // Where the row lies in its window and how its title is coloured, for whoever reads the log
    // (the program's end-to-end tests point at rows and read what they show with it).
    if (!sidebarOutlineViewLog().enabled(platform::LogLevel::Debug)) return;
    auto* root = widget.get_root();
    auto item = itemAt(row);
    if (!root || !item) return;
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t top;
    if (!gtk_widget_compute_point(GTK_WIDGET(widget.gobj()), GTK_WIDGET(root->gobj()), &origin, &top)) return;
    const std::string name = item->node() ? item->node()->url().lastPathComponent() : std::string();
    const auto& color = widget.itemCell().titleColorClass();
    const std::string title = item->isSection() ? "section" : color ? *color : "plain";
    sidebarOutlineViewLog().debug("Pointer over row {} ({}) at y {} to {} of the window, title {}", row,
                                  platform::priv(name), static_cast<int>(top.y),
                                  static_cast<int>(top.y) + widget.get_height(), title);
}

// Asks the pointer device where it is, because rows that move under a resting pointer cause no
// motion event. If the position cannot be had, no row stays marked.
void SidebarOutlineView::refreshHoverFromPointer() {
    auto* native = list_.get_native();
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkSurface* surface = native ? gtk_native_get_surface(native->gobj()) : nullptr;
    double sx = 0, sy = 0;
    if (!surface || !pointer || !gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr)) {
        setHoveredRow(-1);
        return;
    }
    double tx = 0, ty = 0;
    gtk_native_get_surface_transform(native->gobj(), &tx, &ty);
    // Device positions count from the surface's corner, which can lie outside the window's content
    // because of its shadow. With an offset of 26, a surface x of 126 is 100 in the window.
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(sx - tx), static_cast<float>(sy - ty));
    graphene_point_t out;
    if (!gtk_widget_compute_point(GTK_WIDGET(native->gobj()), GTK_WIDGET(list_.gobj()), &in, &out)) {
        setHoveredRow(-1);
        return;
    }
    auto row = rowAtPoint(out.x, out.y);
    setHoveredRow(row ? static_cast<int>(*row) : -1);
}

// Many requests collapse into one idle run. Its low priority places it after GTK's resizing and
// drawing, so the rows are picked where they finally lie.
void SidebarOutlineView::scheduleHoverRefresh() {
    if (hoverRefreshSource_) return;
    hoverRefreshSource_ = platform::addIdle(
        "SidebarOutlineView hover refresh",
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<SidebarOutlineView*>(data);
            // Zeroed before the refresh, so that new requests can queue again and the destructor
            // does not remove a source that has already ended.
            self->hoverRefreshSource_ = 0;
            self->refreshHoverFromPointer();
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT_IDLE);
}

// True consumes the key. Commands are consumed even with no handler alive, because the list's own
// binding would run otherwise, such as Ctrl+A selecting every row.
bool SidebarOutlineView::handleKey(const model::KeyEvent& event) {
    auto handler = interactionHandler.lock();
    switch (SidebarOutlineInteraction::commandForKey(event)) {
    case SidebarKeyCommand::returnKey:
        if (handler) handler->handleReturnKey(*this);
        return true;
    case SidebarKeyCommand::deleteKey:
        if (handler) handler->handleDeleteKey(*this);
        return true;
    case SidebarKeyCommand::selectAll:
        if (selectAllInEditor) selectAllInEditor();
        return true;
    case SidebarKeyCommand::contextMenu: {
        auto rows = selectedRows();
        // The menu opens for the topmost selected row; with nothing selected the key is still
        // consumed.
        if (!rows.empty()) showContextMenu(rows.front());
        return true;
    }
    case SidebarKeyCommand::none: break;
    }
    return typeSelect(event);
}

bool SidebarOutlineView::typeSelect(const model::KeyEvent& event) {
    using model::KeyModifiers;
    // Shift is let through for capital letters. Any other modifier marks a shortcut, which belongs
    // to someone else.
    if (event.modifiers != KeyModifiers::none && event.modifiers != KeyModifiers::shift) return false;
    const gunichar character = gdk_keyval_to_unicode(event.keyval);
    // Arrows and function keys have no character and give 0; control characters are not printable.
    // Both go on to the list.
    if (character == 0 || !g_unichar_isprint(character)) return false;
    char utf8[8] = {};
    const int length = g_unichar_to_utf8(character, utf8);
    // g_unichar_to_utf8 writes no terminator, so the returned length bounds the text.
    const std::string_view text(utf8, static_cast<std::size_t>(length));
    const auto now = clock();
    // A space with no prefix under way is turned down here and keeps its ordinary meaning in the
    // list.
    if (!interaction_.acceptsTypeSelectText(text, now)) return false;
    // Called before the selection and the index are read, so rows the owner changes in it are part
    // of this search.
    if (willSearchRows) willSearchRows();
    auto rows = selectedRows();
    std::optional<std::size_t> selected;
    if (!rows.empty()) selected = rows.front();
    // The rows as read after their last change: a key reads titles, not the tree.
    indexRows();
    std::string_view empty;
    // The title views point into strings owned by the items and are used only during this call. A
    // row without an item has an empty title, which no typed prefix matches.
    auto match = interaction_.typeSelect(text, now, rowItems_.size(), selected, [this, &empty](std::size_t row) {
        const auto* item = rowItems_[row];
        return item ? std::string_view(item->title()) : empty;
    });
    if (match) {
        selection()->select_item(static_cast<guint>(*match), true);
        scrollToRow(static_cast<unsigned>(*match));
    }
    // Consumed even without a match, because the character has already joined the prefix.
    return true;
}

bool SidebarOutlineView::showContextMenu(unsigned row) {
    auto handler = interactionHandler.lock();
    if (!handler || row >= rowCount()) return false;
    // The counted reference keeps this item alive while the handler works, so an equal pointer
    // afterwards really means the same item.
    auto asked = itemAt(row);
    auto menu = handler->contextMenu(*this, row);
    // A reload between the request and the answer: the row is another one now.
    if (!menu || !menu->model || row >= rowCount() || itemAt(row) != asked) return false;
    // An earlier menu may still be attached to the list. It is closed and detached before the new
    // one replaces it, and the watch on its content is cut so that it cannot resize the new menu.
    if (popover_) {
        popoverContentChanged_.disconnect();
        popover_->popdown();
        popover_->unparent();
    }
    popover_ = std::make_unique<Gtk::PopoverMenu>(menu->model);
    popover_->set_parent(list_);
    popover_->set_has_arrow(false);
    if (menu->actions) popover_->insert_action_group(SidebarContextMenu::actionPrefix, menu->actions);
    if (menu->tagRow) {
        auto* dots = Gtk::make_managed<editing::FileTagColorMenuView>(menu->tagRow->selectedLabelNumbers);
        Gtk::PopoverMenu* shown = popover_.get();
        // The plain pointer is enough, since the dots are a child of the popover and go with it.
        // The choice is reported before the menu closes.
        dots->onPick = [pick = menu->tagRow->pick, shown](int label) {
            if (pick) pick(label);
            shown->popdown();
        };
        popover_->add_child(*dots, SidebarContextMenu::tagRowID);
    }
    // A row without a widget leaves the menu pointing at the list's top left corner.
    Gdk::Rectangle target(0, 0, 1, 1);
    if (auto* rowWidget = boundRow(row)) {
        graphene_rect_t bounds;
        if (gtk_widget_compute_bounds(GTK_WIDGET(rowWidget->gobj()), GTK_WIDGET(list_.gobj()), &bounds)) {
            target = Gdk::Rectangle(static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
                                    std::max(1, static_cast<int>(bounds.size.width)),
                                    std::max(1, static_cast<int>(bounds.size.height)));
        }
    }
    // The rectangle is in the list's coordinates, which fits because the list is the popover's
    // parent.
    popover_->set_pointing_to(target);
    popover_->popup();
    sidebarOutlineViewLog().debug("Sidebar menu opens for row {}", row);
    watchContextMenuHeight();
    return true;
}

void SidebarOutlineView::watchContextMenuHeight() {
    // The menu puts the lines between its sections in only after it was first sized, and a
    // popover keeps the size it was shown at: it would open a section short and scroll. Its
    // content's scroller tells when the content grows.
    popoverFittedHeight_ = 0;
    GtkScrolledWindow* scroller = nullptr;
    // Searches the popover's widget tree with a stack until a scrolled window turns up. If there
    // is none, the menu keeps the size it opened with.
    std::vector<GtkWidget*> pending{GTK_WIDGET(popover_->gobj())};
    while (!pending.empty() && !scroller) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (GTK_IS_SCROLLED_WINDOW(widget)) scroller = GTK_SCROLLED_WINDOW(widget);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    if (!scroller) return;
    // The scroller owns its adjustment, so the wrapper takes a reference of its own.
    auto content = Glib::wrap(gtk_scrolled_window_get_vadjustment(scroller), true);
    // Sized again at idle, not in the middle of the scroller's allocation.
    popoverContentChanged_ = content->signal_changed().connect([this] {
        // Several changes during one layout lead to a single fit.
        if (popoverFitSource_) return;
        popoverFitSource_ = platform::addIdle(
            "SidebarOutlineView popover fit",
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<SidebarOutlineView*>(data);
                self->popoverFitSource_ = 0;
                self->fitContextMenu();
                return G_SOURCE_REMOVE;
            },
            this, nullptr, G_PRIORITY_HIGH_IDLE + 10);
    });
}

// Enlarges an open menu whose content has outgrown it; a menu closed in the meantime is left
// alone.
void SidebarOutlineView::fitContextMenu() {
    if (!popover_ || !popover_->get_visible()) return;
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(GTK_WIDGET(popover_->gobj()), nullptr, &natural);
    // Asked once per height: a screen too short for the menu leaves it scrolling.
    if (natural.height <= popover_->get_height() || natural.height == popoverFittedHeight_) return;
    popoverFittedHeight_ = natural.height;
    // A popover sizes itself anew only when its size is due.
    popover_->queue_resize();
    popover_->present();
}

// Answers true when the press is used up, which holds for section headers outside their buttons.
// The disclosure mark of an earlier click is dropped first, wherever this press lands.
bool SidebarOutlineView::handlePrimaryPress(double x, double y) {
    auto row = rowAtPoint(x, y);
    interaction_.setDisclosureClickRow(std::nullopt);
    if (!row) return false;
    auto item = itemAt(*row);
    GtkWidget* picked = pick(x, y);
    GtkWidget* listWidget = GTK_WIDGET(list_.gobj());
    if (item && item->isSection()) {
        // A header's button takes its own click; anywhere else toggles the section without
        // selecting the header.
        if (picked && isInButton(picked, listWidget)) return false;
        if (auto handler = interactionHandler.lock()) handler->toggleExpansion(*item);
        return true;
    }
    // Only noted, not claimed, so the expander still receives its click. Handlers that run during
    // the click can read the row and tell unfolding from opening.
    if (picked && isExpanderIcon(picked, listWidget)) interaction_.setDisclosureClickRow(static_cast<int>(*row));
    return false;
}

void SidebarOutlineView::handKeyboardToNextOpen() {
    // Acts on the same list widget as the hold placed by a primary press in build().
    platform::gtk::releaseKeyboardOnNextOpen(GTK_WIDGET(list_.gobj()));
}

void SidebarOutlineView::handlePrimaryRelease() {
    // After the expander and the owner's click handling have seen the click.
    if (!interaction_.disclosureClickRow() || disclosureResetSource_) return;
    disclosureResetSource_ = platform::addIdle(
        "SidebarOutlineView disclosure reset",
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<SidebarOutlineView*>(data);
            self->disclosureResetSource_ = 0;
            self->interaction_.setDisclosureClickRow(std::nullopt);
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_HIGH_IDLE);
}

void SidebarOutlineView::handleSecondaryPress(double x, double y) {
    auto row = rowAtPoint(x, y);
    // The menu is asked for by the row under the pointer and the selection is not changed here; a
    // click below the last row does nothing.
    if (row) showContextMenu(*row);
}

} // namespace penvarro::sidebar
