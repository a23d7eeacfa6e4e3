#pragma once

#include "platform/FileChangeMonitor.h"
#include "platform/FileURL.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace penvarro::preview {

// What identifies one version of a PDF on disk. The device and the change time are left out,
// so a chmod alone is no change.
struct PDFFileSignature {
    std::uint64_t fileID = 0;
    std::int64_t byteSize = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;

    // The signature of the regular file at `url` (links followed); none when there is no such
    // file (missing, a folder, a dangling link, unreadable status).
    static std::optional<PDFFileSignature> read(const platform::FileURL& url);

    friend bool operator==(const PDFFileSignature&, const PDFFileSignature&) = default;
};

// Tells the PDF viewer when the file it shows has changed on disk: after each burst of events
// for the file (one quiet batch delay, 0.5 s by default) it compares the file's signature with
// the last one and calls `onChanged` only when it differs, including the file's going away and
// coming back. Main thread only.
class PDFFileChangeMonitor {
public:
    explicit PDFFileChangeMonitor(std::chrono::milliseconds batchDelay = std::chrono::milliseconds(500));
    ~PDFFileChangeMonitor();
    PDFFileChangeMonitor(const PDFFileChangeMonitor&) = delete;
    PDFFileChangeMonitor& operator=(const PDFFileChangeMonitor&) = delete;

    // Watches `url` (after stopping any earlier watch) and calls `onChanged` once per change.
    // Given the signature the caller last saw, a change made before the watch began counts too.
    void start(const platform::FileURL& url, std::function<void()> onChanged,
               std::optional<PDFFileSignature> seen = std::nullopt);
    // Stops watching; events already on their way cause nothing. The monitor can start again.
    void stop();

    const std::optional<platform::FileURL>& watchedURL() const { return watchedURL_; }
    const std::optional<PDFFileSignature>& lastSignature() const { return lastSignature_; }

private:
    void eventArrived();
    void handleDirectoryChange();

    std::chrono::milliseconds batchDelay_;
    std::unique_ptr<platform::FileChangeMonitor> monitor_;
    std::optional<platform::FileURL> watchedURL_;
    std::optional<PDFFileSignature> lastSignature_;
    std::function<void()> onChanged_;
    // Each event restarts the batch timer; only the timer of the last event acts.
    unsigned generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace penvarro::preview
