#pragma once

#include "platform/FileURL.h"

namespace penvarro::platform {

// Hands files to the desktop. No GTK.
class DesktopLauncher {
public:
    // Opens the file with the handler of its content type (the file itself is never executed).
    // Failures are logged; nothing waits for the handler. Main thread.
    static void openWithDefaultApp(const FileURL& url);
};

} // namespace penvarro::platform
