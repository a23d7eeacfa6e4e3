/*
 * Builds the menu for a right-clicked link and shows it in a popover at the pointer.
 * makeLinkContextMenu() turns each row into a closure that calls into the link actions or a port,
 * and LinkContextMenuPopup then owns that menu together with its popover. The popover depends on
 * the menu's model and on the action group placed on the anchor, so show() sets these up first and
 * close() takes the popover down before them.
 */
#include "detail/LinkContextMenu.h"

#include <gdkmm/seat.h>
#include <gdkmm/surface.h>
#include <gtkmm/native.h>
#include <gtkmm/popovermenu.h>

#include "detail/EditorHostApplication.h"
#include "model/SymbolIcons.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"
#include "platform/gtk/MenuTracking.h"
#include "state/WindowState.h"

namespace penvarro::detail {

namespace {

const platform::Logger& linkContextMenuLog() {
    static const platform::Logger log{"com.penvarro.app", "LinkMenu"};
    return log;
}

} // namespace

std::unique_ptr<editing::ClosureMenu> makeLinkContextMenu(const editing::LinkMenu& rows,
                                                          const std::weak_ptr<state::WindowState>& window,
                                                          const LinkActionPorts& ports) {
    using Command = editing::LinkMenuCommand;
    auto menu = std::make_unique<editing::ClosureMenu>("link");
    for (const auto& row : rows.rows) {
        std::function<void()> run;
        switch (row.command) {
        case Command::open:
            // The closures copy what they need from `rows`, because an item is picked long after
            // this function has returned.
            run = [window, ports, file = rows.file, slug = rows.slug] {
                if (auto strong = window.lock()) openLinkInCurrentWindow(file, slug, strong, ports);
            };
            break;
        case Command::openInNewTab:
        case Command::openInNewWindow: {
            const auto preference = row.command == Command::openInNewTab ? model::OpenRequest::Preference::tab
                                                                         : model::OpenRequest::Preference::window;
            run = [window, ports, preference, file = rows.file, slug = rows.slug] {
                if (auto strong = window.lock()) openLinkViaRouter(file, preference, strong, slug, ports);
            };
            break;
        }
        case Command::openLink:
            run = [window, ports, url = rows.externalURL] {
                // The lock only asks whether the window still exists; the link itself needs
                // nothing from it.
                if (window.lock() && ports.openExternally) ports.openExternally(url);
            };
            break;
        case Command::revealInSidebar:
            run = [window, ports, file = rows.file] {
                if (auto strong = window.lock(); strong && ports.revealInSidebar) ports.revealInSidebar(*strong, file);
            };
            break;
        case Command::showInFolder:
            run = [window, ports, file = rows.file] {
                if (window.lock() && ports.showInFolder) ports.showInFolder(file);
            };
            break;
        case Command::copyLink:
            // The separator goes in just before this row is appended, so it stands directly above
            // it.
            menu->appendSeparator();
            run = [text = rows.copiedText] { EditorHostApplication::copyToClipboard(text); };
            break;
        }
        auto icon = model::themedIconName(row.symbol);
        menu->append(row.title, std::move(run), icon ? std::string(*icon) : std::string());
    }
    return menu;
}

LinkContextMenuPopup::~LinkContextMenuPopup() {
    close();
}

void LinkContextMenuPopup::close() {
    if (popover_) {
        popover_->popdown();
        // A popover attached with set_parent() has to be unparented before it is deleted, as its
        // parent does not release it by itself.
        popover_->unparent();
        delete popover_;
        popover_ = nullptr;
    }
    // The name must match the prefix show() used for the insert; makeLinkContextMenu() creates its
    // menus with "link".
    if (anchor_) anchor_->insert_action_group("link", nullptr);
    anchor_ = nullptr;
    menu_.reset();
}

void LinkContextMenuPopup::show(Gtk::Widget& anchor, std::unique_ptr<editing::ClosureMenu> menu) {
    close();
    menu_ = std::move(menu);
    // A bare pointer that close() uses again, so close() has to run before the anchor is
    // destroyed.
    anchor_ = &anchor;
    // The popover's items look up their actions through its parents, which is why the group sits
    // on the anchor.
    anchor.insert_action_group(menu_->prefix(), menu_->actions());
    popover_ = new Gtk::PopoverMenu(menu_->menu());
    popover_->set_parent(anchor);
    popover_->set_has_arrow(false);
    popover_->set_halign(Gtk::Align::START);
    // At the pointer, in the editor's own coordinates.
    double x = anchor.get_width() / 2.0, y = anchor.get_height() / 2.0;
    if (auto* native = anchor.get_native()) {
        auto surface = native->get_surface();
        auto display = anchor.get_display();
        auto seat = display ? display->get_default_seat() : nullptr;
        auto pointer = seat ? seat->get_pointer() : nullptr;
        double sx = 0, sy = 0;
        Gdk::ModifierType mask{};
        if (surface && pointer && surface->get_device_position(pointer, sx, sy, mask)) {
            double nx = 0, ny = 0;
            // The pointer is given in surface coordinates, and the transform is the offset of the
            // native widget within its surface. With the pointer at 130 and an offset of 14, the
            // widget sees 116; if the editor starts at 100 in there, the menu opens at x = 16.
            native->get_surface_transform(nx, ny);
            double wx = 0, wy = 0;
            if (dynamic_cast<Gtk::Widget*>(native)->translate_coordinates(anchor, sx - nx, sy - ny, wx, wy)) {
                x = wx;
                y = wy;
            }
        }
    }
    Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    popover_->set_pointing_to(at);
    platform::gtk::noteMenuTracking(*popover_);
    popover_->popup();
    linkContextMenuLog().debug("[LinkMenu] The link's menu opens at {}, {}", at.get_x(), at.get_y());
}

} // namespace penvarro::detail
