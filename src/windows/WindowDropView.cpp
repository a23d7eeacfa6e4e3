#include "windows/WindowDropView.h"

#include <gtkmm.h>

#include "platform/gtk/DropOwnership.h"
#include "platform/gtk/ContentFileURLs.h"

namespace penvarro::windows {

namespace {

const platform::Logger& windowDropViewLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowDrop"};
    return log;
}

} // namespace

WindowDropView::WindowDropView(Gtk::Widget& widget) : widget_(widget) {
    target_ = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    // The files are read on entry, so a drag without any is not offered a copy.
    target_->set_preload(true);
    auto answer = [this](double x, double y) {
        // Parts that judge their own drops (the sidebar) keep the ones they refuse.
        if (platform::gtk::takesOwnDropsAt(widget_.gobj(), x, y)) return Gdk::DragAction(0);
        const auto& value = target_->get_value();
        // Still loading: the offered type is a file list, so a copy is the likely answer.
        if (!G_IS_VALUE(value.gobj()) || !G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) return Gdk::DragAction::COPY;
        return offersCopy(value) ? Gdk::DragAction::COPY : Gdk::DragAction(0);
    };
    target_->signal_enter().connect(answer, false);
    target_->signal_motion().connect(answer, false);
    target_->signal_drop().connect(
        [this](const Glib::ValueBase& value, double x, double y) {
            return !platform::gtk::takesOwnDropsAt(widget_.gobj(), x, y) && performDrop(value);
        },
        false);
    widget_.add_controller(target_);
}

WindowDropView::~WindowDropView() {
    widget_.remove_controller(target_);
}

std::vector<std::string> WindowDropView::fileURIs(const Glib::ValueBase& value) {
    const GValue* gvalue = value.gobj();
    if (!G_IS_VALUE(gvalue) || !G_VALUE_HOLDS(gvalue, GDK_TYPE_FILE_LIST)) return {};
    return platform::gtk::contentValueURIs(gvalue);
}

bool WindowDropView::offersCopy(const Glib::ValueBase& value) const {
    return !fileURIs(value).empty();
}

bool WindowDropView::performDrop(const Glib::ValueBase& value) {
    auto uris = fileURIs(value);
    if (uris.empty()) {
        windowDropViewLog().notice("[WindowDrop] Ignoring a drop without files");
        return false;
    }
    auto kept = acceptedDropURIs(uris, contentTypeOf);
    if (kept.empty()) {
        windowDropViewLog().notice("[WindowDrop] Ignoring a drop of {} item(s): no local text or image file",
                                   uris.size());
        return false;
    }
    if (onDrop) onDrop(kept);
    return true;
}

} // namespace penvarro::windows
