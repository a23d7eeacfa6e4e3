#pragma once

#include <memory>
#include <string>

#include "editor/EditorValueTypes.h"

namespace Gtk {
class Widget;
}

namespace penvarro::detail {

// The one shared tooltip panel as the detail pane uses it. The settings layer's panel (above
// this one) installs itself with setShared; until then a plain popover stands in.
class TooltipPanelPort {
public:
    virtual ~TooltipPanelPort() = default;

    // Who last showed the panel (none: nobody, or hidden since).
    virtual const void* currentOwner() const = 0;
    // Shows `label` next to `rect` (in `anchor`'s coordinates) after the panel's delay, and
    // records `owner`.
    virtual void show(const std::string& label, Gtk::Widget& anchor, const editor::EditorRect& rect,
                      const void* owner) = 0;
    // Cancels a pending show, clears the owner and hides the panel.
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
