#pragma once

#include <memory>

#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/Observation.h"
#include "state/WindowRegistryQuerying.h"

namespace penvarro::state {

// The program's list of open document windows, keyed by the controller's identity. Each
// window registers when it is set up and unregisters when it closes; the registry holds the
// controllers strongly until then. The router asks it which window shows a file, menus walk
// its list, and it forwards a file's move or rename to every window. Main thread only.
class WindowRegistry final : public WindowRegistryQuerying {
public:
    WindowRegistry() = default;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // Stores the controller under its identity (once), then logs the window's file name
    // (privately) and the new total. Always notifies observers of `controllers`.
    void registerController(const std::shared_ptr<WindowStateOwner>& controller);
    // Removes the controller's entry (nothing when absent), then logs the total. Always
    // notifies observers of `controllers`.
    void unregisterController(const model::WindowControllerHandle& controller);

    const Controllers& controllers() const override { return controllers_.get(); }

    std::shared_ptr<WindowStateOwner> controllerShowingURL(const platform::FileURL& url) const override;
    // For each window, with both URLs standardised (nothing when they are equal): its file
    // operations' new-document tokens, then its sidebar, then its document controller, each
    // built when the window had none yet.
    void propagateFileRelocation(const platform::FileURL& from, const platform::FileURL& to) override;
    // A window showing `url` closed: when no window shows it any more and the window whose
    // New Document made it still holds it untouched (never edited, never renamed, empty), the
    // file goes (FileOperationService::removeUntouchedNewDocument). True when it was removed.
    bool removeUntouchedNewDocument(const platform::FileURL& url) const;

private:
    platform::Observable<Controllers> controllers_;
};

} // namespace penvarro::state
