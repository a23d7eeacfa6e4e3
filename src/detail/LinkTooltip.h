#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/EditorValueTypes.h"
#include "model/AppShortcut.h"

namespace Gtk {
class Widget;
}

namespace penvarro::detail {

// The one tooltip panel of the application, as the views below the settings layer reach it:
// the pane's link hover, the sidebar's rows and the trackers of toolbar and navigation bar
// buttons. The settings layer's panel installs itself with setShared when the application
// starts; a process that installs none gets a plain popover without key caps.
class TooltipPanelPort {
public:
    virtual ~TooltipPanelPort() = default;

    // Who last showed the panel (none: nobody, or hidden since).
    virtual const void* currentOwner() const = 0;
    // Whether the panel is on screen (also while it fades out).
    virtual bool isVisible() const = 0;
    // Shows `label` and the key caps of `shortcuts` (empty: none) next to `rect` (in `anchor`'s
    // coordinates) after the panel's delay, at once while it is warm, and records `owner`.
    virtual void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget& anchor,
                      const editor::EditorRect& rect, const void* owner) = 0;
    // Cancels a pending show, clears the owner and hides the panel. It does not look at the
    // owner: callers that hide because the pointer left their own view compare currentOwner()
    // with themselves first.
    virtual void hide() = 0;

    static TooltipPanelPort& shared();
    static void setShared(std::shared_ptr<TooltipPanelPort> panel);
};

// The identity the pane shows link tooltips under, so that it only ever hides its own.
class LinkTooltipOwnerSentinel {
public:
    static const LinkTooltipOwnerSentinel& shared();

private:
    LinkTooltipOwnerSentinel() = default;
};

// A hovered link: shows its text near the link, when the web view is in a window.
void showLinkTooltip(TooltipPanelPort& panel, Gtk::Widget* webView, const editor::EditorRect& rect,
                     const std::string& label);
// The pointer left the link: hides the panel only when the pane's own tooltip is showing.
void hideLinkTooltip(TooltipPanelPort& panel);

} // namespace penvarro::detail
