#pragma once

#include <functional>
#include <memory>

#include "platform/Async.h"
#include "platform/FileURL.h"
#include "windows/PenvarroWindowController.h"

namespace penvarro::windows {

// What tests put in place of a window's document controller: the answers of closing and of
// losing the focus, the detaching of its document and the open of a history entry.
struct PenvarroWindowControllerTestAccess {
    PenvarroWindowController& window;
    std::function<platform::Task<bool>()>& saveOnWindowClose() { return window.pageDelegate_.saveOnWindowClose_; }
    std::function<void()>& autosaveOnFocusLost() { return window.pageDelegate_.autosaveOnFocusLost_; }
    std::function<void()>& detachDocument() { return window.pageDelegate_.detachDocument_; }
    std::function<void(const platform::FileURL&)>& openFromHistory() { return window.navigation_.openFromHistory_; }
};

inline PenvarroWindowControllerTestAccess internals(PenvarroWindowController& window) {
    return {window};
}
inline PenvarroWindowControllerTestAccess internals(const std::shared_ptr<PenvarroWindowController>& window) {
    return {*window};
}

} // namespace penvarro::windows
