#pragma once

// The loggers the document's and the controller's source files share.

#include "platform/Log.h"

namespace penvarro::documents {

inline const platform::Logger& penvarroDocumentLog() {
    static const platform::Logger log{"com.penvarro.app", "PenvarroDocument"};
    return log;
}

inline const platform::Logger& documentControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "DocumentController"};
    return log;
}

inline const platform::Logger& terminationLog() {
    static const platform::Logger log{"com.penvarro.app", "Termination"};
    return log;
}

} // namespace penvarro::documents
