#pragma once

#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/CrashReporter.h"

namespace penvarro::app {

// Forwards the program's diagnostics breadcrumbs to the crash reporter's trail (info level,
// type "default"). Any thread.
class CrashReporterBreadcrumbSink : public model::DiagnosticsBreadcrumbSink {
public:
    explicit CrashReporterBreadcrumbSink(platform::CrashReporter& reporter) : reporter_(reporter) {}

    void addBreadcrumb(const std::string& category, const std::string& message,
                       const model::BreadcrumbData& data) override {
        reporter_.addBreadcrumb(category, message, data);
    }

private:
    platform::CrashReporter& reporter_;
};

} // namespace penvarro::app
