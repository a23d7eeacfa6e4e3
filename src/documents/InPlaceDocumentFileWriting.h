#pragma once

#include "documents/InPlaceWriteFailure.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <string_view>

namespace penvarro::documents {

// Overwrites a document file in place (keeping its identity), for folders where a new file
// cannot be created beside it.
class InPlaceDocumentFileWriting {
public:
    virtual ~InPlaceDocumentFileWriting() = default;

    // Writes `bytes` into the file at `url` (or creates it). `presenter` (may be null) is the
    // document; it coordinates the write and is not told about it. Fails with an
    // InPlaceWriteFailure saying whether the file may have been changed.
    virtual platform::Result<void, InPlaceWriteError> write(std::string_view bytes, const platform::FileURL& url,
                                                            const platform::FilePresenter* presenter) = 0;
};

} // namespace penvarro::documents
