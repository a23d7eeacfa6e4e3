#include "preview/PDFFileChangeMonitor.h"

#include "platform/Async.h"
#include "platform/MainThread.h"

#include <sys/stat.h>

namespace penvarro::preview {

std::optional<PDFFileSignature> PDFFileSignature::read(const platform::FileURL& url) {
    if (url.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(url.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return PDFFileSignature{static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                            static_cast<std::int64_t>(st.st_mtim.tv_sec),
                            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

PDFFileChangeMonitor::PDFFileChangeMonitor(std::chrono::milliseconds batchDelay) : batchDelay_(batchDelay) {}

PDFFileChangeMonitor::~PDFFileChangeMonitor() {
    stop();
}

void PDFFileChangeMonitor::start(const platform::FileURL& url, std::function<void()> onChanged,
                                 std::optional<PDFFileSignature> seen) {
    platform::assertMainThread("PDFFileChangeMonitor::start");
    stop();
    watchedURL_ = url;
    onChanged_ = std::move(onChanged);
    // The file monitor watches the file's folder and passes on only events for the file's name.
    monitor_ = std::make_unique<platform::FileChangeMonitor>(url, [this] { eventArrived(); });
    // Read once the folder is watched: a change after this read brings an event.
    lastSignature_ = PDFFileSignature::read(url);
    if (seen && lastSignature_ != seen) {
        lastSignature_ = seen;
        eventArrived();
    }
}

void PDFFileChangeMonitor::stop() {
    if (monitor_) monitor_->stop();
    monitor_.reset();
    ++generation_; // a batch timer already running finds itself outdated
    watchedURL_.reset();
    lastSignature_.reset();
    onChanged_ = nullptr;
}

void PDFFileChangeMonitor::eventArrived() {
    const unsigned generation = ++generation_;
    std::weak_ptr<int> alive = alive_;
    platform::detach([this, alive, generation, delay = batchDelay_]() -> platform::Task<void> {
        co_await platform::sleepFor(delay);
        if (alive.expired() || generation != generation_) co_return;
        handleDirectoryChange();
    });
}

void PDFFileChangeMonitor::handleDirectoryChange() {
    if (!watchedURL_) return;
    auto current = PDFFileSignature::read(*watchedURL_);
    if (current == lastSignature_) return; // unchanged, or still missing
    lastSignature_ = current;
    if (onChanged_) {
        auto callback = onChanged_; // the callback may stop or restart the monitor
        callback();
    }
}

} // namespace penvarro::preview
