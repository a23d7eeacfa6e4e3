/*
 * Reports the one error held in the variant as text, case name, domain and code, with the last two
 * looking through a SaveError to the file error it wraps.
 */
#include "documents/DocumentSaveError.h"

namespace penvarro::documents {

namespace {

// Null means an encoding error; `domain` and `code` both test this, so "posix" always comes with a
// file error's code.
const FileError* innermostFileError(const DocumentSaveError& error) {
    if (auto* f = error.fileError()) return f;
    if (auto* s = error.saveError()) return &s->underlying();
    return nullptr;
}

} // namespace

std::string DocumentSaveError::description() const {
    return std::visit([](const auto& e) { return e.description(); }, value_);
}

std::string DocumentSaveError::caseName() const {
    if (auto* e = encodingError()) {
        return e->kind() == TextFileEncodingError::Kind::conversionCancelled
                   ? "TextFileEncodingError.conversionCancelled"
                   : "TextFileEncodingError.needsEncodingConversion";
    }
    if (auto* s = saveError()) {
        switch (s->kind()) {
        case SaveError::Kind::saveFailedButRestoredOriginal: return "SaveError.saveFailedButRestoredOriginal";
        case SaveError::Kind::saveFailedAndFileMayBeCorrupted: return "SaveError.saveFailedAndFileMayBeCorrupted";
        case SaveError::Kind::saveFailedFileUnchanged: return "SaveError.saveFailedFileUnchanged";
        }
    }
    // The switch must return for each SaveError kind, since one that fell through would arrive
    // here with `fileError()` null. An operation "write" gives "FileError.write".
    return "FileError." + fileError()->operation();
}

std::string DocumentSaveError::domain() const {
    return innermostFileError(*this) ? "posix" : "penvarro";
}

int DocumentSaveError::code() const {
    if (auto* f = innermostFileError(*this)) return f->code();
    if (auto* e = encodingError()) return static_cast<int>(e->kind());
    return 0;
}

} // namespace penvarro::documents
