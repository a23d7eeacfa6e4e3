#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace penvarro::filetree {

// A few worker threads that read folders for the file tree. Many folders can be read at once
// (a restored tree opens hundreds), but never more than the pool has threads, so the rest of
// the program's background work is not crowded out. Loads someone is waiting for go before
// the loads of a restore: a folder the user opens is read next, not after a whole tree.
class FileTreeLoadPool {
public:
    enum class Priority {
        // A folder someone waits for.
        interactive,
        // One of many folders read together.
        batch,
    };

    // The pool every loader shares, created on first use and kept for the process's life.
    static FileTreeLoadPool& shared();
    // As many threads as cores, at most six: reading folders is mostly waiting in the kernel,
    // and more threads than that only contend for the same locks.
    static std::size_t defaultThreadCount();

    // Threads are started as jobs arrive, up to `threadCount` (at least one).
    explicit FileTreeLoadPool(std::size_t threadCount = defaultThreadCount());
    // Runs the jobs still queued, then joins the threads. Never call it from a job.
    ~FileTreeLoadPool();
    FileTreeLoadPool(const FileTreeLoadPool&) = delete;
    FileTreeLoadPool& operator=(const FileTreeLoadPool&) = delete;

    // Queues `job`; it runs on one of the pool's threads, first come first served within its
    // priority. Any thread. Throws std::system_error, leaving the job out, when the pool has
    // no thread and none can be started.
    void submit(std::function<void()> job, Priority priority = Priority::interactive);

    std::size_t threadCount() const { return threadLimit_; }

private:
    void work();

    const std::size_t threadLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> interactive_;
    std::deque<std::function<void()>> batch_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace penvarro::filetree
