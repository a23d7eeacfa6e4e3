#include "platform/TelemetryCapture.h"

#include <memory>
#include <mutex>

namespace penvarro::platform {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TelemetrySink>& sinkStorage() {
    static std::shared_ptr<const TelemetrySink> sink;
    return sink;
}

} // namespace

void captureTelemetry(const std::string& event, const TelemetryProperties& properties) {
    std::shared_ptr<const TelemetrySink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkStorage();
    }
    // Called outside the lock so a sink may capture or reinstall without deadlock.
    if (sink && *sink) {
        (*sink)(event, properties);
    }
}

void setTelemetrySink(TelemetrySink sink) {
    std::shared_ptr<const TelemetrySink> next = sink ? std::make_shared<const TelemetrySink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    // The previous sink ends up in `next` and is released after the lock.
    sinkStorage().swap(next);
}

} // namespace penvarro::platform
