#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::platform {

// Extra values of a notification by key; read them with Notification::info<T>(key).
using UserInfo = std::map<std::string, std::any>;

// One posted notification.
struct Notification {
    // The notification's name (the same strings the rest of the program uses).
    std::string name;
    // The sender, compared by identity only; may be null.
    const void* object = nullptr;
    // Extra values.
    UserInfo userInfo;

    // The user-info value under `key` when it holds a T, else null.
    template <class T>
    const T* info(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

class NotificationCenter;

// Keeps one observer registered while it lives; destroying it (or reset()) removes the
// observer, also from inside a delivery. Move-only.
class [[nodiscard]] NotificationObserver {
public:
    // An empty handle (observes nothing).
    NotificationObserver() = default;
    ~NotificationObserver() { reset(); }
    NotificationObserver(NotificationObserver&& other) noexcept;
    NotificationObserver& operator=(NotificationObserver&& other) noexcept;
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;

    // Removes the observer now; the handle becomes empty.
    void reset();
    // True while an observer is registered through this handle.
    bool isActive() const { return !center_.expired(); }

private:
    friend class NotificationCenter;
    NotificationObserver(std::weak_ptr<NotificationCenter*> center, std::uint64_t id)
        : center_(std::move(center)), id_(id) {}
    // Weak, so that a handle outliving its center is harmless.
    std::weak_ptr<NotificationCenter*> center_;
    std::uint64_t id_ = 0;
};

// Posts named notifications to observers. Delivery always happens on the main thread: a post
// made there delivers synchronously, in registration order; a post from another thread is
// queued to the main loop. Observers added during a delivery see only later posts; observers
// removed during a delivery are not called any more.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The program-wide center.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `handler` for every notification named `name` (empty name: every notification),
    // from `object` when it is not null. Keep the returned handle as long as you observe.
    NotificationObserver addObserver(std::string name, const void* object, Handler handler);
    // Same, for any sender.
    NotificationObserver addObserver(std::string name, Handler handler) {
        return addObserver(std::move(name), nullptr, std::move(handler));
    }

    // Posts a notification (see the class comment for the thread rule).
    void post(std::string name, const void* object = nullptr, UserInfo userInfo = {});
    // Posts a prepared notification.
    void post(Notification notification);

private:
    friend class NotificationObserver;
    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* object;
        Handler handler;
        bool removed = false; // guarded by the center's mutex
    };

    void remove(std::uint64_t id);
    void deliver(const Notification& notification);

    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<std::shared_ptr<Entry>> entries_;
    // Lets queued cross-thread posts notice that the center is gone.
    std::shared_ptr<NotificationCenter*> self_;
};

} // namespace penvarro::platform
