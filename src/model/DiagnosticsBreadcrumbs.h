#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace penvarro::model {

// The value of one breadcrumb data entry (the crash reporter's own variant).
using BreadcrumbValue = std::variant<std::string, std::int64_t, bool, double>;
using BreadcrumbData = std::map<std::string, BreadcrumbValue>;

// Where diagnostics breadcrumbs go: the crash reporter's trail (info level, type "default").
// The application installs the real one at start-up; until then breadcrumbs are dropped.
class DiagnosticsBreadcrumbSink {
public:
    virtual ~DiagnosticsBreadcrumbSink() = default;
    virtual void addBreadcrumb(const std::string& category, const std::string& message, const BreadcrumbData& data) = 0;
};

// Installs the process-wide sink (main thread); nullptr removes it.
void setDiagnosticsBreadcrumbSink(std::shared_ptr<DiagnosticsBreadcrumbSink> sink);
std::shared_ptr<DiagnosticsBreadcrumbSink> diagnosticsBreadcrumbSink();

// Adds one breadcrumb through the installed sink; nothing happens without one and nothing fails.
void addDiagnosticsBreadcrumb(const std::string& category, const std::string& message, const BreadcrumbData& data);

} // namespace penvarro::model
