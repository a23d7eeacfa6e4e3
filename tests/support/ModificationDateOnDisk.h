#pragma once

#include <sys/stat.h>

#include "platform/DocumentFramework.h"

namespace penvarro::test {

// A file's modification date as the disk holds it, to the nanosecond: what a document that read
// or wrote the file last must remember. Zero when the file cannot be examined.
inline platform::FileModificationDate modificationDateOnDisk(const platform::FileURL& url) {
    struct stat st {};
    if (url.isEmpty() || ::stat(url.path().c_str(), &st) != 0) return {};
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace penvarro::test
