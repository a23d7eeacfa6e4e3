#pragma once

#include <memory>

#include "model/WindowControllerHandle.h"

namespace penvarro::state {

class WindowState;

// A document window's controller as the window model sees it: it owns the window's state for
// the life of the window. The windows layer's controller derives from it (and from
// platform::DocumentWindowController, so that the quit's saves find the window of a
// document); two owners are the same window when they are the same object.
class WindowStateOwner : public model::WindowControllerHandle {
public:
    // The window's state; the same object for the whole life of the window.
    virtual const std::shared_ptr<WindowState>& windowState() const = 0;
};

} // namespace penvarro::state
