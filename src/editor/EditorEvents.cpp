/*
 * Keeps the listeners of a view in one shared registry and hands each event to them in turn.
 * Fan-out copies and running deliveries own that registry, while a subscription refers to it
 * weakly and finds its entry by id. Ending a subscription marks its entry at once, and the entry
 * is erased only when no delivery is running, so subscribing and unsubscribing from inside a
 * listener's call leaves the walk intact.
 */
#include "editor/EditorEvents.h"

#include <algorithm>
#include <utility>

namespace penvarro::editor {

// Shared by the fan-out and its subscriptions, so that a subscription may outlive the view.
struct detail::EditorEventRegistry {
    struct Entry {
        std::uint64_t id;
        std::weak_ptr<EditorEventListener> listener;
        bool subscribed;
    };
    std::vector<Entry> entries;
    std::weak_ptr<const void> owner;
    // Tells an owner never set, which does not restrict delivery, from one that has gone, which
    // stops it: both lock to null.
    bool hasOwner = false;
    std::weak_ptr<EditorEventListener> front;
    std::uint64_t nextId = 1;
    // Nesting depth of deliveries: while one runs, ended entries are only marked, so the
    // indices the delivery walks stay put.
    int delivering = 0;
    bool hasEnded = false;

    void end(std::uint64_t id) {
        auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries.end()) return;
        it->subscribed = false;
        it->listener.reset();
        hasEnded = true;
        compact();
    }
    // With three entries and the second ended mid-delivery, erasing it at once would move the
    // third to index 1 and the walk would miss it.
    void compact() {
        if (delivering > 0 || !hasEnded) return;
        std::erase_if(entries, [](const Entry& e) { return !e.subscribed; });
        hasEnded = false;
    }
};

// --- EditorEventSubscription -----------------------------------------------------------------

EditorEventSubscription::EditorEventSubscription(EditorEventSubscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {
    other.registry_.reset();
}

EditorEventSubscription& EditorEventSubscription::operator=(EditorEventSubscription&& other) noexcept {
    if (this != &other) {
        // The old place must end before the handle is overwritten, or its entry would stay
        // subscribed with no handle to end it.
        unsubscribe();
        registry_ = std::move(other.registry_);
        other.registry_.reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void EditorEventSubscription::unsubscribe() {
    if (auto registry = registry_.lock()) registry->end(id_);
    registry_.reset();
    id_ = 0;
}

bool EditorEventSubscription::isActive() const {
    auto registry = registry_.lock();
    if (!registry) return false;
    return std::any_of(registry->entries.begin(), registry->entries.end(),
                       [this](const detail::EditorEventRegistry::Entry& e) { return e.id == id_ && e.subscribed; });
}

// --- EditorEventFanOut -------------------------------------------------------------------------

EditorEventFanOut::EditorEventFanOut() : registry_(std::make_shared<detail::EditorEventRegistry>()) {}

EditorEventFanOut::~EditorEventFanOut() = default;

EditorEventSubscription EditorEventFanOut::subscribe(std::weak_ptr<EditorEventListener> listener) {
    const std::uint64_t id = registry_->nextId++;
    registry_->entries.push_back({id, std::move(listener), true});
    return EditorEventSubscription(registry_, id);
}

// Ids are not reused afterwards, so an old handle cannot match a later entry.
void EditorEventFanOut::clear() {
    for (auto& entry : registry_->entries) {
        entry.subscribed = false;
        entry.listener.reset();
    }
    registry_->hasEnded = true;
    registry_->compact();
}

std::size_t EditorEventFanOut::size() const {
    // Counts the marks, since ended entries remain in the vector during a delivery.
    return static_cast<std::size_t>(std::count_if(registry_->entries.begin(), registry_->entries.end(),
                                                  [](const auto& e) { return e.subscribed; }));
}

void EditorEventFanOut::setOwner(std::weak_ptr<const void> owner) {
    registry_->owner = std::move(owner);
    registry_->hasOwner = true;
}

void EditorEventFanOut::setFront(std::weak_ptr<EditorEventListener> front) {
    registry_->front = std::move(front);
}

// The count is fixed here: with two entries, one subscribed during the delivery lands at index 2
// and is not visited.
EditorEventFanOut::Delivery::Delivery(std::shared_ptr<detail::EditorEventRegistry> r)
    : registry(std::move(r)), count(registry->entries.size()) {
    ++registry->delivering;
    if (registry->hasOwner) {
        owner = registry->owner.lock();
        open = owner != nullptr;
    }
    if (open) front = registry->front.lock();
}

EditorEventFanOut::Delivery::~Delivery() {
    --registry->delivering;
    // Acts only when the outermost delivery ends; a nested one leaves the depth above zero.
    registry->compact();
}

std::shared_ptr<EditorEventListener> EditorEventFanOut::Delivery::listenerAt(std::size_t index) const {
    // Looked up afresh for each index, because a subscribe during the previous call may have
    // reallocated the vector.
    const auto& entry = registry->entries[index];
    if (!entry.subscribed) return nullptr;
    return entry.listener.lock();
}

} // namespace penvarro::editor
