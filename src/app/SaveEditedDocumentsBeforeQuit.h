#pragma once

#include <memory>
#include <vector>

#include "platform/Async.h"
#include "platform/DocumentFramework.h"

namespace penvarro::app {

// The first step of quitting: every text document whose text differs from what is on disk is
// saved, or the user is asked. True when the quit may go on; false cancels it. Documents are
// taken in list order and the first one that cannot be saved ends the pass; the user is told
// which file and why. Main thread.
platform::Task<bool> saveEditedDocumentsBeforeQuit(std::vector<std::shared_ptr<platform::Document>> documents);

} // namespace penvarro::app
