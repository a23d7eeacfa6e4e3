#pragma once

#include <string>
#include <variant>

#include "documents/FileError.h"
#include "documents/SaveError.h"
#include "documents/TextFileEncodingError.h"

namespace penvarro::documents {

// Why nothing (or not all) of a document save reached the disk, when the save failed rather
// than stopped: declined or needed conversion, a failed in-place write, or the atomic
// replacer's error.
class DocumentSaveError {
public:
    using Value = std::variant<TextFileEncodingError, SaveError, FileError>;

    DocumentSaveError() = default;
    DocumentSaveError(TextFileEncodingError e) : value_(std::move(e)) {}
    DocumentSaveError(SaveError e) : value_(std::move(e)) {}
    DocumentSaveError(FileError e) : value_(std::move(e)) {}

    const Value& value() const { return value_; }
    const TextFileEncodingError* encodingError() const { return std::get_if<TextFileEncodingError>(&value_); }
    const SaveError* saveError() const { return std::get_if<SaveError>(&value_); }
    const FileError* fileError() const { return std::get_if<FileError>(&value_); }

    // True when the user declined the conversion to UTF-8 (a cancellation, not a fault).
    bool isConversionCancelled() const {
        auto* e = encodingError();
        return e && e->kind() == TextFileEncodingError::Kind::conversionCancelled;
    }
    // True when the text needs a conversion the user was not asked about.
    bool needsEncodingConversion() const {
        auto* e = encodingError();
        return e && e->kind() == TextFileEncodingError::Kind::needsEncodingConversion;
    }

    // The user-visible description of the error.
    std::string description() const;

    // For crash reports: the error's type and case ("SaveError.saveFailedFileUnchanged"), its
    // domain ("posix" for file-system errors, "penvarro" otherwise) and code (the errno, or
    // the case's number). Never a path.
    std::string caseName() const;
    std::string domain() const;
    int code() const;

    friend bool operator==(const DocumentSaveError&, const DocumentSaveError&) = default;

private:
    Value value_;
};

} // namespace penvarro::documents
