#include "filetree/PinnedLocationPresenter.h"

#include <glib.h>

#include "platform/BackgroundWork.h"
#include "platform/Bookmark.h"
#include "platform/MainThread.h"

namespace penvarro::filetree {

namespace {

using Job = std::function<void(PinnedLocationPresenter&)>;

struct QueuedJob {
    std::weak_ptr<PinnedLocationPresenter> presenter;
    Job job;
};

void runJob(gpointer data, gpointer) {
    platform::BackgroundJobScope counted;
    // Once the program ends no job starts, and what it holds stays as it is.
    if (counted.refused()) return;
    std::unique_ptr<QueuedJob> queued(static_cast<QueuedJob*>(data));
    // A presenter that went away meanwhile gets no more calls.
    if (auto presenter = queued->presenter.lock()) queued->job(*presenter);
}

} // namespace

PinnedLocationPresenter::PinnedLocationPresenter(model::UUID pinID, platform::FileURL url, Callback onDeletionConfirmed,
                                                 Callback onNeedsRecheck, Callback onAttributesChanged)
    : pinID_(pinID), url_(platform::FileURL(url.path(), true)), onDeletionConfirmed_(std::move(onDeletionConfirmed)),
      onNeedsRecheck_(std::move(onNeedsRecheck)), onAttributesChanged_(std::move(onAttributesChanged)) {
    // One thread at most: the presenter's serial queue.
    queue_ = g_thread_pool_new(runJob, nullptr, 1, FALSE, nullptr);
}

PinnedLocationPresenter::~PinnedLocationPresenter() {
    subscription_.cancel();
    // Jobs still queued find the presenter gone and do nothing; never wait here, as the last
    // reference may be dropped on the queue itself.
    g_thread_pool_free(queue_, FALSE, FALSE);
}

platform::FileURL PinnedLocationPresenter::presentedItemURL() const {
    std::lock_guard guard(lock_);
    return url_;
}

void PinnedLocationPresenter::enqueue(Job job) {
    auto* queued = new QueuedJob{weak_from_this(), std::move(job)};
    g_thread_pool_push(queue_, queued, nullptr);
}

void PinnedLocationPresenter::presentedItemDidChange() {
    enqueue([](PinnedLocationPresenter& self) {
        if (self.onAttributesChanged_) self.onAttributesChanged_(self.pinID_);
    });
}

void PinnedLocationPresenter::accommodatePresentedItemDeletion(std::function<void()> completion) {
    enqueue([completion = std::move(completion)](PinnedLocationPresenter& self) {
        if (self.onDeletionConfirmed_) self.onDeletionConfirmed_(self.pinID_);
        if (completion) completion();
    });
}

void PinnedLocationPresenter::presentedItemDidMove(const platform::FileURL& url) {
    enqueue([url](PinnedLocationPresenter& self) {
        {
            std::lock_guard guard(self.lock_);
            self.url_ = platform::FileURL(url.path(), true);
        }
        if (self.onNeedsRecheck_) self.onNeedsRecheck_(self.pinID_);
    });
}

void PinnedLocationPresenter::startWatching(platform::InotifyLayer* layer) {
    platform::assertMainThread("PinnedLocationPresenter::startWatching");
    stopWatching();
    std::string path = presentedItemURL().path();
    // No descriptor is kept open on the folder: it would hold the folder back from deletion
    // events (and keep a removable drive busy). A move is followed by searching the old parent.
    if (auto data = platform::Bookmark::create(path, false)) bookmark_ = *data;
    auto& target = layer ? *layer : platform::InotifyLayer::shared();
    std::weak_ptr<PinnedLocationPresenter> weak = weak_from_this();
    subscription_ = target.watchFolderItself(path, [weak](platform::InotifyLayer::FolderEvent event) {
        if (auto self = weak.lock()) self->handleFolderEvent(event);
    });
}

void PinnedLocationPresenter::stopWatching() {
    subscription_.cancel();
    bookmark_.clear();
}

std::optional<std::string> PinnedLocationPresenter::currentPathAfterMove() {
    if (bookmark_.empty()) return std::nullopt;
    auto resolved = platform::Bookmark::resolve(bookmark_);
    if (!resolved) return std::nullopt;
    // Later renames are searched for from the new place.
    if (auto data = platform::Bookmark::create(resolved->path, false)) bookmark_ = *data;
    return resolved->path;
}

void PinnedLocationPresenter::handleFolderEvent(platform::InotifyLayer::FolderEvent event) {
    using FolderEvent = platform::InotifyLayer::FolderEvent;
    switch (event) {
    case FolderEvent::deleted: accommodatePresentedItemDeletion(); break;
    case FolderEvent::moved:
        if (auto path = currentPathAfterMove()) {
            presentedItemDidMove(platform::FileURL(*path, true));
        } else {
            enqueue([](PinnedLocationPresenter& self) {
                if (self.onNeedsRecheck_) self.onNeedsRecheck_(self.pinID_);
            });
        }
        break;
    case FolderEvent::attributesChanged: presentedItemDidChange(); break;
    case FolderEvent::overflow:
        enqueue([](PinnedLocationPresenter& self) {
            if (self.onNeedsRecheck_) self.onNeedsRecheck_(self.pinID_);
        });
        break;
    }
}

} // namespace penvarro::filetree
