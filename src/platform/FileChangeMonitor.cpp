#include "platform/FileChangeMonitor.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::platform {

namespace {

const Logger& fileChangeMonitorLog() {
    static const Logger log{"com.penvarro.app", "FileChangeMonitor"};
    return log;
}

std::string baseName(GFile* file) {
    if (!file) return {};
    char* name = g_file_get_basename(file);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

} // namespace

FileChangeMonitor::FileChangeMonitor(const FileURL& file, Handler onChange) : onChange_(std::move(onChange)) {
    setFile(file);
}

FileChangeMonitor::~FileChangeMonitor() {
    stop();
}

std::optional<FileChangeMonitor::Signature> FileChangeMonitor::signatureOf(const FileURL& file) {
    if (file.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(file.path().c_str(), &st) != 0) return std::nullopt;
    return Signature{static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino),
                     static_cast<long long>(st.st_size),
                     st.st_mtim.tv_sec,
                     st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec,
                     st.st_ctim.tv_nsec};
}

void FileChangeMonitor::setFile(const FileURL& file) {
    assertMainThread("FileChangeMonitor::setFile");
    if (file == file_ && monitor_) return;
    stop();
    file_ = file;
    name_ = file.lastPathComponent();
    ownWrite_.reset();
    ownWriteUnderway_ = false;
    heldEvent_ = false;
    if (!file_.isEmpty()) startWatching();
}

void FileChangeMonitor::startWatching() {
    GFile* folder = g_file_new_for_path(file_.deletingLastPathComponent().path().c_str());
    GError* error = nullptr;
    // Moves are reported as renames so that a replacement by rename names our file.
    monitor_ = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(folder);
    if (!monitor_) {
        fileChangeMonitorLog().error("Failed to watch folder of {}: {}", priv(name_),
                                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return;
    }
    handlerId_ = g_signal_connect(monitor_, "changed", G_CALLBACK(&FileChangeMonitor::onEvent), this);
}

void FileChangeMonitor::stop() {
    if (!monitor_) return;
    g_signal_handler_disconnect(monitor_, handlerId_);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
    monitor_ = nullptr;
    handlerId_ = 0;
}

void FileChangeMonitor::noteOwnWrite() {
    noteOwnWrite(signatureOf(file_));
}

void FileChangeMonitor::noteOwnWrite(std::optional<Signature> written) {
    ownWrite_ = written;
    if (!ownWriteUnderway_) return;
    ownWriteUnderway_ = false;
    if (!heldEvent_) return;
    heldEvent_ = false;
    // The held events were the write's own when the file is still as it was written; content
    // events are passed on as they always are.
    auto now = signatureOf(file_);
    const bool unchangedSince = now && ownWrite_ && *now == *ownWrite_;
    if (unchangedSince && !heldContentEvent_) return;
    if (!unchangedSince) ownWrite_.reset();
    if (onChange_) onChange_();
}

void FileChangeMonitor::beginOwnWrite() {
    ownWriteUnderway_ = true;
    heldEvent_ = false;
    heldContentEvent_ = false;
}

void FileChangeMonitor::endOwnWrite() {
    if (!ownWriteUnderway_) return;
    ownWriteUnderway_ = false;
    if (!heldEvent_) return;
    heldEvent_ = false;
    if (onChange_) onChange_();
}

void FileChangeMonitor::onEvent(GFileMonitor*, GFile* file, GFile* other, int eventType, void* self) {
    static_cast<FileChangeMonitor*>(self)->handle(file, other, eventType);
}

void FileChangeMonitor::handle(GFile* file, GFile* other, int eventType) {
    switch (static_cast<GFileMonitorEvent>(eventType)) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED: break;
    default: return;
    }
    // A rename within the folder names the old entry in `file` and the new one in `other`:
    // either may be our file (moved away, or replaced by a temporary file renamed over it).
    if (baseName(file) != name_ && baseName(other) != name_) return;
    const auto type = static_cast<GFileMonitorEvent>(eventType);
    const bool contentEvent = type == G_FILE_MONITOR_EVENT_CHANGED || type == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
                              type == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED;
    if (ownWriteUnderway_) {
        heldEvent_ = true;
        heldContentEvent_ = heldContentEvent_ || contentEvent;
        return;
    }
    if (ownWrite_) {
        auto now = signatureOf(file_);
        // The state noted after our write may already hold another program's write made right
        // after it (or one within the same clock tick looks alike): content events are passed
        // on even then, and the presenter compares the text it finds with what it wrote.
        if (now && *now == *ownWrite_ && !contentEvent) return;
        // Something other than our own write happened since: report from now on.
        ownWrite_.reset();
    }
    if (onChange_) onChange_();
}

} // namespace penvarro::platform
