#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <optional>

#include "platform/Async.h"

namespace penvarro::settings {

// The "Open Source Licenses" window: the licence notices the program ships, as read-only,
// selectable monospaced text. The notices are read once, at the first showing, on a worker,
// and appended piece by piece, one piece per main-loop turn, so that a long text never holds
// the window still; the window then shows their top. Made once and kept: closing it only hides
// it. Main thread.
class OpenSourceLicensesWindowController {
public:
    static constexpr const char* loadingText = "Loading open source licenses...";
    static constexpr const char* resourceName = "OpenSourceLicenses.txt";

    // `file` is the licence text (default: the installed resource).
    explicit OpenSourceLicensesWindowController(std::optional<std::filesystem::path> file = std::nullopt);
    ~OpenSourceLicensesWindowController();
    OpenSourceLicensesWindowController(const OpenSourceLicensesWindowController&) = delete;
    OpenSourceLicensesWindowController& operator=(const OpenSourceLicensesWindowController&) = delete;

    void showWindow();
    Gtk::Window& window() { return window_; }
    Gtk::TextView& textView() { return textView_; }

private:
    void loadIfNeeded();
    platform::Task<void> load();

    std::filesystem::path file_;
    Gtk::Window window_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView textView_;
    bool hasLoaded_ = false;
    std::optional<platform::DetachedTask> loading_;
};

} // namespace penvarro::settings
