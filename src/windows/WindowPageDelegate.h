#pragma once

#include <functional>

#include "platform/Async.h"
#include "platform/gtk/TabPage.h"

namespace penvarro::windows {

class PenvarroWindowController;

// What one document window does when its tab page becomes or stops being the key page, when
// it is asked to close and closes, and when its top-level is resized: the document is saved
// or asked first, and the close sequence unregisters the window, records the closed tab and
// tears the window's services down (once). Part of a PenvarroWindowController, which hands it
// to its page; main thread.
class WindowPageDelegate final : public platform::gtk::TabPageDelegate {
public:
    explicit WindowPageDelegate(PenvarroWindowController& window) : window_(window) {}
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

    PenvarroWindowController& window_;
    bool closed_ = false;
    // Replace what the document controller is asked (tests).
    std::function<platform::Task<bool>()> saveOnWindowClose_;
    std::function<void()> autosaveOnFocusLost_;
    std::function<void()> detachDocument_;
};

} // namespace penvarro::windows
