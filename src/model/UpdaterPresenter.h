#pragma once

#include <optional>
#include <string>

#include "platform/Observation.h"

namespace penvarro::model {

// The version of an update found by a background check, published for the toolbar's update
// indicator. One per program, held by the application state; main thread. None at launch and
// never cleared while the program runs.
class UpdaterPresenter {
public:
    // The display version; notifies only when it changes.
    const std::optional<std::string>& availableVersion() const { return availableVersion_.get(); }
    void setAvailableVersion(std::optional<std::string> version) { availableVersion_.setIfChanged(std::move(version)); }

private:
    platform::Observable<std::optional<std::string>> availableVersion_;
};

} // namespace penvarro::model
