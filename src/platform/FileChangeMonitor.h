#pragma once

#include <functional>
#include <optional>

#include "platform/FileURL.h"

typedef struct _GFileMonitor GFileMonitor;
typedef struct _GFile GFile;

namespace penvarro::platform {

// Tells a file's presenter that another program changed the file. It watches the file's
// folder (inotify through GFileMonitor), so a file replaced by a rename, written in place,
// deleted, moved away or created again is seen; events for other names in the folder are
// dropped. Changes the program made itself are recognised by the file's state right after
// the write (noteOwnWrite) and not reported. Main thread: events arrive on the main context.
class FileChangeMonitor {
public:
    using Handler = std::function<void()>;

    // Starts watching `file` (an empty URL watches nothing). `onChange` runs on the main
    // thread once per event that concerns the file; callers debounce bursts.
    FileChangeMonitor(const FileURL& file, Handler onChange);
    ~FileChangeMonitor();
    FileChangeMonitor(const FileChangeMonitor&) = delete;
    FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

    // Watches another file (the document moved or was saved elsewhere).
    void setFile(const FileURL& file);
    const FileURL& file() const { return file_; }
    // True while the folder is being watched.
    bool isWatching() const { return monitor_ != nullptr; }

    // Records the file's current state as the program's own: later rename and create events
    // that find the file exactly so (same inode, size, modification and change times) are not
    // reported. Content events still are, as a write within the same clock tick can look alike.
    void noteOwnWrite();
    // Brackets an own write that runs off the main thread: until noteOwnWrite() or
    // endOwnWrite(), events for the file are held instead of reported. noteOwnWrite() then
    // drops them when they were all renames or creations that find the file as noted;
    // endOwnWrite() (the write failed) reports them.
    void beginOwnWrite();
    void endOwnWrite();

    // Stops reporting (the presenter is going away). Idempotent.
    void stop();

    // The state that identifies one version of a file on disk.
    struct Signature {
        unsigned long long device = 0, inode = 0;
        long long size = 0;
        long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        friend bool operator==(const Signature&, const Signature&) = default;
    };
    static std::optional<Signature> signatureOf(const FileURL& file);

    // noteOwnWrite with the state the file had right after the write (taken by the writer's
    // thread, so a change made after it is not taken for the program's own).
    void noteOwnWrite(std::optional<Signature> written);

private:
    static void onEvent(GFileMonitor*, GFile* file, GFile* other, int eventType, void* self);
    void handle(GFile* file, GFile* other, int eventType);
    void startWatching();

    FileURL file_;
    std::string name_;
    Handler onChange_;
    GFileMonitor* monitor_ = nullptr;
    unsigned long handlerId_ = 0;
    std::optional<Signature> ownWrite_;
    bool ownWriteUnderway_ = false;
    bool heldEvent_ = false;
    bool heldContentEvent_ = false;
};

} // namespace penvarro::platform
