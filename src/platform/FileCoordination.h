#pragma once

// In-process file coordination: readers and writers of the same file (or of a folder and the
// items inside it) take turns, and the objects that show a file (presenters) hear about
// coordinated writes made by anyone else in the program.
//
//   platform::FileCoordinator coordinator(&document);      // document is a FilePresenter
//   auto done = coordinator.coordinateWriting(url, FileCoordinationWritingOptions::forReplacing,
//                                             [&](const platform::FileURL& target) { ... });
//   if (!done) { /* done.error().code: ECANCELED, EINVAL */ }
//
// Rules:
// - Any number of readers of an item run together; a writer runs alone. Two accesses conflict
//   when their items are the same path or one lies inside the other (a folder write waits for
//   reads of files inside it). Paths are compared in their standardised form; symbolic links
//   are not resolved, so coordinate on the path the presenters know.
// - Accesses nest on one thread: an accessor may coordinate again on the same item without
//   waiting for itself.
// - A presenter given to a coordinator is never told about that coordinator's own writes.
// - Changes made by other programs are not seen here; they are delivered separately.
//
// Thread safety: every function may be called from any thread.

#include "platform/FileURL.h"
#include "platform/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penvarro::platform {

// An object that shows a file and wants to hear when someone else in the program writes it.
class FilePresenter {
public:
    virtual ~FilePresenter() = default;

    // The item shown, read whenever a write is matched against presenters; may be called from
    // any thread, so implementations guard it if it can change.
    virtual FileURL presentedItemURL() const = 0;

    // A coordinated write of the item, or of a folder that holds it, has finished. Called on the
    // writer's thread after its access ended, never while coordination locks are held; a
    // presenter that works on the main thread hops there itself.
    virtual void presentedItemDidChange() {}
};

// Options of a coordinated read (the numbering of the classic file-coordination options).
enum class FileCoordinationReadingOptions : unsigned {
    none = 0,
    // Read what is on disk without asking presenters to save first. Presenters here never hold
    // unsaved data on behalf of a reader, so every read behaves this way; the option documents
    // intent at the call site.
    withoutChanges = 1,
};

// Options of a coordinated write.
enum class FileCoordinationWritingOptions : unsigned {
    none = 0,
    // The write replaces the item as a whole (a new file renamed over it). Presenters are
    // told of a change, not of a deletion.
    forReplacing = 8,
};

// Why a coordination did not run its accessor.
struct FileCoordinationError {
    // An errno value: EINVAL (an empty URL).
    int code = 0;

    // A sentence for logs and alerts, e.g. "The file coordination was given no file."
    std::string description() const;

    friend bool operator==(const FileCoordinationError&, const FileCoordinationError&) = default;
};

// Coordinates reads and writes of one caller. Create one per operation or keep one per
// presenter; copies are not allowed.
class FileCoordinator {
public:
    using Accessor = std::function<void(const FileURL& url)>;

    // A coordinator whose writes are not reported to `presenter` (which may be null). The
    // presenter is used for identity only and need not be registered.
    explicit FileCoordinator(const FilePresenter* presenter = nullptr);
    FileCoordinator(const FileCoordinator&) = delete;
    FileCoordinator& operator=(const FileCoordinator&) = delete;

    // Waits until no conflicting write runs, then calls `accessor` with `url` on this thread.
    // Fails without calling the accessor when `url` is empty.
    Result<void, FileCoordinationError> coordinateReading(const FileURL& url, FileCoordinationReadingOptions options,
                                                          const Accessor& accessor);

    // Waits until no conflicting read or write runs, then calls `accessor` with `url` on this
    // thread. When it returns, every registered presenter of `url` (or of an item inside it)
    // other than this coordinator's presenter is told through presentedItemDidChange().
    // Fails like coordinateReading().
    Result<void, FileCoordinationError> coordinateWriting(const FileURL& url, FileCoordinationWritingOptions options,
                                                          const Accessor& accessor);

    // Registers a presenter. The registry holds it weakly: a presenter that goes away without
    // being removed is skipped. Adding the same presenter twice has no further effect.
    static void addFilePresenter(const std::shared_ptr<FilePresenter>& presenter);
    // Unregisters a presenter; no-op when it is not registered.
    static void removeFilePresenter(const FilePresenter* presenter);
    // The registered presenters that still exist, in registration order.
    static std::vector<std::shared_ptr<FilePresenter>> filePresenters();

private:
    const FilePresenter* presenter_;
};

} // namespace penvarro::platform
