#pragma once

#include "documents/FileEncoding.h"
#include "documents/LineEnding.h"

#include <string>

namespace penvarro::documents {

// What reading a text file gave: the text and how the file was written.
struct TextFileReadResult {
    // The decoded text (UTF-8), line breaks normalised to LF.
    std::string content;
    // The encoding that decoded it.
    FileEncoding encoding;
    // The line ending found in the decoded text before normalisation.
    LineEnding lineEnding = LineEnding::lf;

    friend bool operator==(const TextFileReadResult&, const TextFileReadResult&) = default;
};

} // namespace penvarro::documents
