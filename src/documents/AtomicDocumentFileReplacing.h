#pragma once

#include "documents/FileError.h"
#include "platform/FileChangeMonitor.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <optional>
#include <string_view>

namespace penvarro::documents {

// Replaces (or creates) a document file as a whole, so that readers see either the old or the
// new bytes, never a mix.
class AtomicDocumentFileReplacing {
public:
    virtual ~AtomicDocumentFileReplacing() = default;

    // Puts `bytes` at `url`. `presenter` (may be null) is the document; it coordinates the write
    // and is not told about it. Fails with the file system's error; the target is then untouched.
    virtual platform::Result<void, FileError> replace(std::string_view bytes, const platform::FileURL& url,
                                                      const platform::FilePresenter* presenter) = 0;

    // replace(), also answering the state of the file it put in place. The program's replacer
    // takes it from the written file itself, not through its name, which another program may
    // take over right after the replace; this default looks the name up.
    virtual platform::Result<std::optional<platform::FileChangeMonitor::Signature>, FileError> replaceNotingState(
        std::string_view bytes, const platform::FileURL& url, const platform::FilePresenter* presenter) {
        auto replaced = replace(bytes, url, presenter);
        if (!replaced) return platform::failure(replaced.error());
        return platform::FileChangeMonitor::signatureOf(url);
    }
};

} // namespace penvarro::documents
