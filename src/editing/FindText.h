#pragma once

#include <string>

#include "platform/Observation.h"

namespace penvarro::editing {

// The application-wide find text: the last non-empty query of any window's find bar, shared
// by all windows of this program (not with other programs). Observable; main thread only.
class FindText {
public:
    static FindText& shared();

    // Observed read.
    const std::string& text() const { return text_.get(); }
    // Stores a non-empty text (an empty one is ignored), notifying only on a change.
    void publish(const std::string& text);

private:
    platform::Observable<std::string> text_;
};

} // namespace penvarro::editing
