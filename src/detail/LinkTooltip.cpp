/*
 * Shows and hides link tooltips through one shared panel, with a plain popover as the default when
 * none was installed. The owner pointer ties the calls together: showLinkTooltip() records the
 * sentinel's address, and hideLinkTooltip() acts only while that address is still the owner. The
 * popover belongs to one anchor at a time and is rebuilt for another, while its label is reused.
 */
#include "detail/LinkTooltip.h"

#include "platform/MainLoopSource.h"

#include <glib.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <cmath>

namespace penvarro::detail {

namespace {

// A popover with the label (no key caps), shown 0.3 s after it was asked for unless the panel
// is warm (visible, or hidden less than 0.3 s ago). What processes without the settings
// layer's panel show.
class PopoverTooltipPanel final : public TooltipPanelPort {
public:
    static constexpr guint delayMs = 300;

    ~PopoverTooltipPanel() override {
        cancelPending();
        detach();
    }

    const void* currentOwner() const override { return owner_; }

    bool isVisible() const override { return popover_ && popover_->get_visible(); }

    void show(const std::string& label, const std::vector<model::AppShortcut>&, Gtk::Widget& anchor,
              const editor::EditorRect& rect, const void* owner) override {
        // Each call restarts the delay, so an earlier request cannot bring the popover up too
        // soon.
        cancelPending();
        // Set before the popover appears, so a hide during the delay still recognises its owner
        // and cancels the show.
        owner_ = owner;
        if (popover_ && popover_->get_parent() != &anchor) detach();
        if (!popover_) {
            popover_ = new Gtk::Popover();
            popover_->set_autohide(false);
            popover_->set_has_arrow(false);
            // Pointer events pass through the popover, so it does not take the hover from the link
            // beneath.
            popover_->set_can_target(false);
            popover_->set_position(Gtk::PositionType::BOTTOM);
            popover_->set_child(label_);
            popover_->set_parent(anchor);
            anchor_ = &anchor;
            // The popover must go before its parent does.
            anchorGone_ = anchor.signal_unrealize().connect([this] {
                cancelPending();
                owner_ = nullptr;
                detach();
            });
        }
        label_.set_text(label);
        // Sizes are rounded up and kept at 1 or more: a width of 20.3 becomes 21 and an empty one
        // becomes 1.
        Gdk::Rectangle target(static_cast<int>(std::floor(rect.x)), static_cast<int>(std::floor(rect.y)),
                              std::max(1, static_cast<int>(std::ceil(rect.width))),
                              std::max(1, static_cast<int>(std::ceil(rect.height))));
        popover_->set_pointing_to(target);
        // The clock counts microseconds, so the limit is 300 * 1000 = 300000: hidden at 5000000, a
        // show at 5200000 is warm and one at 5300000 waits. A stamp of 0 means never hidden.
        const bool warm = (popover_->get_visible()) ||
                          (lastHiddenMicros_ && g_get_monotonic_time() - lastHiddenMicros_ < delayMs * 1000);
        if (warm) {
            popover_->popup();
            return;
        }
        pending_ = platform::addTimeout(
            "LinkTooltip show delay", delayMs,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<PopoverTooltipPanel*>(data);
                // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first;
                // cancelPending() would otherwise remove an id that no longer exists.
                self->pending_ = 0;
                if (self->popover_) self->popover_->popup();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void hide() override {
        cancelPending();
        owner_ = nullptr;
        if (popover_ && popover_->get_visible()) {
            popover_->popdown();
            // Stamped only when something was on screen; cancelling a show that was still waiting
            // does not make the panel warm.
            lastHiddenMicros_ = g_get_monotonic_time();
        }
    }

private:
    void cancelPending() {
        if (pending_) g_source_remove(pending_);
        pending_ = 0;
    }
    void detach() {
        anchorGone_.disconnect();
        if (!popover_) return;
        // The label is a member that outlives the popover, so it is taken out before the delete.
        popover_->unset_child();
        popover_->unparent();
        delete popover_;
        popover_ = nullptr;
        anchor_ = nullptr;
    }

    const void* owner_ = nullptr;
    Gtk::Popover* popover_ = nullptr;
    Gtk::Widget* anchor_ = nullptr;
    sigc::connection anchorGone_;
    Gtk::Label label_;
    guint pending_ = 0;
    gint64 lastHiddenMicros_ = 0;
};

std::shared_ptr<TooltipPanelPort>& sharedPanel() {
    static std::shared_ptr<TooltipPanelPort> panel;
    return panel;
}

} // namespace

TooltipPanelPort& TooltipPanelPort::shared() {
    auto& panel = sharedPanel();
    if (!panel) panel = std::make_shared<PopoverTooltipPanel>();
    return *panel;
}

void TooltipPanelPort::setShared(std::shared_ptr<TooltipPanelPort> panel) {
    // Releases the previous panel, so a reference obtained from shared() earlier stays valid only
    // if someone else still holds that panel. After a null pointer, the next shared() creates the
    // popover panel.
    sharedPanel() = std::move(panel);
}

const LinkTooltipOwnerSentinel& LinkTooltipOwnerSentinel::shared() {
    // Only the address counts, and a static object keeps the same one for every call.
    static const LinkTooltipOwnerSentinel sentinel;
    return sentinel;
}

void showLinkTooltip(TooltipPanelPort& panel, Gtk::Widget* webView, const editor::EditorRect& rect,
                     const std::string& label) {
    // A web view outside any window shows nothing.
    if (!webView || !webView->get_root()) return;
    panel.show(label, {}, *webView, rect, &LinkTooltipOwnerSentinel::shared());
}

void hideLinkTooltip(TooltipPanelPort& panel) {
    if (panel.currentOwner() == &LinkTooltipOwnerSentinel::shared()) panel.hide();
}

} // namespace penvarro::detail
