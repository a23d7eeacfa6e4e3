#pragma once

#include <functional>
#include <source_location>

namespace penvarro::platform {

// The main thread is the process's first thread; it runs the default GLib main context.

// True on the main thread.
bool isMainThread();

// Aborts with a message when called off the main thread, while the checks are on.
void assertMainThread(const char* where = nullptr);

// Whether assertMainThread checks: on in debug builds, off in release builds unless switched
// on. The test programs switch it on, so the tested (optimised) build runs every check.
bool mainThreadChecksEnabled();
void setMainThreadChecksEnabled(bool enabled);

// Queues `fn` to run on the main thread on a later main-loop turn (also when called from it).
// The turn is named after `where` for the stall watchdog.
void dispatchToMain(std::function<void()> fn, const std::source_location& where = std::source_location::current());

// Runs `fn` at once when on the main thread, else queues it like dispatchToMain.
void runOnMain(std::function<void()> fn, const std::source_location& where = std::source_location::current());

} // namespace penvarro::platform
