#pragma once

#include <glibmm/main.h>

// Glib::signal_idle() and Glib::signal_timeout() with a name for the stall watchdog
// (platform/StallWatchdog.h): the owner says what the callback is ("TooltipPanel show delay").
// `name` must live as long as the program.

namespace penvarro::platform::gtk {

sigc::connection connectIdle(const char* name, const sigc::slot<bool()>& slot,
                             int priority = Glib::PRIORITY_DEFAULT_IDLE);
void connectIdleOnce(const char* name, const sigc::slot<void()>& slot, int priority = Glib::PRIORITY_DEFAULT_IDLE);

sigc::connection connectTimeout(const char* name, const sigc::slot<bool()>& slot, unsigned intervalMs,
                                int priority = Glib::PRIORITY_DEFAULT);
void connectTimeoutOnce(const char* name, const sigc::slot<void()>& slot, unsigned intervalMs,
                        int priority = Glib::PRIORITY_DEFAULT);

} // namespace penvarro::platform::gtk
