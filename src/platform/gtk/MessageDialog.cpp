#include "platform/gtk/MessageDialog.h"

#include "platform/gtk/NamedMainLoopSlots.h"

#include <algorithm>
#include <memory>

#include <gtkmm.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "platform/Log.h"

namespace penvarro::platform::gtk {

namespace {

const Logger& messageDialogLog() {
    static const Logger log{"com.penvarro.app", "Alert"};
    return log;
}

std::vector<Gtk::MessageDialog*>& openDialogs() {
    static std::vector<Gtk::MessageDialog*> dialogs;
    return dialogs;
}

Gtk::MessageType messageType(MessageKind kind) {
    switch (kind) {
    case MessageKind::info: return Gtk::MessageType::INFO;
    case MessageKind::warning: return Gtk::MessageType::WARNING;
    case MessageKind::error: return Gtk::MessageType::ERROR;
    case MessageKind::question: return Gtk::MessageType::QUESTION;
    }
    return Gtk::MessageType::WARNING;
}

// Shows `dialog` without the keyboard, and gives it the keyboard (and its modality, which
// takes the parent's keys too) once its first frame is drawn: a key typed before the user could
// see it goes where it was going, and never presses one of its buttons.
void showThenTakeKeyboard(const std::shared_ptr<Gtk::MessageDialog>& dialog, std::shared_ptr<bool> answered) {
    gtk_widget_realize(GTK_WIDGET(dialog->gobj()));
#ifdef GDK_WINDOWING_X11
    // A window manager gives a window the keyboard when it maps, unless told the user did not
    // ask for it.
    if (auto surface = dialog->get_surface(); surface && GDK_IS_X11_SURFACE(surface->gobj()))
        gdk_x11_surface_set_user_time(surface->gobj(), 0);
#endif
    std::weak_ptr<Gtk::MessageDialog> weak = dialog;
    auto drawn = std::make_shared<gulong>(0);
    auto takeKeyboard = [weak, answered] {
        auto shown = weak.lock();
        if (!shown || *answered) return;
        shown->set_modal(true);
        shown->present();
        messageDialogLog().info("Alert took the keyboard");
        // A window manager still busy taking the new window in can drop that ask, and the keys
        // would then go to the window the alert blocks: while that window keeps the keyboard,
        // ask again, for a few seconds.
        auto tries = std::make_shared<int>(0);
        auto told = std::make_shared<bool>(false);
        connectTimeout(
            "MessageDialog ask for the keyboard again",
            [weak, answered, tries, told] {
                auto dialog = weak.lock();
                if (!dialog || *answered || !dialog->get_visible() || dialog->is_active() || ++*tries > 40)
                    return false;
                auto* parent = dialog->get_transient_for();
                if (!parent || !parent->is_active()) return true;
                if (!*told) messageDialogLog().info("Alert asks for the keyboard again");
                *told = true;
                dialog->present();
                return true;
            },
            250);
    };
    dialog->signal_map().connect([weak, drawn, takeKeyboard] {
        auto shown = weak.lock();
        GdkFrameClock* clock = shown ? gtk_widget_get_frame_clock(GTK_WIDGET(shown->gobj())) : nullptr;
        if (!clock) return takeKeyboard();
        if (*drawn) return;
        auto* callback = new std::function<void()>([clock, drawn, takeKeyboard] {
            g_signal_handler_disconnect(clock, *drawn);
            *drawn = 0;
            // Not inside the frame: presenting asks for another one.
            connectIdleOnce("MessageDialog take keyboard", takeKeyboard, G_PRIORITY_HIGH_IDLE);
        });
        *drawn = g_signal_connect_data(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
            callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
            GConnectFlags{});
    });
    // When the keyboard has in fact come (the window system may take a moment after the ask).
    dialog->property_is_active().signal_changed().connect([weak] {
        if (auto shown = weak.lock(); shown && shown->is_active()) messageDialogLog().info("Alert has the keyboard");
    });
    dialog->set_visible(true);
}

} // namespace

std::vector<Gtk::MessageDialog*> openMessageDialogs() {
    return openDialogs();
}

platform::Task<int> runMessageDialog(Gtk::Window* parent, MessageDialogRequest request) {
    if (request.buttons.empty()) request.buttons.push_back("OK");
    auto dialog = std::make_shared<Gtk::MessageDialog>(request.message, false, messageType(request.kind),
                                                       Gtk::ButtonsType::NONE, false);
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_hide_on_close(true);
    if (!request.detail.empty()) dialog->set_secondary_text(request.detail);
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        dialog->add_button(request.buttons[i], static_cast<int>(i));
    }
    const int defaultButton = request.defaultButton >= 0 && request.defaultButton < int(request.buttons.size())
                                  ? request.defaultButton
                                  : 0;
    dialog->set_default_response(defaultButton);
    // Return presses the default button even while another has the focus.
    if (auto* button = dialog->get_widget_for_response(defaultButton)) button->grab_focus();
    openDialogs().push_back(dialog.get());

    // The starter is built before the await (g++ 12 double-frees captures of a lambda written
    // inside a co_await expression).
    auto start = [dialog](platform::Continuation<int> done) {
        auto answered = std::make_shared<bool>(false);
        dialog->signal_response().connect([dialog = dialog.get(), done, answered](int id) {
            *answered = true;
            auto& open = openDialogs();
            open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
            dialog->set_visible(false);
            done.resume(id >= 0 ? id : messageDialogDismissed);
        });
        showThenTakeKeyboard(dialog, answered);
    };
    auto answered = platform::withContinuation<int>(std::move(start));
    int response = co_await answered;
    // The dialog object outlives its own signal emission: it is released on a later turn.
    platform::gtk::connectIdleOnce("MessageDialog release", [dialog] {});
    co_return response;
}

} // namespace penvarro::platform::gtk
