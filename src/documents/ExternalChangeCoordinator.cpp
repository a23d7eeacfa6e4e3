#include "documents/ExternalChangeCoordinator.h"

#include <glib.h>

#include "documents/TextFileReader.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

namespace {

const platform::Logger& externalChangeCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "ExternalChangeCoordinator"};
    return log;
}

} // namespace

ExternalChangeCoordinator::ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration,
                                                     std::chrono::milliseconds debounceDuration,
                                                     TelemetryCallback captureTelemetry)
    : timeoutDuration_(timeoutDuration), debounceDuration_(debounceDuration),
      captureTelemetry_(std::move(captureTelemetry)) {}

ExternalChangeCoordinator::~ExternalChangeCoordinator() {
    if (timeoutSource_ != 0) g_source_remove(timeoutSource_);
    if (debounceSource_ != 0) g_source_remove(debounceSource_);
}

void ExternalChangeCoordinator::beginReconciliation() {
    isReconcilingExternalChange_.store(true);
    const auto generation = ++generation_;
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    // The timeout is a main-loop timeout, started on the main thread (a notice may come from a
    // writer's thread): its step and its report run there too.
    platform::runOnMain([weakSelf, generation] {
        if (auto self = weakSelf.lock()) self->restartTimeout(generation);
    });
}

void ExternalChangeCoordinator::restartTimeout(std::uint64_t generation) {
    // A later begin or end has come since: it decides.
    if (generation_.load() != generation) return;
    if (timeoutSource_ != 0) g_source_remove(timeoutSource_);
    struct Pending {
        std::weak_ptr<ExternalChangeCoordinator> coordinator;
        std::uint64_t generation;
    };
    // GLib timeouts run on the monotonic clock: a change of the wall clock does not move it.
    timeoutSource_ = platform::addTimeout(
        "ExternalChangeCoordinator timeout", static_cast<guint>(timeoutDuration_.count()),
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (auto self = pending->coordinator.lock()) {
                self->timeoutSource_ = 0;
                // Only the timeout of the current reconciliation may end it.
                if (self->generation_.load() == pending->generation &&
                    self->isReconcilingExternalChange_.exchange(false) && self->captureTelemetry_) {
                    self->captureTelemetry_("document.external_change_reconciliation_timeout", {});
                }
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{weak_from_this(), generation}, [](gpointer data) { delete static_cast<Pending*>(data); },
        G_PRIORITY_DEFAULT);
}

void ExternalChangeCoordinator::endReconciliation() {
    isReconcilingExternalChange_.store(false);
    ++generation_;
    if (platform::isMainThread() && timeoutSource_ != 0) {
        g_source_remove(timeoutSource_);
        timeoutSource_ = 0;
    }
}

bool ExternalChangeCoordinator::isReconcilingExternalChange() const {
    return isReconcilingExternalChange_.load();
}

void ExternalChangeCoordinator::debounce(std::function<void()> action) {
    platform::assertMainThread("ExternalChangeCoordinator::debounce");
    cancelPendingDebounce();
    debounceAction_ = std::make_shared<std::function<void()>>(std::move(action));
    // GLib timeouts run on the monotonic clock.
    debounceSource_ = platform::addTimeout(
        "ExternalChangeCoordinator debounce", static_cast<guint>(debounceDuration_.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ExternalChangeCoordinator*>(data);
            auto action = std::move(self->debounceAction_);
            self->debounceSource_ = 0;
            // `self` may be gone once the action ran.
            if (action && *action) (*action)();
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT);
}

void ExternalChangeCoordinator::cancelPendingDebounce() {
    platform::assertMainThread("ExternalChangeCoordinator::cancelPendingDebounce");
    if (debounceSource_ != 0) {
        g_source_remove(debounceSource_);
        debounceSource_ = 0;
    }
    debounceAction_.reset();
}

std::optional<TextFileReadResult> ExternalChangeCoordinator::readCoordinated(
    const platform::FileURL& url, const platform::FilePresenter* presenter,
    const std::optional<FileEncoding>& fallbackEncoding) {
    std::optional<TextFileReadResult> result;
    platform::FileCoordinator coordinator(presenter);
    auto done = coordinator.coordinateReading(url, platform::FileCoordinationReadingOptions::withoutChanges,
                                              [&](const platform::FileURL& target) {
                                                  auto read = readTextFile(target, fallbackEncoding);
                                                  if (read) result = std::move(*read);
                                              });
    if (!done) {
        externalChangeCoordinatorLog().error("Failed to coordinate reading for autosave safety: {}",
                                             platform::priv(done.error().description()));
        return std::nullopt;
    }
    return result;
}

} // namespace penvarro::documents
