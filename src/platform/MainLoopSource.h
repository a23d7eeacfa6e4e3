#pragma once

#include <glib.h>

#include <source_location>

// Idle and timeout callbacks on the default main context, named by their owner, so that the
// stall watchdog (platform/StallWatchdog.h) can say what held the main thread. `name` must be a
// string that lives as long as the program ("SidebarTreeAdapter fill turn").

namespace penvarro::platform {

// g_idle_add_full with a name.
guint addIdle(const char* name, GSourceFunc function, gpointer data, GDestroyNotify destroy = nullptr,
              int priority = G_PRIORITY_DEFAULT_IDLE);

// g_timeout_add_full with a name.
guint addTimeout(const char* name, guint intervalMs, GSourceFunc function, gpointer data,
                 GDestroyNotify destroy = nullptr, int priority = G_PRIORITY_DEFAULT);

// Names `source` after the place in the code that made it ("documents/Document.cpp:120").
void nameSourceAfter(GSource* source, const std::source_location& where);

} // namespace penvarro::platform
