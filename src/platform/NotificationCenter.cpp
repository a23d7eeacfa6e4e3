/*
 * Routes named notifications to registered handlers, moving posts made elsewhere onto the main
 * thread first. A post there is delivered at once; any other is queued. Delivery picks the
 * matching entries in one locked pass, then calls them with the lock released. Handles and queued
 * posts reach the center through a shared cell holding its raw pointer, which the destructor
 * nulls.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainThread.h"

#include <algorithm>

namespace penvarro::platform {

// The source keeps its id, but an empty center_ alone makes a handle inactive, so destroying the
// source removes nothing.
NotificationObserver::NotificationObserver(NotificationObserver&& other) noexcept
    : center_(std::move(other.center_)), id_(other.id_) {
    other.center_.reset();
}

NotificationObserver& NotificationObserver::operator=(NotificationObserver&& other) noexcept {
    if (this != &other) {
        // Drops the registration held so far; once center_ and id_ are overwritten, no handle
        // could remove that entry.
        reset();
        center_ = std::move(other.center_);
        id_ = other.id_;
        other.center_.reset();
    }
    return *this;
}

void NotificationObserver::reset() {
    if (auto center = center_.lock(); center && *center) (*center)->remove(id_);
    center_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers held by static objects may outlive any destruction order.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : self_(std::make_shared<NotificationCenter*>(this)) {}

NotificationCenter::~NotificationCenter() {
    std::lock_guard lock(mutex_);
    *self_ = nullptr;
    self_.reset();
}

NotificationObserver NotificationCenter::addObserver(std::string name, const void* object, Handler handler) {
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    entries_.push_back(std::make_shared<Entry>(Entry{id, std::move(name), object, std::move(handler)}));
    return NotificationObserver(self_, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
    // An unknown id is ignored. The flag is for a delivery already under way, whose snapshot
    // shares the entry and would still call it after the erase.
    if (it != entries_.end()) {
        (*it)->removed = true;
        entries_.erase(it);
    }
}

void NotificationCenter::post(std::string name, const void* object, UserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(Notification notification) {
    if (isMainThread()) {
        deliver(notification);
        return;
    }
    std::weak_ptr<NotificationCenter*> weak;
    {
        std::lock_guard lock(mutex_);
        weak = self_;
    }
    auto shared = std::make_shared<Notification>(std::move(notification));
    dispatchToMain([weak, shared] {
        // The center may have been destroyed while the post was queued.
        if (auto self = weak.lock(); self && *self) (*self)->deliver(*shared);
    });
}

void NotificationCenter::deliver(const Notification& notification) {
    // Handlers run from this copy without the mutex, which is not recursive: a handler that adds,
    // removes or posts would otherwise deadlock.
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if ((e->name.empty() || e->name == notification.name) && (!e->object || e->object == notification.object)) {
                snapshot.push_back(e);
            }
        }
    }
    for (const auto& e : snapshot) {
        // Checked again before each call: if the snapshot holds A and B and A's handler removes B,
        // B is skipped.
        bool removed;
        {
            std::lock_guard lock(mutex_);
            removed = e->removed;
        }
        if (!removed) e->handler(notification);
    }
}

} // namespace penvarro::platform
