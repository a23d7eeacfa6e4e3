/*
 * Shows one popover for whichever widget last asked for a tooltip. show() stores the request and
 * schedules present(), from an idle callback when the timing calls it warm and after a wait
 * otherwise. present() checks that the request still stands, puts the popover under the root of
 * the anchor, fills it and starts the fade. The timing object keeps track of what is visible, so
 * it has to be told when the popover leaves the screen: hide() reports the fade, and closed()
 * covers the other ways out.
 */
#include "settings/TooltipPanel.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "detail/DetailAppearance.h"
#include "model/AppearanceSettings.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/FadeView.h"
#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/SystemAppearance.h"
#include "settings/TooltipContent.h"
#include "settings/TooltipKeyCaps.h"

namespace penvarro::settings {

namespace {

const platform::Logger& tooltipPanelLog() {
    static const platform::Logger log{"com.penvarro.app", "Tooltip"};
    return log;
}

// The look: the label and caps in the dark or light opacities, on a rounded plate of radius 8
// with a hairline edge. The plate is opaque under its tint: nothing blurs what lies behind.
constexpr const char* tooltipStyles = R"(
popover.penvarro-tooltip { background: none; box-shadow: none; padding: 0; }
popover.penvarro-tooltip > contents {
  padding: 0; min-width: 0; min-height: 0; border-radius: 8px;
  border: 0.5px solid rgba(0, 0, 0, 0.10);
  background: linear-gradient(rgba(255, 255, 255, 0.76), rgba(255, 255, 255, 0.76)), #e9e9e9;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.25);
}
popover.penvarro-tooltip.dark > contents {
  border-color: rgba(255, 255, 255, 0.12);
  background: linear-gradient(rgba(0, 0, 0, 0.62), rgba(0, 0, 0, 0.62)), #4a4a4a;
}
.penvarro-tooltip-content { padding: 6px 10px; }
.penvarro-tooltip-label { font-size: 12px; font-weight: 500; color: rgba(0, 0, 0, 0.82); }
popover.dark .penvarro-tooltip-label { color: rgba(255, 255, 255, 0.92); }
.penvarro-tooltip-or, .penvarro-tooltip-alternative, .penvarro-key-joiner { font-size: 10px; color: rgba(0, 0, 0, 0.48); }
.penvarro-tooltip-alternative { font-weight: 500; }
popover.dark .penvarro-tooltip-or, popover.dark .penvarro-tooltip-alternative, popover.dark .penvarro-key-joiner {
  color: rgba(255, 255, 255, 0.58);
}
.penvarro-key-cap {
  font-size: 11px; font-weight: 500; padding: 0 3px; border-radius: 4px;
  color: rgba(0, 0, 0, 0.58); background-color: rgba(0, 0, 0, 0.08);
}
popover.dark .penvarro-key-cap { color: rgba(255, 255, 255, 0.70); background-color: rgba(255, 255, 255, 0.12); }
)";

void installStyles() {
    static bool installed = false;
    if (installed) return;
    // The flag below is set only once a display was found, so a panel made without one leaves the
    // styles to be installed by a later panel.
    auto display = Gdk::Display::get_default();
    if (!display) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(tooltipStyles);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

constexpr double fadeSeconds = std::chrono::duration<double>(TooltipTiming::fadeDuration).count();

} // namespace

TooltipPanel::TooltipPanel(TooltipTiming::Clock clock, model::AppearanceSettings* appearance)
    : timing_(std::move(clock)), appearance_(appearance ? *appearance : model::AppearanceSettings::shared()) {
    installStyles();
    popover_ = std::make_unique<Gtk::Popover>();
    popover_->add_css_class("penvarro-tooltip");
    popover_->set_has_arrow(false);
    // An autohiding popover would grab input and close at a click outside it; this one is closed
    // by the panel alone.
    popover_->set_autohide(false);
    popover_->set_focusable(false);
    popover_->set_can_focus(false);
    popover_->set_can_target(false);
    popover_->set_position(Gtk::PositionType::BOTTOM);
    content_ = Gtk::make_managed<TooltipContent>();
    popover_->set_child(*content_);
    // Off screen by other means than a fade (its window went away): no longer visible.
    popoverHidden_ = popover_->signal_hide().connect([this] { timing_.closed(); });

    appearanceModeLoop_ = platform::ObservationLoop::make([this] { applyAppearance(); }, [] {});
    menuTracking_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::gtk::menuDidBeginTrackingNotification, [this](const platform::Notification&) { hide(); });
}

TooltipPanel::~TooltipPanel() {
    // The connections cut here run code that captures `this`. leaveRoot() comes last but still in
    // the body, because the popover has to be unparented before popover_ is destroyed.
    pending_.disconnect();
    anchorUnmapped_.disconnect();
    popoverHidden_.disconnect();
    if (appearanceModeLoop_) appearanceModeLoop_->setIsActive(false);
    leaveRoot();
}

void TooltipPanel::show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget& anchor,
                        const editor::EditorRect& rect, const void* owner) {
    // Cancels whatever was still waiting, so at most one present() is scheduled at a time.
    pending_.disconnect();
    // Nothing to point at: nothing shows, and nothing is left waiting.
    if (!anchor.get_mapped() || !anchor.get_root()) {
        hide();
        return;
    }
    const auto presentation = timing_.show(owner);
    label_ = label;
    shortcuts_ = shortcuts;
    rect_ = rect;
    followAnchor(&anchor);
    // The number travels with the callback, and present() hands it back to the timing to learn
    // whether this request still counts.
    const auto request = presentation.request;
    if (presentation.warm) {
        // On this turn's end, before the next frame is drawn.
        pending_ = platform::gtk::connectIdle(
            "TooltipPanel show",
            [this, request] {
                present(request, true);
                return false;
            },
            Glib::PRIORITY_DEFAULT);
    } else {
        pending_ = platform::gtk::connectTimeout(
            "TooltipPanel show delay",
            [this, request] {
                present(request, false);
                return false;
            },
            static_cast<unsigned>(presentation.wait.count()));
    }
}

// Drops a waiting tooltip first; if the timing then asks for no fade, that is all there is to do.
// anchor_ stays set, so a later show() for the same widget keeps its unmap connection.
void TooltipPanel::hide() {
    pending_.disconnect();
    const auto dismissal = timing_.hide();
    if (!dismissal.fadeOut) return;
    tooltipPanelLog().debug("The tooltip goes");
    const auto generation = dismissal.generation;
    platform::gtk::fadeView(*popover_, true, fadeSeconds, [this, generation] {
        // fadeOutEnded() is asked first, so the timing hears of the end even if the popover is
        // already hidden. Only when it accepts this generation is the popover hidden, which in
        // turn reaches closed() through the hide signal.
        if (timing_.fadeOutEnded(generation) && popover_->get_visible()) popover_->set_visible(false);
    });
}

void TooltipPanel::present(std::uint64_t request, bool warm) {
    if (!timing_.present(request)) return;
    auto* root = anchor_ ? dynamic_cast<Gtk::Widget*>(anchor_->get_root()) : nullptr;
    if (!root || !anchor_->get_mapped()) {
        // The timing has already accepted the request at this point, so it must be told that
        // nothing came up.
        timing_.closed();
        return;
    }
    if (root != root_) moveTo(*root);
    applyAppearance();
    content_->set(label_, shortcuts_);
    // `rect_` is in the anchor's coordinates while a popover points in those of its parent. If the
    // translation fails, the root's origin is used.
    double x = 0, y = 0;
    if (!anchor_->translate_coordinates(*root, rect_.x, rect_.y, x, y)) {
        x = 0;
        y = 0;
    }
    // GDK rectangles are whole pixels: x 10.6 with width 20.2 becomes 10 and 21, and a width of 0
    // becomes 1, so there is always something to point at.
    const Gdk::Rectangle target(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                                std::max(1, static_cast<int>(std::ceil(rect_.width))),
                                std::max(1, static_cast<int>(std::ceil(rect_.height))));
    popover_->set_pointing_to(target);
    // Read after moveTo(), which hides the popover when it changes roots, so this is true only if
    // it stayed under the same one.
    const bool wasVisible = popover_->get_visible();
    // Warm: at once and opaque, taking over a fade still running; cold: fading in.
    platform::gtk::fadeView(*popover_, false, warm ? 0.0 : fadeSeconds);
    // Already on screen: moved to the new anchor without leaving the screen.
    if (wasVisible) popover_->present();
    if (tooltipPanelLog().enabled(platform::LogLevel::Debug)) {
        // The key caps as drawn: each in brackets, "+" between them.
        std::string keys;
        // Caps Ctrl and D followed by a second shortcut give "[Ctrl]+[D] or Shift+Ctrl+D".
        const auto group = tooltipShortcutGroup(shortcuts_);
        for (const auto& cap : group.keyCaps)
            keys += (keys.empty() ? "[" : std::string(TooltipShortcutGroup::capJoiner) + "[") + cap + "]";
        if (group.alternative)
            keys += std::string(" ") + TooltipShortcutGroup::alternativeWord + " " + *group.alternative;
        tooltipPanelLog().debug("The tooltip shows “{}”{}{}", platform::priv(label_), keys.empty() ? "" : " with keys ",
                                keys);
    }
}

void TooltipPanel::applyAppearance() {
    resolvedIsDark_ = detail::resolvesDark(appearance_.appearanceMode(),
                                           platform::gtk::SystemAppearance::shared().prefersDark());
    // The stylesheet's base colours are the light ones and `dark` overrides them, so the old class
    // has to go whenever the other is added.
    if (resolvedIsDark_) {
        popover_->remove_css_class("light");
        popover_->add_css_class("dark");
    } else {
        popover_->remove_css_class("dark");
        popover_->add_css_class("light");
    }
}

void TooltipPanel::followAnchor(Gtk::Widget* anchor) {
    // The same anchor keeps the connection it has; connecting again is needed only for another
    // widget.
    if (anchor == anchor_) return;
    anchorUnmapped_.disconnect();
    anchor_ = anchor;
    if (!anchor_) return;
    // The anchor leaves the screen: its tooltip, shown or still waiting, goes too.
    anchorUnmapped_ = anchor_->signal_unmap().connect([this] {
        anchorUnmapped_.disconnect();
        // Cleared before hide(), so no pointer is kept to a widget that may be about to be
        // destroyed. If it is mapped again and asks anew, followAnchor() sees a change and
        // reconnects.
        anchor_ = nullptr;
        hide();
    });
}

void TooltipPanel::moveTo(Gtk::Widget& root) {
    // A widget can have only one parent, so the old one is left before set_parent().
    leaveRoot();
    popover_->set_parent(root);
    root_ = &root;
    // A popover must leave its parent before the parent goes.
    rootUnrealized_ = root.signal_unrealize().connect([this] {
        // leaveRoot() blocks the hide signal, so closed() has to be called by hand here.
        leaveRoot();
        timing_.closed();
    });
}

void TooltipPanel::leaveRoot() {
    rootUnrealized_.disconnect();
    // Without a root there is nothing to undo, so the destructor can call this even if no tooltip
    // was ever presented.
    if (!root_) return;
    // Moving between windows is no closing: the caller decides what the panel is.
    popoverHidden_.block();
    if (popover_->get_visible()) popover_->set_visible(false);
    popover_->unparent();
    popoverHidden_.unblock();
    root_ = nullptr;
}

std::shared_ptr<TooltipPanel> installApplicationTooltipPanel() {
    // Made with the default arguments, so it follows the shared appearance settings.
    auto panel = std::make_shared<TooltipPanel>();
    detail::TooltipPanelPort::setShared(panel);
    return panel;
}

} // namespace penvarro::settings
