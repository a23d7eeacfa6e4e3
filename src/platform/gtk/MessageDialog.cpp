#include "platform/gtk/MessageDialog.h"

#include "platform/gtk/NamedMainLoopSlots.h"

#include <algorithm>
#include <memory>

#include <gtkmm.h>

namespace penvarro::platform::gtk {

namespace {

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

} // namespace

std::vector<Gtk::MessageDialog*> openMessageDialogs() {
    return openDialogs();
}

platform::Task<int> runMessageDialog(Gtk::Window* parent, MessageDialogRequest request) {
    if (request.buttons.empty()) request.buttons.push_back("OK");
    auto dialog = std::make_shared<Gtk::MessageDialog>(request.message, false, messageType(request.kind),
                                                       Gtk::ButtonsType::NONE, true);
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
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
        dialog->signal_response().connect([dialog = dialog.get(), done](int id) {
            auto& open = openDialogs();
            open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
            dialog->set_visible(false);
            done.resume(id >= 0 ? id : messageDialogDismissed);
        });
        dialog->present();
    };
    auto answered = platform::withContinuation<int>(std::move(start));
    int response = co_await answered;
    // The dialog object outlives its own signal emission: it is released on a later turn.
    platform::gtk::connectIdleOnce("MessageDialog release", [dialog] {});
    co_return response;
}

} // namespace penvarro::platform::gtk
