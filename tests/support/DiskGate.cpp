/*
 * Implements the gate with one mutex over the counts and the open flag, and a condition variable
 * that setOpen() signals and hold() waits on.
 */
#include "DiskGate.h"

#include "platform/MainThread.h"

namespace penvarro::test {

void DiskGate::hold(const std::string& key) {
    std::unique_lock lock(mutex_);
    counts_[key] += 1;
    if (platform::isMainThread()) {
        ranOnMainThread = true;
        return;
    }
    ++waiting;
    // The wait gives up the mutex while it sleeps, so setOpen() and count() can run meanwhile; an
    // open gate passes at once.
    opened_.wait(lock, [&] { return open_; });
    --waiting;
}

void DiskGate::setOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    opened_.notify_all();
}

int DiskGate::count(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(key);
    return found == counts_.end() ? 0 : found->second;
}

} // namespace penvarro::test
