#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace penvarro::test {

// A disk as slow as the test wants it: a probe of the disk the test injects calls hold() first,
// which waits, on the thread the probe runs on, until the test opens the gate. Each hold is
// counted under a key the test chooses (a file's name, or what was done to it). On the main
// thread a hold does not wait (nothing would open the gate) but is noted: the probe ran where
// the program should never wait on the disk.
class DiskGate {
public:
    explicit DiskGate(bool open = false) : open_(open) {}

    // Counts a hold of `key`, then waits until the gate is open (not on the main thread).
    void hold(const std::string& key);
    // Lets every waiting hold and every later one go on.
    void release() { setOpen(true); }
    // Opens or closes the gate; a closed gate holds the holds that come after.
    void setOpen(bool open);
    // How many holds of `key` there were.
    int count(const std::string& key) const;

    // Holds waiting now.
    std::atomic<int> waiting{0};
    // True once a hold ran on the main thread.
    std::atomic<bool> ranOnMainThread{false};

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::map<std::string, int> counts_;
};

// Opens the gate when the scope ends, also when an ASSERT leaves the test early: no look is left
// waiting on a thread of the pool.
struct OpenAtScopeEnd {
    std::shared_ptr<DiskGate> gate;
    ~OpenAtScopeEnd() {
        if (gate) gate->release();
    }
};

} // namespace penvarro::test
