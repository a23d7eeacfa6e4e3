#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace Gtk {
class Application;
}

namespace penvarro::platform::gtk {

class TabGroup;
class TabPage;

// The application's tab groups and which page is key. The key page (also the main page) is the
// selected page of the most recently active top-level; activating a top-level or selecting a
// page inside the active one moves the key, and the page left resigns first. A top-level that
// hands the focus to a part of its own (a popover or menu of its own, a dialog shown for it)
// keeps its key page: only another application or another window taking the focus is leaving.
// Main thread.
class TabGroupManager {
public:
    // The application's manager.
    static TabGroupManager& shared();

    TabGroupManager();
    ~TabGroupManager();
    TabGroupManager(const TabGroupManager&) = delete;
    TabGroupManager& operator=(const TabGroupManager&) = delete;

    // New top-levels are added to this application (none: they stand alone, as in tests).
    void setApplication(Gtk::Application* application) { application_ = application; }
    Gtk::Application* application() const { return application_; }

    // A page not yet in a group.
    std::shared_ptr<TabPage> makePage();
    // A new, empty, hidden group.
    TabGroup& makeGroup();

    // join: adds `page` to `anchor`'s group right after it.
    void join(const std::shared_ptr<TabPage>& page, const TabPage& anchor);
    // detach: moves `page` into a new group of its own (the new group is returned, not shown).
    TabGroup& detach(const std::shared_ptr<TabPage>& page);
    // merge-all: moves every page of every other group into `into`, keeping their order.
    void mergeAll(TabGroup& into);
    // present: selects the page and shows and activates its top-level.
    void present(const TabPage& page);

    // Groups, most recently active first.
    std::vector<TabGroup*> orderedGroups() const;
    // Open groups in the order they were made.
    std::vector<TabGroup*> groupsInCreationOrder() const;
    std::shared_ptr<TabPage> keyPage() const { return keyPage_.lock(); }
    // The group that was active last, or null.
    TabGroup* mostRecentGroup() const;

    // The top-level of `group` became active (or stopped being active).
    void groupActiveChanged(TabGroup& group, bool active);
    // How long the focus may take to come back to a top-level after its own popover or dialog
    // went, before the top-level counts as left.
    static std::chrono::milliseconds ownSurfaceFocusGrace;
    // Called by a group when its selection changed.
    void groupSelectionChanged(TabGroup& group);

    // Runs `fn` with the manager on a later main-loop turn, unless the manager is gone by then.
    void later(std::function<void(TabGroupManager&)> fn);

    // Process-wide hook run for every page that closes, after its delegate's tabPageWillClose.
    std::function<void(TabPage&)> onPageClosed;

    // Follows the pages as a window list shows them: `observer` runs (synchronously, possibly
    // several times in one main-loop turn) when a page is added, removed or moved, a page's
    // title or edited mark changes, a group's selection changes or the key page changes. It
    // runs until the returned token is dropped.
    [[nodiscard]] std::shared_ptr<void> observePages(std::function<void()> observer);
    // Tells the page observers that something they show changed.
    void pagesDidChange();

private:
    friend class TabGroup;
    friend class TabPage;
    void setKey(const std::shared_ptr<TabPage>& page);
    void groupEmptied(TabGroup& group);
    void removeGroup(TabGroup& group);
    void forgetPage(TabPage& page);
    // The active group's own popover or dialog that holds the focus, followed until it goes.
    void awaitOwnSurfaceEnd(GtkWidget* surface);
    void forgetOwnSurface();
    void ownSurfaceEnded();
    void settleAfterOwnSurface();

    Gtk::Application* application_ = nullptr;
    std::vector<std::unique_ptr<TabGroup>> groups_;
    std::vector<TabGroup*> recent_; // most recently active first
    std::vector<std::shared_ptr<TabPage>> pages_;
    std::weak_ptr<TabPage> keyPage_;
    TabGroup* activeGroup_ = nullptr;
    GtkWidget* ownSurface_ = nullptr; // weak
    unsigned long ownSurfaceHandler_ = 0;
    std::vector<std::weak_ptr<std::function<void()>>> pageObservers_;
    // Work scheduled for a later turn holds this weakly: the manager may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::platform::gtk
