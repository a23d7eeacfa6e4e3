#pragma once

#include <string>
#include <vector>

#include "platform/Async.h"

namespace Gtk {
class MessageDialog;
class Window;
} // namespace Gtk

namespace penvarro::platform::gtk {

enum class MessageKind { info, warning, error, question };

struct MessageDialogRequest {
    MessageKind kind = MessageKind::warning;
    std::string message;              // the bold first line
    std::string detail;               // the explanation beneath (may be empty)
    std::vector<std::string> buttons; // none gives one "OK"
    int defaultButton = 0;            // the index of the button Return presses
};

// Response when the dialog was closed without a button (Escape, the window manager).
inline constexpr int messageDialogDismissed = -1;

// Shows a window-modal message dialog over `parent` (a free-standing one when null) and
// completes with the index of the button pressed, or messageDialogDismissed. The main loop
// keeps running meanwhile.
platform::Task<int> runMessageDialog(Gtk::Window* parent, MessageDialogRequest request);

// The message dialogs now open, oldest first (for the program's own tests and diagnostics).
std::vector<Gtk::MessageDialog*> openMessageDialogs();

} // namespace penvarro::platform::gtk
