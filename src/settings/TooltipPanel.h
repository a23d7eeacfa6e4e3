#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "detail/LinkTooltip.h"
#include "platform/NotificationCenter.h"
#include "settings/TooltipTiming.h"

namespace Gtk {
class Popover;
class Widget;
} // namespace Gtk

namespace penvarro::model {
class AppearanceSettings;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::settings {

class TooltipContent;

// The application's one tooltip panel: the label and the shortcut's key caps in a popover
// without arrow that never takes the pointer or the focus. The first tooltip shows 0.3 s after
// it was asked for and fades in; while one is on screen, or for 0.3 s after one began to fade
// out, the next shows at once, moved to its anchor without leaving the screen. Colours follow
// the appearance setting (and the desktop's, when it follows the system), also while shown.
// Any menu that notes its tracking hides it.
//
// A popover must have a parent: the panel's popover belongs to the root of the anchor it
// points at and moves to another window's root when an anchor there asks. Placement is the
// toolkit's (below the anchor, above it when there is no room, slid inside the monitor).
// Main thread.
class TooltipPanel final : public detail::TooltipPanelPort {
public:
    // `appearance`: the settings whose mode it follows (null: the application's).
    explicit TooltipPanel(TooltipTiming::Clock clock = {}, model::AppearanceSettings* appearance = nullptr);
    ~TooltipPanel() override;
    TooltipPanel(const TooltipPanel&) = delete;
    TooltipPanel& operator=(const TooltipPanel&) = delete;

    const void* currentOwner() const override { return timing_.currentOwner(); }
    bool isVisible() const override { return timing_.isVisible(); }
    void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget& anchor,
              const editor::EditorRect& rect, const void* owner) override;
    void hide() override;

    // What it shows (tests, benchmarks).
    Gtk::Popover* popover() const { return popover_.get(); }
    TooltipContent& content() const { return *content_; }
    bool resolvedIsDark() const { return resolvedIsDark_; }
    const TooltipTiming& timing() const { return timing_; }
    // The widget the shown (or pending) tooltip describes.
    Gtk::Widget* anchor() const { return anchor_; }

private:
    void present(std::uint64_t request, bool warm);
    void applyAppearance();
    void followAnchor(Gtk::Widget* anchor);
    void moveTo(Gtk::Widget& root);
    void leaveRoot();

    TooltipTiming timing_;
    model::AppearanceSettings& appearance_;
    std::unique_ptr<Gtk::Popover> popover_;
    TooltipContent* content_ = nullptr; // the popover's child
    Gtk::Widget* root_ = nullptr;       // the popover's parent
    Gtk::Widget* anchor_ = nullptr;
    std::string label_;
    std::vector<model::AppShortcut> shortcuts_;
    editor::EditorRect rect_;
    bool resolvedIsDark_ = false;
    sigc::connection pending_;
    sigc::connection anchorUnmapped_;
    sigc::connection rootUnrealized_;
    sigc::connection popoverHidden_;
    std::shared_ptr<platform::ObservationLoop> appearanceModeLoop_;
    platform::NotificationObserver menuTracking_;
};

// Makes a TooltipPanel the application's tooltip panel (TooltipPanelPort::setShared) and
// returns it: what the application does before its first window, and what tests do to get the
// same panel.
std::shared_ptr<TooltipPanel> installApplicationTooltipPanel();

} // namespace penvarro::settings
