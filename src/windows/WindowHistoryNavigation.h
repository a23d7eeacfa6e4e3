#pragma once

#include <functional>
#include <vector>

#include "platform/FileURL.h"
#include "windows/ToolbarHistoryMenu.h"

namespace penvarro::windows {

class PenvarroWindowController;

// A mouse button released over a page, as the navigation handler sees it.
struct NavigationMouseEvent {
    unsigned button = 0;          // toolkit numbering: 8 back, 9 forward
    const void* window = nullptr; // the page the event happened in
};

// Back and forward through one document window's history: the toolbar's Back and Forward
// items and their long-press menus, the Go menu's commands and mouse buttons 8 and 9. Moving
// through the history opens the file without recording the open in it. Part of a
// PenvarroWindowController; main thread.
class WindowHistoryNavigation {
public:
    explicit WindowHistoryNavigation(PenvarroWindowController& window) : window_(window) {}
    WindowHistoryNavigation(const WindowHistoryNavigation&) = delete;
    WindowHistoryNavigation& operator=(const WindowHistoryNavigation&) = delete;

    void goBackInHistory();
    void goForwardInHistory();
    // Buttons 8 and 9 over this window go back and forward and are consumed (true).
    bool handleNavigationMouseEvent(const NavigationMouseEvent& event);
    // The Back or Forward history for a long press (nearest first, at most 10).
    std::vector<HistoryMenuEntry> makeHistoryMenu(HistoryDirection direction) const;
    // An entry of a history menu was chosen: moves there without rewriting the history.
    void handleHistoryMenuSelection(const platform::FileURL& url);

private:
    friend struct PenvarroWindowControllerTestAccess;
    void openFromHistoryEntry(const platform::FileURL& url);

    PenvarroWindowController& window_;
    // Opens a file from history in place of the document controller (tests).
    std::function<void(const platform::FileURL&)> openFromHistory_;
};

} // namespace penvarro::windows
