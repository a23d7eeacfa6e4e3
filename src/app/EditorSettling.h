#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/Async.h"

namespace penvarro::editor {
class WebModuleBridge;
} // namespace penvarro::editor

namespace penvarro::app {

// Typing reaches a document as change reports its editor page sends on its own. Asks each page
// in turn to send what it still holds and waits until it answered, or `patience` passed for a
// page that does not answer (one whose web process WebKit reports as not answering is not
// waited for at all). Main thread.
platform::Task<void> settleEditorPages(std::vector<std::shared_ptr<editor::WebModuleBridge>> bridges,
                                       std::chrono::milliseconds patience = std::chrono::seconds(3));

} // namespace penvarro::app
