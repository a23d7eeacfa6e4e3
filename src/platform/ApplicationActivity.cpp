#include "platform/ApplicationActivity.h"

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace penvarro::platform {

ApplicationActivity& ApplicationActivity::shared() {
    static ApplicationActivity activity;
    return activity;
}

ApplicationActivity::~ApplicationActivity() {
    *alive_ = false;
}

void ApplicationActivity::windowDidBecomeActive(const void* window) {
    assertMainThread("ApplicationActivity::windowDidBecomeActive");
    active_.insert(window);
    if (isActive_) return;
    isActive_ = true;
    NotificationCenter::defaultCenter().post(applicationDidBecomeActiveNotification);
}

void ApplicationActivity::windowDidResignActive(const void* window) {
    assertMainThread("ApplicationActivity::windowDidResignActive");
    active_.erase(window);
    if (!active_.empty() || !isActive_ || resignPending_) return;
    // The toolkit tells the old window first when the focus moves between our own windows:
    // wait a turn before calling the program inactive.
    resignPending_ = true;
    dispatchToMain([this, alive = alive_] {
        if (*alive) confirmResign();
    });
}

void ApplicationActivity::confirmResign() {
    resignPending_ = false;
    if (active_.empty()) isActive_ = false;
}

} // namespace penvarro::platform
