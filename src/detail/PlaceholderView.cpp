/*
 * Builds what an empty window shows and routes clicks and single keys to the same two callbacks. A
 * key press reaches the keyboard widget's controller, is classified by placeholderKeyAction and
 * then runs a callback, is swallowed or goes on. Keys arrive only while that widget has the focus,
 * so it asks for it once, from an idle source started by its map signal or by update().
 */
#include "detail/PlaceholderView.h"

#include "detail/DetailStyle.h"
#include "detail/PlaceholderKeys.h"
#include "platform/MainLoopSource.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/root.h>

namespace penvarro::detail {

namespace {

// The widgets are managed, so the returned row belongs to the container it is put in. The title
// takes the spare width, which pushes the key cap to the right end.
Gtk::Box* buttonLabel(const char* iconName, const char* title, const char* keyCap) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    // A fixed icon column so both titles start at the same place.
    icon->set_size_request(22, -1);
    auto* text = Gtk::make_managed<Gtk::Label>(title);
    text->set_xalign(0);
    text->set_hexpand(true);
    auto* cap = Gtk::make_managed<Gtk::Label>(keyCap);
    cap->add_css_class("penvarro-keycap");
    row->append(*icon);
    row->append(*text);
    row->append(*cap);
    return row;
}

} // namespace

PlaceholderKeyboardView::PlaceholderKeyboardView() {
    set_focusable(true);
    set_can_focus(true);
    set_size_request(0, 0);
    auto keys = Gtk::EventControllerKey::create();
    // The trailing false connects the slot ahead of the default handler, so its result decides
    // whether the press goes on.
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return handleKey(keyval, static_cast<unsigned>(state));
        },
        false);
    add_controller(keys);
    signal_map().connect([this] { requestInitialFocus(); });
}

PlaceholderKeyboardView::~PlaceholderKeyboardView() {
    // The idle source holds a raw pointer to this view, so one still pending must not outlive it;
    // 0 means none is pending.
    if (focusSource_) g_source_remove(focusSource_);
}

void PlaceholderKeyboardView::setCallbacks(std::function<void()> onNewDocument, std::function<void()> onOpenDocument) {
    onNewDocument_ = std::move(onNewDocument);
    onOpenDocument_ = std::move(onOpenDocument);
}

void PlaceholderKeyboardView::requestInitialFocus() {
    if (didRequestInitialFocus_) return;
    // Set before the source is queued, so a second request in the same turn adds no second source.
    // An attempt that finds no root still counts as the one request.
    didRequestInitialFocus_ = true;
    // One main-loop turn later; the destructor removes the source if the view goes first.
    focusSource_ = platform::addIdle(
        "PlaceholderView focus",
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<PlaceholderKeyboardView*>(data);
            // Cleared first, since returning G_SOURCE_REMOVE ends the source and the destructor
            // must not remove an id that is gone.
            self->focusSource_ = 0;
            if (self->get_root()) self->grab_focus();
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT_IDLE);
}

bool PlaceholderKeyboardView::handleKey(unsigned keyval, unsigned state) {
    const auto event = model::keyEventFromToolkitState(keyval, state);
    // Gives 0 for keys that type nothing, such as the arrows, which are then passed on.
    const char32_t character = gdk_keyval_to_unicode(keyval);
    switch (placeholderKeyAction(event, character)) {
    case PlaceholderKeyAction::newDocument:
        // The key counts as consumed even when no callback is set.
        if (onNewDocument_) onNewDocument_();
        return true;
    case PlaceholderKeyAction::openDocument:
        if (onOpenDocument_) onOpenDocument_();
        return true;
    case PlaceholderKeyAction::consume: return true;
    case PlaceholderKeyAction::passOn: return false;
    }
    return false;
}

PlaceholderView::PlaceholderView(std::function<void()> onNewDocument, std::function<void()> onOpenDocument)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 24) {
    installDetailStyle(*this);
    set_hexpand(true);
    set_vexpand(true);
    set_halign(Gtk::Align::FILL);
    set_valign(Gtk::Align::FILL);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
    content->set_halign(Gtk::Align::CENTER);
    content->set_valign(Gtk::Align::CENTER);
    content->set_vexpand(true);

    auto* symbol = Gtk::make_managed<Gtk::Image>();
    symbol->set_from_icon_name("text-x-generic-symbolic");
    symbol->set_pixel_size(56);
    symbol->add_css_class("dim-label");
    content->append(*symbol);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    buttons->set_size_request(220, -1);
    buttons->set_halign(Gtk::Align::CENTER);
    newButton_.set_child(*buttonLabel("document-new-symbolic", "New Document", "N"));
    openButton_.set_child(*buttonLabel("folder-symbolic", "Open Document", "O"));
    for (Gtk::Button* button : {&newButton_, &openButton_}) {
        button->add_css_class("flat");
        // A click leaves the focus where it is, so N and O keep working afterwards.
        button->set_focus_on_click(false);
        buttons->append(*button);
    }
    // The member is read at click time, so update() can swap callbacks without reconnecting the
    // signal.
    newButton_.signal_clicked().connect([this] {
        if (onNewDocument_) onNewDocument_();
    });
    openButton_.signal_clicked().connect([this] {
        if (onOpenDocument_) onOpenDocument_();
    });
    content->append(*buttons);

    // Present only to take the keyboard; it draws nothing.
    content->append(keyboard_);
    append(*content);

    update(std::move(onNewDocument), std::move(onOpenDocument));
}

void PlaceholderView::update(std::function<void()> onNewDocument, std::function<void()> onOpenDocument) {
    onNewDocument_ = std::move(onNewDocument);
    onOpenDocument_ = std::move(onOpenDocument);
    // Copies the members, because the parameters have already been moved from.
    keyboard_.setCallbacks(onNewDocument_, onOpenDocument_);
    // While unmapped, the single focus request is saved for the map signal; in the constructor
    // that is the usual case.
    if (keyboard_.get_mapped()) keyboard_.requestInitialFocus();
}

} // namespace penvarro::detail
