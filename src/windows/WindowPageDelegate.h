#pragma once

#include <functional>
#include <memory>

#include "platform/Async.h"
#include "platform/gtk/TabPage.h"

namespace penvarro::documents {
class DocumentController;
}

namespace penvarro::model {
class WindowControllerHandle;
}

namespace penvarro::state {
class AppState;
class WindowRegistry;
class WindowState;
} // namespace penvarro::state

namespace penvarro::windows {

class NativeChromeAutoHide;
class WindowContentViewController;
class WindowSizeKeeper;

// What the page's delegate needs of its window.
class WindowPageSite {
public:
    virtual ~WindowPageSite() = default;
    // The window's set-up has ended (one main-loop turn after it was made).
    virtual bool didFinishSetup() const = 0;
    virtual const std::shared_ptr<state::WindowState>& windowState() const = 0;
    // Where the closed tab is recorded and a waiting command-line client is answered.
    virtual state::AppState& appState() const = 0;
    // The window's document controller (null while it has none).
    virtual const std::shared_ptr<documents::DocumentController>& documentController() const = 0;
    virtual const std::shared_ptr<platform::UndoManager>& undoManager() const = 0;
    virtual WindowSizeKeeper& sizes() = 0;
    // The reading chrome, or null before the set-up has made it.
    virtual NativeChromeAutoHide* readingChrome() const = 0;
    // The window's content, or null while it is not built.
    virtual WindowContentViewController* content() const = 0;
    // The registry the window is in (null when it is in none), and the window as it is registered.
    virtual state::WindowRegistry* registry() const = 0;
    virtual const model::WindowControllerHandle& registeredWindow() const = 0;
    // Re-derives the toolbar and its menus from the window's state.
    virtual void refreshToolbar() = 0;
    // The shown document's text (or the sidebar) takes the keyboard.
    virtual void focusShownContent() = 0;
    // The window stops following its state: the reading chrome, the toolbar's observers and its own.
    virtual void stopObserving() = 0;
};

// What one document window does when its tab page becomes or stops being the key page, when
// it is asked to close and closes, and when its top-level is resized: the document is saved
// or asked first, and the close sequence unregisters the window, records the closed tab and
// tears the window's services down (once). Part of a PenvarroWindowController, which hands it
// to its page; main thread.
class WindowPageDelegate final : public platform::gtk::TabPageDelegate {
public:
    // `site` outlives the delegate.
    explicit WindowPageDelegate(WindowPageSite& site) : site_(site) {}
    WindowPageDelegate(const WindowPageDelegate&) = delete;
    WindowPageDelegate& operator=(const WindowPageDelegate&) = delete;

    void tabPageDidBecomeKey() override;
    void tabPageDidResignKey() override;
    platform::Task<bool> tabPageShouldClose() override;
    // The close sequence; also the only close step of a window that was never shown.
    void tabPageWillClose() override;
    void tabPageTopLevelDidResize(int width, int height) override;
    platform::UndoManager* tabPageUndoManager() override;

    // The close sequence has run.
    bool isClosed() const { return closed_; }

private:
    friend struct PenvarroWindowControllerTestAccess;

    WindowPageSite& site_;
    bool closed_ = false;
    // Replace what the document controller is asked (tests).
    std::function<platform::Task<bool>()> saveOnWindowClose_;
    std::function<void()> autosaveOnFocusLost_;
    std::function<void()> detachDocument_;
};

} // namespace penvarro::windows
