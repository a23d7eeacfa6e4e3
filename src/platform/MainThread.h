#pragma once

#include <functional>

namespace penvarro::platform {

// The main thread is the process's first thread; it runs the default GLib main context.

// True on the main thread.
bool isMainThread();

// Aborts with a message in debug builds when called off the main thread (no-op in release).
void assertMainThread(const char* where = nullptr);

// Queues `fn` to run on the main thread on a later main-loop turn (also when called from it).
void dispatchToMain(std::function<void()> fn);

// Runs `fn` at once when on the main thread, else queues it like dispatchToMain.
void runOnMain(std::function<void()> fn);

} // namespace penvarro::platform
