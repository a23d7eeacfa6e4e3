#pragma once

#include <memory>

#include "detail/EditorHostPorts.h"

typedef struct _GdkDisplay GdkDisplay;

namespace penvarro::detail {

// The application's side of the editor view host in the running program: the main menu's key
// handling and the clipboard. Main thread only.
class EditorHostApplication {
public:
    // The services of the running program: editors from the shared editor pool, the native
    // scroll container, the main menu's accelerators, the clipboard and the image settings.
    // The caller adds the View menu's commands and the image actions. `window`: the document
    // window the host's container is made for.
    static EditorHostServices services(std::weak_ptr<EditorHostWindow> window = {});

    // Runs the first enabled action bound to the event's accelerator, looked up in the default
    // application's accelerators (application actions, then the active window's); true when
    // one ran.
    static bool activateAccelerator(const model::KeyEvent& event);
    // Puts text on the default display's clipboard.
    static void copyToClipboard(const std::string& text);
    // The key event a press stands for: the modifiers shortcuts know, and the key read as on a
    // Latin layout (so Ctrl+R is Ctrl+R on a Cyrillic one too).
    static model::KeyEvent keyEventFor(GdkDisplay* display, unsigned keyval, unsigned keycode, unsigned gdkModifiers);
    // The accelerator text of an event as GTK names it ("<Control>s").
    static std::string acceleratorName(const model::KeyEvent& event);
};

} // namespace penvarro::detail
