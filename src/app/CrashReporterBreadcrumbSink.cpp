#include "app/CrashReporterBreadcrumbSink.h"
