/*
 * Keeps one sink for the process behind a mutex and forwards breadcrumbs to it.
 */
#include "model/DiagnosticsBreadcrumbs.h"

#include <mutex>

namespace penvarro::model {

namespace {

std::mutex sinkMutex;
std::shared_ptr<DiagnosticsBreadcrumbSink>& installedSink() {
    static std::shared_ptr<DiagnosticsBreadcrumbSink> sink;
    return sink;
}

} // namespace

void setDiagnosticsBreadcrumbSink(std::shared_ptr<DiagnosticsBreadcrumbSink> sink) {
    std::lock_guard lock(sinkMutex);
    installedSink() = std::move(sink);
}

std::shared_ptr<DiagnosticsBreadcrumbSink> diagnosticsBreadcrumbSink() {
    std::lock_guard lock(sinkMutex);
    return installedSink();
}

void addDiagnosticsBreadcrumb(const std::string& category, const std::string& message, const BreadcrumbData& data) {
    // The returned shared_ptr keeps the sink alive during the call. The mutex is already released,
    // so a sink may itself add a breadcrumb without deadlock.
    if (auto sink = diagnosticsBreadcrumbSink()) sink->addBreadcrumb(category, message, data);
}

} // namespace penvarro::model
