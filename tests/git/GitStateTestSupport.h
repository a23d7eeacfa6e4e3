/*
 * Supplies a pin for a given path and a counter that reads an observable value again after each
 * change it is told of.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "model/PinnedLocation.h"
#include "model/UUID.h"
#include "platform/Observation.h"

// Helpers of the status-manager, tracker and file-state tests.

namespace penvarro::test::gitstate {

// Counts notifications of one observable read, re-arming after each.
struct ChangeCounter {
    std::function<void()> read;
    int count = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    explicit ChangeCounter(std::function<void()> r) : read(std::move(r)) { arm(); }
    ~ChangeCounter() { *alive = false; }
    void arm() {
        // The callback can outlive the counter, so it holds a weak reference to the flag and tests
        // that before it touches this. Once the counter is gone, its one strong reference is gone
        // too and expired() is true.
        std::weak_ptr<bool> weak = alive;
        platform::withObservationTracking([this] { read(); },
                                          [this, weak] {
                                              if (weak.expired()) return;
                                              ++count;
                                              arm();
                                          });
    }
};

// The path also serves as the name. Two calls with the same path give pins with different random
// ids.
inline model::PinnedLocation pin(const std::string& path, std::int64_t order = 0) {
    model::PinnedLocation p;
    p.id = model::UUID::random();
    p.name = path;
    p.lastKnownPath = path;
    p.sortOrder = order;
    return p;
}

} // namespace penvarro::test::gitstate
