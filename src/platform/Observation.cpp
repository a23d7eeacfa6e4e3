/*
 * Connects property reads to one-shot change callbacks. While a tracker exists, access() adds the
 * point's node to it and to the trackers around it; arm() then registers a single arming with each
 * collected node. didChange() empties its node's list and fires what it held. Nodes own armings,
 * while armings refer back weakly, so they do not keep each other alive and a destroyed property
 * is skipped.
 */
#include "platform/Observation.h"

#include <algorithm>
#include <atomic>

namespace penvarro::platform {

namespace detail {

struct ObservationArming {
    std::function<void()> onChange;
    std::atomic<bool> fired{false};
    std::mutex mutex; // guards nodes
    std::vector<std::weak_ptr<ObservationNode>> nodes;
};

struct ObservationNode {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObservationArming>> armings;

    void add(const std::shared_ptr<ObservationArming>& a) {
        std::lock_guard lock(mutex);
        armings.push_back(a);
    }
    void remove(const ObservationArming* a) {
        std::lock_guard lock(mutex);
        armings.erase(std::remove_if(armings.begin(), armings.end(), [&](const auto& x) { return x.get() == a; }),
                      armings.end());
    }
};

namespace {
thread_local ObservationTracker* currentTracker = nullptr;

// Takes the arming off every node it was registered with (one shot: re-arming loops must not
// pile up registrations on properties that never change); true for the first caller only.
bool takeOff(const std::shared_ptr<ObservationArming>& arming) {
    // The exchange settles a race between changes on several threads, or between a change and a
    // disarm: whoever reads false goes on, the others leave.
    if (arming->fired.exchange(true)) return false;
    // The list is swapped out so that the arming's mutex is released before a node's is locked.
    // The two are not held together anywhere here, which rules out a lock-order deadlock.
    std::vector<std::weak_ptr<ObservationNode>> nodes;
    {
        std::lock_guard lock(arming->mutex);
        nodes.swap(arming->nodes);
    }
    for (auto& weak : nodes) {
        if (auto node = weak.lock()) node->remove(arming.get());
    }
    return true;
}

void fire(const std::shared_ptr<ObservationArming>& arming) {
    if (!takeOff(arming)) return;
    auto onChange = std::move(arming->onChange);
    if (onChange) onChange();
}
} // namespace

// Trackers form a per-thread stack through outer_, so they must be destroyed on the thread that
// made them, in reverse order.
ObservationTracker::ObservationTracker() : outer_(currentTracker) {
    currentTracker = this;
}

ObservationTracker::~ObservationTracker() {
    currentTracker = outer_;
}

void ObservationTracker::add(const std::shared_ptr<ObservationNode>& node) {
    // A property read three times in one tracking is kept once, so it gets one registration.
    if (std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) nodes_.push_back(node);
}

std::shared_ptr<ObservationArming> ObservationTracker::arm(std::function<void()> onChange) {
    if (nodes_.empty()) return nullptr;
    auto arming = std::make_shared<ObservationArming>();
    arming->onChange = std::move(onChange);
    {
        std::lock_guard lock(arming->mutex);
        for (auto& n : nodes_) arming->nodes.push_back(n);
    }
    for (auto& n : nodes_) n->add(arming);
    return arming;
}

void disarm(const std::shared_ptr<ObservationArming>& arming) {
    if (arming && takeOff(arming)) arming->onChange = nullptr;
}

} // namespace detail

ObservationPoint::ObservationPoint() : node_(std::make_shared<detail::ObservationNode>()) {}
ObservationPoint::~ObservationPoint() = default;

void ObservationPoint::access() const {
    for (auto* t = detail::currentTracker; t; t = t->outer()) t->add(node_);
}

void ObservationPoint::didChange() const {
    std::vector<std::shared_ptr<detail::ObservationArming>> armings;
    {
        std::lock_guard lock(node_->mutex);
        // Emptying the list first lets callbacks run unlocked. One that arms this point again
        // lands in the fresh list and waits for the next change instead of firing in this pass.
        armings.swap(node_->armings);
    }
    for (auto& a : armings) detail::fire(a);
}

bool ObservationPoint::hasObservers() const {
    std::lock_guard lock(node_->mutex);
    return !node_->armings.empty();
}

} // namespace penvarro::platform
