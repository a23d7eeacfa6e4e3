#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/UUID.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/InotifyLayer.h"

typedef struct _GThreadPool GThreadPool;

namespace penvarro::filetree {

// Watches one pinned folder for its deletion, its move and changes of its own attributes
// (tags), and tells the location store through three callbacks that receive the pin's id.
// Changes by other programs arrive through the inotify layer's single-folder subscription;
// the program's own coordinated writes arrive through file coordination (presentedItemDidChange).
// The callbacks run on the presenter's own serial queue, off the main thread, one at a time.
class PinnedLocationPresenter : public platform::FilePresenter,
                                public std::enable_shared_from_this<PinnedLocationPresenter> {
public:
    using Callback = std::function<void(const model::UUID& pinID)>;

    // Made through std::make_shared; `url` is the folder as last known.
    PinnedLocationPresenter(model::UUID pinID, platform::FileURL url, Callback onDeletionConfirmed,
                            Callback onNeedsRecheck, Callback onAttributesChanged);
    ~PinnedLocationPresenter() override;
    PinnedLocationPresenter(const PinnedLocationPresenter&) = delete;
    PinnedLocationPresenter& operator=(const PinnedLocationPresenter&) = delete;

    const model::UUID& pinID() const { return pinID_; }

    // The folder's current URL (read under the lock; any thread).
    platform::FileURL presentedItemURL() const override;
    // The folder itself changed (attributes, tags): onAttributesChanged on the queue.
    void presentedItemDidChange() override;
    // The folder was deleted: onDeletionConfirmed on the queue, then `completion` (never held up).
    void accommodatePresentedItemDeletion(std::function<void()> completion = {});
    // The folder now lives at `url`: stored under the lock, then onNeedsRecheck on the queue.
    void presentedItemDidMove(const platform::FileURL& url);

    // Starts the single-folder inotify subscription (main thread). Without it only coordinated
    // writes are seen. `layer` defaults to the shared one.
    void startWatching(platform::InotifyLayer* layer = nullptr);
    // Stops it (main thread). Also done by the destructor.
    void stopWatching();

    // Runs `job` on the presenter's serial queue (for the calls above).
    void enqueue(std::function<void(PinnedLocationPresenter&)> job);

private:
    void handleFolderEvent(platform::InotifyLayer::FolderEvent event);
    std::optional<std::string> currentPathAfterMove();

    const model::UUID pinID_;
    mutable std::mutex lock_;
    platform::FileURL url_;
    GThreadPool* queue_ = nullptr;
    Callback onDeletionConfirmed_, onNeedsRecheck_, onAttributesChanged_;
    platform::InotifyLayer::Subscription subscription_;
    std::vector<std::uint8_t> bookmark_; // finds the folder again in its old parent after a move
};

} // namespace penvarro::filetree
