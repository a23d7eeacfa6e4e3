#include "platform/gtk/TabGroupManager.h"

#include <algorithm>

#include <gtkmm.h>

#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"

namespace penvarro::platform::gtk {

namespace {

// Whether `popover` is one the keyboard may go to. A tooltip is a popover too, but one that
// neither closes on a click elsewhere nor takes the pointer: it never takes the keyboard, and a
// tooltip shown as the user goes to another application is no part of the window they are in.
bool takesTheKeyboard(GtkWidget* popover) {
    return gtk_popover_get_autohide(GTK_POPOVER(popover)) || gtk_widget_get_can_target(popover);
}

// A popover of the window's own that is shown (menus are popovers, children of their button).
GtkWidget* shownPopoverIn(GtkWidget* widget) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child) && takesTheKeyboard(child)) return child;
        if (GtkWidget* found = shownPopoverIn(child)) return found;
    }
    return nullptr;
}

// A window shown for `window` (an alert, a file chooser).
GtkWidget* shownDialogFor(GtkWindow* window) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        g_object_unref(other); // the list holds it
        if (other != window && gtk_widget_get_mapped(GTK_WIDGET(other)) &&
            gtk_window_get_transient_for(other) == window) {
            return GTK_WIDGET(other);
        }
    }
    return nullptr;
}

// The part of `group`'s own top-level that may hold the focus while the top-level is left
// inactive: a popover or a dialog of its own.
GtkWidget* ownSurfaceShown(TabGroup& group) {
    auto* window = group.window().gobj();
    if (GtkWidget* popover = shownPopoverIn(GTK_WIDGET(window))) return popover;
    return shownDialogFor(GTK_WINDOW(window));
}

} // namespace

std::chrono::milliseconds TabGroupManager::ownSurfaceFocusGrace{1000};

TabGroupManager& TabGroupManager::shared() {
    static auto* manager = new TabGroupManager(); // lives as long as the program's windows
    return *manager;
}

TabGroupManager::TabGroupManager() = default;

TabGroupManager::~TabGroupManager() {
    // A page its window controller still holds must not reach back into a manager that is gone.
    for (const auto& page : pages_) page->manager_ = nullptr;
    forgetOwnSurface();
    pageObservers_.clear();
    keyPage_.reset();
    activeGroup_ = nullptr;
    recent_.clear();
    groups_.clear();
    pages_.clear();
}

std::shared_ptr<TabPage> TabGroupManager::makePage() {
    std::shared_ptr<TabPage> page(new TabPage(*this));
    pages_.push_back(page);
    return page;
}

TabGroup& TabGroupManager::makeGroup() {
    groups_.push_back(std::unique_ptr<TabGroup>(new TabGroup(*this)));
    return *groups_.back();
}

void TabGroupManager::join(const std::shared_ptr<TabPage>& page, const TabPage& anchor) {
    if (auto* group = anchor.group()) group->insert(page, &anchor);
}

TabGroup& TabGroupManager::detach(const std::shared_ptr<TabPage>& page) {
    auto* from = page->group();
    auto& group = makeGroup();
    if (from) {
        auto [w, h] = from->contentSize();
        group.setContentSize(w, h);
    }
    group.insert(page);
    return group;
}

void TabGroupManager::mergeAll(TabGroup& into) {
    for (auto* group : orderedGroups()) {
        if (group == &into) continue;
        for (auto& page : group->pages()) into.insert(page);
    }
}

void TabGroupManager::present(const TabPage& page) {
    if (auto* group = page.group()) {
        group->select(page);
        group->present();
    }
}

std::vector<TabGroup*> TabGroupManager::orderedGroups() const {
    std::vector<TabGroup*> result = recent_;
    for (auto& group : groups_) {
        if (group->closed_) continue;
        if (std::find(result.begin(), result.end(), group.get()) == result.end()) result.push_back(group.get());
    }
    return result;
}

std::vector<TabGroup*> TabGroupManager::groupsInCreationOrder() const {
    std::vector<TabGroup*> result;
    for (auto& group : groups_) {
        if (!group->closed_) result.push_back(group.get());
    }
    return result;
}

std::shared_ptr<void> TabGroupManager::observePages(std::function<void()> observer) {
    auto token = std::make_shared<std::function<void()>>(std::move(observer));
    pageObservers_.push_back(token);
    return token;
}

void TabGroupManager::pagesDidChange() {
    // Observers may come and go while they are told.
    auto observers = pageObservers_;
    pageObservers_.erase(
        std::remove_if(pageObservers_.begin(), pageObservers_.end(), [](const auto& weak) { return weak.expired(); }),
        pageObservers_.end());
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) (*observer)();
    }
}

TabGroup* TabGroupManager::mostRecentGroup() const {
    return recent_.empty() ? nullptr : recent_.front();
}

void TabGroupManager::groupActiveChanged(TabGroup& group, bool active) {
    if (group.closed_) return;
    if (active) {
        forgetOwnSurface();
        recent_.erase(std::remove(recent_.begin(), recent_.end(), &group), recent_.end());
        recent_.insert(recent_.begin(), &group);
        activeGroup_ = &group;
        setKey(group.selectedPage());
    } else if (activeGroup_ == &group) {
        // Opening the window's own menu, a popover or a dialog of its own is not leaving it.
        if (GtkWidget* surface = ownSurfaceShown(group)) {
            awaitOwnSurfaceEnd(surface);
            return;
        }
        activeGroup_ = nullptr;
        setKey(nullptr);
    }
}

void TabGroupManager::awaitOwnSurfaceEnd(GtkWidget* surface) {
    forgetOwnSurface();
    ownSurface_ = surface;
    g_object_add_weak_pointer(G_OBJECT(ownSurface_), reinterpret_cast<gpointer*>(&ownSurface_));
    ownSurfaceHandler_ = g_signal_connect_swapped(
        ownSurface_, "unmap", G_CALLBACK(+[](TabGroupManager* self) { self->ownSurfaceEnded(); }), this);
}

void TabGroupManager::forgetOwnSurface() {
    if (!ownSurface_) return;
    g_signal_handler_disconnect(ownSurface_, ownSurfaceHandler_);
    g_object_remove_weak_pointer(G_OBJECT(ownSurface_), reinterpret_cast<gpointer*>(&ownSurface_));
    ownSurface_ = nullptr;
    ownSurfaceHandler_ = 0;
}

void TabGroupManager::ownSurfaceEnded() {
    forgetOwnSurface();
    // The focus comes back to the top-level a moment later; when it does not, the user went
    // elsewhere while the popover or dialog was shown.
    std::weak_ptr<bool> alive = alive_;
    platform::gtk::connectTimeoutOnce(
        "TabGroupManager settle after own surface",
        [alive, self = this] {
            if (alive.lock()) self->settleAfterOwnSurface();
        },
        static_cast<unsigned>(ownSurfaceFocusGrace.count()));
}

void TabGroupManager::settleAfterOwnSurface() {
    TabGroup* group = activeGroup_;
    if (!group || group->closed_ || ownSurface_ || group->window().is_active()) return;
    if (GtkWidget* surface = ownSurfaceShown(*group)) {
        awaitOwnSurfaceEnd(surface);
        return;
    }
    activeGroup_ = nullptr;
    setKey(nullptr);
}

void TabGroupManager::groupSelectionChanged(TabGroup& group) {
    if (activeGroup_ == &group) setKey(group.selectedPage());
}

void TabGroupManager::setKey(const std::shared_ptr<TabPage>& page) {
    auto old = keyPage_.lock();
    if (old == page) return;
    keyPage_ = page;
    // The page left resigns before the new one becomes key (its focus-loss save runs first).
    if (old && !old->isClosed()) {
        if (auto delegate = old->delegate()) delegate->tabPageDidResignKey();
    }
    if (page && keyPage_.lock() == page) {
        if (auto delegate = page->delegate()) delegate->tabPageDidBecomeKey();
    }
    pagesDidChange();
}

void TabGroupManager::groupEmptied(TabGroup& group) {
    if (group.closed_) return;
    group.closed_ = true;
    recent_.erase(std::remove(recent_.begin(), recent_.end(), &group), recent_.end());
    if (activeGroup_ == &group) {
        activeGroup_ = nullptr;
        setKey(nullptr);
    }
    group.window().set_visible(false);
    pagesDidChange();
    // Destroyed on a later turn: the emptying may come from inside one of its own signals.
    later([target = &group](TabGroupManager& self) { self.removeGroup(*target); });
}

void TabGroupManager::later(std::function<void(TabGroupManager&)> fn) {
    std::weak_ptr<bool> alive = alive_;
    platform::gtk::connectIdleOnce("TabGroupManager later", [alive, self = this, fn = std::move(fn)] {
        if (alive.lock()) fn(*self);
    });
}

void TabGroupManager::removeGroup(TabGroup& group) {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](auto& g) { return g.get() == &group; });
    if (it == groups_.end()) return;
    auto owned = std::move(*it);
    groups_.erase(it);
    owned.reset();
}

void TabGroupManager::forgetPage(TabPage& page) {
    page.closed_ = true;
    if (keyPage_.lock().get() == &page) {
        keyPage_.reset();
    }
    auto self = page.shared_from_this(); // kept until the end of this call
    pages_.erase(std::remove(pages_.begin(), pages_.end(), self), pages_.end());
}

} // namespace penvarro::platform::gtk
