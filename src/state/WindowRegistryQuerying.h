#pragma once

#include <memory>
#include <unordered_map>

#include "platform/FileURL.h"
#include "state/WindowStateOwner.h"

namespace penvarro::state {

// The registry as the router holds it.
class WindowRegistryQuerying {
public:
    using Controllers = std::unordered_map<const model::WindowControllerHandle*, std::shared_ptr<WindowStateOwner>>;

    virtual ~WindowRegistryQuerying() = default;
    // The registered window whose current file is `url` (compared standardised, no links
    // followed, no case folded); null when none. Untitled and empty windows never answer.
    virtual std::shared_ptr<WindowStateOwner> controllerShowingURL(const platform::FileURL& url) const = 0;
    // Tells every registered window that the item at `from` is now at `to`.
    virtual void propagateFileRelocation(const platform::FileURL& from, const platform::FileURL& to) = 0;
    // The registered windows (observed read).
    virtual const Controllers& controllers() const = 0;
};

} // namespace penvarro::state
