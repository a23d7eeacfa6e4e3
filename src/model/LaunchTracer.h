#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/DiagnosticsBreadcrumbs.h"

namespace penvarro::model {

// Measures how launch unfolds: named spans and marks, each sent at once as a breadcrumb of
// category "diagnostics.launch" so a crash report shows how far launch got. Main thread only.
class LaunchTracer {
public:
    struct Sample {
        std::string name;
        double durationMs = 0;    // 0 for a mark
        double startOffsetMs = 0; // from processStart to the span's start or the mark
    };

    // A monotonic clock reading in nanoseconds.
    using Clock = std::function<std::uint64_t()>;
    using BreadcrumbHandler = std::function<void(const std::string& category, const std::string& message,
                                                 const BreadcrumbData& data)>;

    static constexpr const char* breadcrumbCategory = "diagnostics.launch";

    // Reads `clock` once for processStart. Without a handler, breadcrumbs go to
    // addDiagnosticsBreadcrumb.
    explicit LaunchTracer(Clock clock = monotonicNanoseconds(), BreadcrumbHandler handler = {});

    // The one tracer of the process, made on first use.
    static LaunchTracer& shared();
    // CLOCK_MONOTONIC in nanoseconds.
    static Clock monotonicNanoseconds();

    void spanStart(const std::string& name);
    void spanEnd(const std::string& name);
    void mark(const std::string& name);
    void markOnce(const std::string& name);
    void emitSummary();

    const std::vector<Sample>& samples() const { return samples_; }

private:
    void send(const std::string& message, const BreadcrumbData& data);
    static double milliseconds(std::uint64_t from, std::uint64_t to);

    Clock clock_;
    BreadcrumbHandler handler_;
    std::uint64_t processStart_ = 0;
    std::vector<Sample> samples_;
    std::map<std::string, std::uint64_t> openSpans_;
    std::set<std::string> markedOnce_;
};

} // namespace penvarro::model
