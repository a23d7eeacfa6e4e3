#include "filetree/FileTreeLoadPool.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/BackgroundWork.h"
#include "platform/Log.h"

namespace penvarro::filetree {

namespace {

const platform::Logger& fileTreeLoadPoolLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

constexpr std::size_t maxDefaultThreads = 6;

} // namespace

FileTreeLoadPool& FileTreeLoadPool::shared() {
    // Never destroyed: loads may still be running while the process exits.
    static FileTreeLoadPool* pool = new FileTreeLoadPool();
    return *pool;
}

std::size_t FileTreeLoadPool::defaultThreadCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxDefaultThreads);
}

FileTreeLoadPool::FileTreeLoadPool(std::size_t threadCount) : threadLimit_(std::max<std::size_t>(threadCount, 1)) {}

FileTreeLoadPool::~FileTreeLoadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void FileTreeLoadPool::submit(std::function<void()> job, Priority priority) {
    {
        std::lock_guard lock(mutex_);
        auto& queue = priority == Priority::interactive ? interactive_ : batch_;
        queue.push_back(std::move(job));
        // A burst of jobs starts as many threads as it can use; idle ones are woken first.
        if (interactive_.size() + batch_.size() > idle_ && threads_.size() < threadLimit_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error& error) {
                // The threads there are will run it; with none, the job is refused.
                if (threads_.empty()) {
                    queue.pop_back();
                    throw;
                }
                fileTreeLoadPoolLog().error("Could not start another folder-reading thread: {}", error.what());
            }
        }
    }
    wake_.notify_one();
}

void FileTreeLoadPool::work() {
    ::pthread_setname_np(::pthread_self(), "tree-loader");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (interactive_.empty() && batch_.empty()) {
            if (stopping_) return;
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !interactive_.empty() || !batch_.empty(); });
            --idle_;
            continue;
        }
        auto& queue = interactive_.empty() ? batch_ : interactive_;
        auto job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        {
            platform::BackgroundJobScope counted;
            // Once the program ends no read starts, and what the job holds stays as it is.
            if (counted.refused()) {
                new std::function<void()>(std::move(job));
                lock.lock();
                continue;
            }
            try {
                job();
            } catch (const std::exception& error) {
                fileTreeLoadPoolLog().error("A folder load failed: {}", error.what());
            } catch (...) {
                fileTreeLoadPoolLog().error("A folder load failed with an unknown exception");
            }
            job = nullptr; // what the job holds goes now, not under the lock
        }
        lock.lock();
    }
}

} // namespace penvarro::filetree
