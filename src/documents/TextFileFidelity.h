#pragma once

// Whether saving a file's text unchanged would write back the very bytes that were read. Only
// such files are edited: a file that is not text, or whose bytes do not survive decoding and
// encoding, would be changed by its first save (a binary file's LF bytes turned into CR, bytes
// no encoding knows turned into U+FFFD), so it opens read-only instead.

#include <string>
#include <string_view>

#include "documents/FileEncoding.h"
#include "documents/LineEnding.h"

namespace penvarro::documents {

struct TextFileFidelity {
    enum class Kind {
        // A save of the unchanged text writes the bytes that were read.
        exact,
        // The same, except that the file has more than one kind of line break: a save writes
        // them all as the first kind (`lineEnding`).
        mixedLineEndings,
        // The file holds NUL characters: it is not text.
        notText,
        // Decoding and encoding again does not give the same bytes (lossy decoding, or an
        // encoding that does not map every byte back).
        notRoundTrip,
    };
    Kind kind = Kind::exact;

    // True for the kinds a save would damage.
    bool isReadOnly() const { return kind == Kind::notText || kind == Kind::notRoundTrip; }

    friend bool operator==(const TextFileFidelity&, const TextFileFidelity&) = default;
};

// How `bytes` fare when they are decoded as `decodedText` (the text before its line breaks were
// normalised) in `encoding` and written back. Reads the whole text; any thread.
TextFileFidelity assessTextFileFidelity(std::string_view bytes, std::string_view decodedText,
                                        const FileEncoding& encoding);

// True when `bytes` are binary data rather than text, though they hold no NUL byte: the system's
// type detection is sure they are a type that is not text (an image, an archive), or the text
// they decode to (`decodedText`) is more than one part in a hundred control characters that
// text does not hold.
bool looksLikeBinaryData(std::string_view bytes, std::string_view decodedText);

// True when `decodedText` (line breaks not yet normalised) has more than one kind of line break.
bool hasMixedLineEndings(std::string_view decodedText);

// The name of a line ending for the user: "LF (Unix)", "CRLF (Windows)", "CR (classic Mac)".
std::string lineEndingDisplayName(LineEnding ending);

} // namespace penvarro::documents
