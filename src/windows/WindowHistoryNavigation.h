#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/FileURL.h"
#include "windows/ToolbarHistoryMenu.h"

namespace penvarro::documents {
class DocumentController;
} // namespace penvarro::documents

namespace penvarro::model {
class NavigationHistory;
} // namespace penvarro::model

namespace penvarro::windows {

// What the history navigation needs of its window.
class WindowHistorySite {
public:
    virtual ~WindowHistorySite() = default;
    // The window's history of shown files.
    virtual model::NavigationHistory& navigationHistory() const = 0;
    // The page the window's mouse events happen in.
    virtual const void* navigationPage() const = 0;
    // What opens the window's files (null while it has none).
    virtual std::shared_ptr<documents::DocumentController> navigationDocuments() const = 0;
    // Shows the toolbar's Back and Forward for the history as it now is.
    virtual void refreshToolbar() = 0;
};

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
    // `site` outlives the navigation.
    explicit WindowHistoryNavigation(WindowHistorySite& site) : site_(site) {}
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

    WindowHistorySite& site_;
    // Opens a file from history in place of the document controller (tests).
    std::function<void(const platform::FileURL&)> openFromHistory_;
    // Gone with the navigation: an open that ends later refreshes nothing.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace penvarro::windows
