#pragma once

#include "documents/InPlaceDocumentFileWriting.h"

namespace penvarro::documents {

// The program's in-place writer. Inside a coordinated write: an existing file is opened for
// writing (failure: before mutation), truncated (before mutation), written, synced and closed
// (each: after mutation); a missing file is created with a plain write (after mutation when a
// file exists afterwards, else before). Writing in place keeps the file's identity: its
// permissions, extended attributes and links stay as they were.
class DefaultInPlaceDocumentFileWriter : public InPlaceDocumentFileWriting {
public:
    platform::Result<void, InPlaceWriteError> write(std::string_view bytes, const platform::FileURL& url,
                                                    const platform::FilePresenter* presenter) override;
};

} // namespace penvarro::documents
