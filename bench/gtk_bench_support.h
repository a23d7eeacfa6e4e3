#pragma once

// What the benchmarks that run GTK on a display share: GTK set up once, scratch folders removed
// at exit, a main loop run until something happens, the main loop's dispatches timed without the
// wait in poll before them, and a generated Markdown document.

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace penvarro::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// GTK (and gtkmm's wrappers) set up on the display; false without one (the benchmark skips).
inline bool displayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

// A new folder in the temporary folder named after `prefix`, removed when the process exits.
inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
    // Never destroyed: the exit handler reads it after static destructors may have run.
    static auto* folders = new std::vector<std::string>;
    static const bool removedAtExit = [] {
        std::atexit([] {
            for (const auto& folder : *folders) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        });
        return true;
    }();
    (void)removedAtExit;
    gchar* dir = g_dir_make_tmp((prefix + "-XXXXXX").c_str(), nullptr);
    std::filesystem::path root(dir ? dir : "");
    g_free(dir);
    if (!root.empty()) folders->push_back(root.string());
    return root;
}

// Time the main loop spends waiting in poll, so a dispatch is timed without the wait before it.
// The loop blocks in poll as the application's does: a loop that spins without blocking takes a
// core from the page, the X server and the software renderer's threads, and on a busy machine
// that shows in every figure.
inline double& pollWaitMs() {
    static double waited = 0;
    return waited;
}
inline void installTimedPoll() {
    static GPollFunc defaultPoll = nullptr;
    if (defaultPoll) return;
    defaultPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, [](GPollFD* fds, guint count, gint timeout) {
        const auto start = Clock::now();
        const gint result = defaultPoll(fds, count, timeout);
        pollWaitMs() += msSince(start);
        return result;
    });
}

// Runs the main loop (blocking in poll between events) until `done` or the timeout; false on
// timeout. `onDispatch`, when given, is told each dispatch's length without the wait before it.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30),
                      const std::function<void(double dispatchMs)>& onDispatch = {}) {
    installTimedPoll();
    const auto deadline = Clock::now() + timeout;
    // Wakes the blocked loop now and then to check the deadline.
    const guint heartbeat = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (Clock::now() > deadline) {
            met = false;
            break;
        }
        const double waitedBefore = pollWaitMs();
        const auto start = Clock::now();
        g_main_context_iteration(nullptr, TRUE);
        if (onDispatch) onDispatch(msSince(start) - (pollWaitMs() - waitedBefore));
    }
    g_source_remove(heartbeat);
    return met;
}

// The same, keeping the longest dispatch in `longestDispatchMs`.
inline bool spinUntilTimed(const std::function<bool()>& done, std::chrono::seconds timeout, double* longestDispatchMs) {
    return spinUntil(done, timeout, [&](double ms) {
        if (longestDispatchMs) *longestDispatchMs = std::max(*longestDispatchMs, ms);
    });
}

// Runs the main loop until nothing is pending.
inline void settle() {
    spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
}

// Spins until `window` has painted a frame after being mapped.
inline bool waitForFirstFrame(Gtk::Window& window) {
    if (!spinUntil([&] { return window.get_mapped(); }, std::chrono::seconds(30))) return false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return false;
    bool painted = false;
    const gulong handler = g_signal_connect_after(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, bool* done) { *done = true; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    const bool met = spinUntil([&] { return painted; }, std::chrono::seconds(30));
    g_signal_handler_disconnect(clock, handler);
    return met;
}

// Markdown of at least `size` bytes: sections with emphasis, links, code, non-ASCII text and lists.
inline std::string markdownOf(std::size_t size) {
    std::string t;
    for (int i = 0; t.size() < size; ++i) {
        t += "## Section " + std::to_string(i) + "\n\nSome *emphasised* text with a [link](https://example.com/" +
             std::to_string(i) + ") and `code`, ünïcødé and 😀.\n\n- item one\n- item two\n\n";
    }
    return t;
}

} // namespace penvarro::bench
