#pragma once

#include <cstddef>
#include <memory>
#include <set>

namespace penvarro::platform {

// Posted on NotificationCenter::defaultCenter() when the program becomes the active one: one
// of its windows takes the focus while none of them had it. Main thread.
inline constexpr const char* applicationDidBecomeActiveNotification = "ApplicationDidBecomeActive";

// Follows which of the program's windows is active and posts
// applicationDidBecomeActiveNotification when the program as a whole becomes active. The
// toolkit layer reports the windows; moving the focus from one of our windows to another is
// not an activation. Main thread only.
class ApplicationActivity {
public:
    static ApplicationActivity& shared();
    ApplicationActivity() = default;
    ~ApplicationActivity();
    ApplicationActivity(const ApplicationActivity&) = delete;
    ApplicationActivity& operator=(const ApplicationActivity&) = delete;

    // `window` became the active window.
    void windowDidBecomeActive(const void* window);
    // `window` stopped being active, or went away.
    void windowDidResignActive(const void* window);

    // Windows active now.
    std::size_t activeWindowCount() const { return active_.size(); }
    // True from an activation until no window has been active for a main-loop turn.
    bool isActive() const { return isActive_; }

private:
    void confirmResign();

    std::set<const void*> active_;
    bool isActive_ = false;
    bool resignPending_ = false;
    // Lets a queued check notice that the object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::platform
