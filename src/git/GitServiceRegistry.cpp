/*
 * Hands out one shared service per folder and keeps it going while acquires outnumber releases.
 * The first acquire starts a task that detects the repository, refreshes once and then sets an
 * event, which waitForInitialization waits for. The last release removes the entry, cancels that
 * task and stops the service, so a later acquire of the same folder starts afresh with a new one.
 */
#include "git/GitServiceRegistry.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::git {

namespace {

const platform::Logger& gitServiceRegistryLog() {
    static const platform::Logger log{"com.penvarro.app", "GitServiceRegistry"};
    return log;
}

platform::FileURL keyOf(const platform::FileURL& location) {
    return platform::FileURL(location.path(), true);
}

} // namespace

GitServiceRegistry::~GitServiceRegistry() {
    for (auto& [key, entry] : entries_) {
        entry.initialization.cancel();
        entry.service->stop();
    }
}

GitServiceRegistry& GitServiceRegistry::shared() {
    // Never destroyed: services may still be referenced while the program exits.
    static auto* registry = new GitServiceRegistry();
    return *registry;
}

std::shared_ptr<GitStatusService> GitServiceRegistry::acquire(const platform::FileURL& location) {
    platform::assertMainThread("GitServiceRegistry::acquire");
    const auto key = keyOf(location);
    if (auto it = entries_.find(key); it != entries_.end()) {
        ++it->second.refCount;
        return it->second.service;
    }
    auto service = GitStatusService::create(key);
    platform::AsyncEvent initialized;
    auto initialization = platform::detach(
        [service, initialized]() -> platform::Task<void> {
            // Declared ahead of the first co_await so that it covers the whole run: waiters are
            // let go also when the coroutine ends early.
            platform::AsyncEventSetOnExit finish{initialized};
            co_await service->detectRepository();
            service->refresh(GitStatusRefreshReason::manual);
            co_await service->waitForRefreshTask();
        },
        platform::StartMode::Immediately);
    // The count starts at 1 for this caller. A second acquire makes it 2, and then two releases
    // are needed before the service stops.
    entries_.emplace(key, Entry{service, 1, std::move(initialization), initialized});
    gitServiceRegistryLog().notice("Acquired git service (new) for: {}", platform::priv(key.path()));
    return service;
}

void GitServiceRegistry::release(const platform::FileURL& location) {
    platform::assertMainThread("GitServiceRegistry::release");
    const auto key = keyOf(location);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        gitServiceRegistryLog().error("Unbalanced release for: {}", platform::priv(key.path()));
        return;
    }
    if (--it->second.refCount >= 1) return;
    // The entry leaves the map before anything is cancelled or stopped, so code that runs as a
    // result already finds the location absent.
    Entry entry = std::move(it->second);
    entries_.erase(it);
    entry.initialization.cancel();
    entry.service->stop();
    gitServiceRegistryLog().notice("Released git service (stopped) for: {}", platform::priv(key.path()));
}

platform::Task<void> GitServiceRegistry::waitForInitialization(const platform::FileURL& location) {
    platform::assertMainThread("GitServiceRegistry::waitForInitialization");
    auto it = entries_.find(keyOf(location));
    if (it == entries_.end()) co_return;
    // Copied out of the entry, because a release during the wait may erase the entry and the
    // member with it.
    platform::AsyncEvent initialized = it->second.initialized;
    co_await initialized.wait();
}

std::int64_t GitServiceRegistry::referenceCount(const platform::FileURL& location) const {
    auto it = entries_.find(keyOf(location));
    return it == entries_.end() ? 0 : it->second.refCount;
}

} // namespace penvarro::git
