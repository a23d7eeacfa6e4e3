#pragma once

#include "model/UUID.h"

namespace penvarro::model {

// The sidebar state an open request carries to a new window or tab. No equality.
struct SidebarStateSnapshot {
    struct Point {
        double x = 0;
        double y = 0;
    };

    UUID pinID;
    Point scrollOffset;
};

} // namespace penvarro::model
