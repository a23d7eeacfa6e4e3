#pragma once

#include "documents/FileEncoding.h"

#include <string>

namespace penvarro::documents {

// Why a document's text could not be encoded for saving.
class TextFileEncodingError {
public:
    enum class Kind {
        // The text holds characters the file's encoding cannot represent.
        needsEncodingConversion,
        // The user declined to convert the file to UTF-8.
        conversionCancelled,
    };

    TextFileEncodingError() = default;

    // The text cannot be saved in `encoding` (carried unchanged, mark and lossy flag included).
    static TextFileEncodingError needsEncodingConversion(FileEncoding encoding);
    static TextFileEncodingError conversionCancelled();

    Kind kind() const { return kind_; }
    // The encoding that failed; meaningful for needsEncodingConversion.
    const FileEncoding& encoding() const { return encoding_; }

    // "The document contains characters that cannot be saved as <displayName>." or
    // "Encoding conversion was cancelled."
    std::string description() const;

    friend bool operator==(const TextFileEncodingError& a, const TextFileEncodingError& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::needsEncodingConversion || a.encoding_ == b.encoding_);
    }

private:
    Kind kind_ = Kind::needsEncodingConversion;
    FileEncoding encoding_;
};

} // namespace penvarro::documents
