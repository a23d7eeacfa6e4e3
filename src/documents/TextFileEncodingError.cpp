/*
 * Builds save errors and words them for the user. Each factory starts from a default error and
 * sets its kind; only needsEncodingConversion stores an encoding, whose display name description()
 * puts in the message, so the other kind leaves that field at its default.
 */
#include "documents/TextFileEncodingError.h"

namespace penvarro::documents {

TextFileEncodingError TextFileEncodingError::needsEncodingConversion(FileEncoding encoding) {
    TextFileEncodingError error;
    error.kind_ = Kind::needsEncodingConversion;
    error.encoding_ = std::move(encoding);
    return error;
}

TextFileEncodingError TextFileEncodingError::conversionCancelled() {
    TextFileEncodingError error;
    error.kind_ = Kind::conversionCancelled;
    return error;
}

std::string TextFileEncodingError::description() const {
    switch (kind_) {
    case Kind::needsEncodingConversion:
        return "The document contains characters that cannot be saved as " + encoding_.displayName() + ".";
    case Kind::conversionCancelled: return "Encoding conversion was cancelled.";
    }
    return {};
}

} // namespace penvarro::documents
