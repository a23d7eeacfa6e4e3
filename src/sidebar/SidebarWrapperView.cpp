/*
 * Hosts a single content widget and stretches it upward when a tab row has pushed the pane down.
 * Each allocation gets the correction from the tracker, places the content with it, then reports
 * the pane's width as the tab row's inset. Anything that would disturb a running layout, a second
 * allocation or the inset itself, is left to an idle callback.
 */
#include "sidebar/SidebarWrapperView.h"

#include <gtkmm/notebook.h>

#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"

namespace penvarro::sidebar {

namespace {

const platform::Logger& sidebarWrapperViewLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

} // namespace

// Only a reference to the content is kept, so the content must outlive this widget.
SidebarWrapperView::SidebarWrapperView(Gtk::Widget& content, TabBarHeightTracker& tracker)
    : Glib::ObjectBase("PenvarroSidebarWrapperView"), content_(content), tracker_(tracker) {
    content_.set_parent(*this);
    // Hidden (a collapsed sidebar, another tab shown): the tabs take the whole row again.
    signal_unmap().connect([this] { reportTabRowInset(0); });
}

SidebarWrapperView::~SidebarWrapperView() {
    // Both idle slots capture this, so they are cut before it goes. GTK wants no children left on
    // a finalized widget; the parent test spares content that has since moved elsewhere.
    insetUpdate_.disconnect();
    relayout_.disconnect();
    if (content_.get_parent() == this) content_.unparent();
}

Gtk::SizeRequestMode SidebarWrapperView::get_request_mode_vfunc() const {
    return content_.get_request_mode();
}

void SidebarWrapperView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    content_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

int SidebarWrapperView::correctionFor() {
    GtkWidget* self = GTK_WIDGET(gobj());
    GtkRoot* root = gtk_widget_get_root(self);
    if (!root) return 0;
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t top;
    if (!gtk_widget_compute_point(self, GTK_WIDGET(root), &origin, &top)) return 0;
    auto* group = platform::gtk::TabGroup::fromRoot(root);
    const bool rowShown = group && group->notebook().get_show_tabs();
    const double learned = tracker_.tabRowHeight();
    // With a top of 84 and a known row height of 37 this gives 47, so the content reaches 37 px
    // up. An unchanged top gives 0.
    const double corrected = tracker_.correctedTopInset(top.y, group != nullptr, rowShown);
    // A height learned just now (this pane's first sight of the row) is used at once.
    if (tracker_.tabRowHeight() != learned && !relayout_.connected()) {
        relayout_ = platform::gtk::connectIdle("SidebarWrapperView relayout", [this] {
            queue_allocate();
            return false;
        });
    }
    return std::max(0, static_cast<int>(std::lround(top.y - corrected)));
}

void SidebarWrapperView::size_allocate_vfunc(int width, int height, int baseline) {
    const int correction = correctionFor();
    if (correction != correction_) {
        correction_ = correction;
        sidebarWrapperViewLog().info("[Sidebar] Reaches {} px up beside the tab row", correction);
        if (correction > 0) {
            // Drawn and picked above the pane: nothing between it and the tab group clips it.
            for (GtkWidget* w = gtk_widget_get_parent(GTK_WIDGET(gobj())); w && !GTK_IS_NOTEBOOK(w);
                 w = gtk_widget_get_parent(w)) {
                gtk_widget_set_overflow(w, GTK_OVERFLOW_VISIBLE);
            }
        }
    }
    // The added height equals the upward shift, so the bottom edge stays put: with a height of 600
    // and a correction of 37, the content runs from -37 to 600.
    content_.size_allocate(Gtk::Allocation(0, -correction, width, height + correction), baseline);
    reportTabRowInset(width);
}

void SidebarWrapperView::reportTabRowInset(int width) {
    pendingInset_ = width;
    if (pendingInset_ == reportedInset_) {
        insetUpdate_.disconnect();
        return;
    }
    // A waiting idle reads pendingInset_ only when it runs, so several allocations in one turn
    // make one report, with the latest width.
    if (insetUpdate_.connected()) return;
    insetUpdate_ = platform::gtk::connectIdle("SidebarWrapperView tab row inset", [this] {
        reportedInset_ = pendingInset_;
        // Only a shown pane's width: a hidden one gives the row back.
        if (auto* page = platform::gtk::TabPage::containing(*this))
            page->setTabRowLeadingInset(get_mapped() ? reportedInset_ : 0);
        return false;
    });
}

} // namespace penvarro::sidebar
