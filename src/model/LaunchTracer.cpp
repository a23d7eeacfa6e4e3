/*
 * Times launch phases against one clock reading taken at construction. A span stays in a map of
 * open spans from its start to its end, then becomes a sample; a mark becomes a sample at once,
 * with a duration of zero. Both report through a single sending step, and the summary is computed
 * from the collected samples, so it covers just what has ended by then.
 */
#include "model/LaunchTracer.h"

#include <time.h>

#include <algorithm>

#include "platform/MainThread.h"

namespace penvarro::model {

LaunchTracer::LaunchTracer(Clock clock, BreadcrumbHandler handler)
    : clock_(std::move(clock)), handler_(std::move(handler)) {
    // Reads the member, since the parameter has been moved from by now.
    processStart_ = clock_();
}

LaunchTracer& LaunchTracer::shared() {
    // Never released: spans may still end while the process shuts down.
    static LaunchTracer* tracer = new LaunchTracer();
    return *tracer;
}

LaunchTracer::Clock LaunchTracer::monotonicNanoseconds() {
    return [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
    };
}

// 3,500,000 ns apart gives 3.5. With the arguments swapped the unsigned difference would wrap to a
// huge value.
double LaunchTracer::milliseconds(std::uint64_t from, std::uint64_t to) {
    // Unsigned difference, later minus earlier, as the clock is monotonic.
    return static_cast<double>(to - from) / 1'000'000.0;
}

void LaunchTracer::send(const std::string& message, const BreadcrumbData& data) {
    if (handler_)
        handler_(breadcrumbCategory, message, data);
    else
        addDiagnosticsBreadcrumb(breadcrumbCategory, message, data);
}

void LaunchTracer::spanStart(const std::string& name) {
    platform::assertMainThread("LaunchTracer::spanStart");
    auto now = clock_();
    // Starting a name that is already open restarts it: the earlier start time is overwritten.
    openSpans_[name] = now;
    send("span_start", {{"phase", name}, {"offsetMS", static_cast<std::int64_t>(milliseconds(processStart_, now))}});
}

void LaunchTracer::spanEnd(const std::string& name) {
    platform::assertMainThread("LaunchTracer::spanEnd");
    auto open = openSpans_.find(name);
    // An end without a start, or a second end, is ignored and leaves no sample.
    if (open == openSpans_.end()) return;
    // Copied out first, because the erase invalidates the iterator.
    auto start = open->second;
    openSpans_.erase(open);
    auto now = clock_();
    double duration = milliseconds(start, now);
    double offset = milliseconds(processStart_, start);
    samples_.push_back({name, duration, offset});
    // Shorter spans still count in samples_ and the summary. The test uses the unrounded duration,
    // so 49.9 sends nothing.
    if (duration >= 50.0) {
        send("span_end", {{"phase", name},
                          {"durationMS", static_cast<std::int64_t>(duration)},
                          {"offsetMS", static_cast<std::int64_t>(offset)}});
    }
}

void LaunchTracer::mark(const std::string& name) {
    platform::assertMainThread("LaunchTracer::mark");
    double offset = milliseconds(processStart_, clock_());
    samples_.push_back({name, 0.0, offset});
    send("mark", {{"phase", name}, {"offsetMS", static_cast<std::int64_t>(offset)}});
}

void LaunchTracer::markOnce(const std::string& name) {
    if (!markedOnce_.insert(name).second) return;
    mark(name);
}

void LaunchTracer::emitSummary() {
    platform::assertMainThread("LaunchTracer::emitSummary");
    double total = milliseconds(processStart_, clock_());
    std::vector<Sample> spans;
    std::int64_t markCount = 0;
    for (const auto& sample : samples_) {
        // A span whose two clock readings were equal has duration 0 and is counted as a mark.
        if (sample.durationMs > 0)
            spans.push_back(sample);
        else if (sample.durationMs == 0)
            ++markCount;
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Sample& a, const Sample& b) { return a.durationMs > b.durationMs; });
    std::string slowest;
    for (std::size_t i = 0; i < spans.size() && i < 5; ++i) {
        if (i > 0) slowest += ",";
        // Fractions are cut off: spans of 120.7 and 30.2 give "a=120ms,b=30ms".
        slowest += spans[i].name + "=" + std::to_string(static_cast<std::int64_t>(spans[i].durationMs)) + "ms";
    }
    send("summary", {{"totalMS", static_cast<std::int64_t>(total)},
                     {"spanCount", static_cast<std::int64_t>(spans.size())},
                     {"markCount", markCount},
                     {"slowestSpans", slowest}});
}

} // namespace penvarro::model
