#pragma once

// Reading document files into text and turning text back into the bytes to save.
//
// Decoding never fails: bytes that no encoding accepts become lossy UTF-8 text, marked as
// such. In memory text is UTF-8 with LF line breaks; the file's encoding, byte-order mark and
// line ending are returned beside it and restored by encodeTextForSave, so a save never
// changes them unless the caller changes the encoding.
//
// Detection order: byte-order mark (UTF-8, UTF-32 BE, UTF-32 LE, UTF-16 BE, UTF-16 LE), the
// "user.com.apple.TextEncoding" extended attribute (read only, never written), UTF-16 without
// a mark (even or odd bytes mostly NUL), strict UTF-8, Windows-1252, ISO Latin 1, Mac OS
// Roman, lossy UTF-8.
//
// Every function is a function of its arguments and may run on any thread.

#include "documents/FileEncoding.h"
#include "documents/FileError.h"
#include "documents/LineEnding.h"
#include "documents/TextFileEncodingError.h"
#include "documents/TextFileFidelity.h"
#include "documents/TextFileReadResult.h"
#include "platform/FileChangeMonitor.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace penvarro::documents {

// Files larger than this are refused by readTextFile (EFBIG) instead of being read whole.
inline constexpr std::uint64_t kMaximumTextFileSize = 512ull * 1024 * 1024;

// The extended attribute other editors record a file's encoding in ("name;number").
inline constexpr const char* kTextEncodingAttributeName = "user.com.apple.TextEncoding";

// Windows-1252, ISO Latin 1, Mac OS Roman: tried in this order after strict UTF-8.
const std::vector<StringEncoding>& legacyFallbackEncodings();

// Decoded text with the encoding that decoded it.
struct DecodedText {
    std::string text;
    FileEncoding encoding;

    friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// Strict conversion of bytes in an encoding into UTF-8 text; none when any byte is invalid.
// The default is decodeStrictly; tests substitute one to reach the later detection steps.
using StrictDecoder = std::function<std::optional<std::string>(std::string_view bytes, StringEncoding encoding)>;

// Reads the file at `url` whole, decodes it with decodeTextData (the attribute taken from the
// file), detects its line ending and normalises the text to LF. `fallbackEncoding` is used only
// for an empty file without an encoding attribute. Fails only when the bytes cannot be read
// (missing file, no permission, a folder, a pipe, socket or device) or the file is larger than kMaximumTextFileSize.
platform::Result<TextFileReadResult, FileError> readTextFile(const platform::FileURL& url,
                                                             const std::optional<FileEncoding>& fallbackEncoding = {});

// A read text file and the state (identity, size, times) of the very version that was read,
// taken from the descriptor that read it.
struct TextFileAndState {
    TextFileReadResult read;
    platform::FileChangeMonitor::Signature signature;
    // Whether saving the text unchanged would write the bytes that were read.
    TextFileFidelity fidelity;
};

// readTextFile with the state of the version read (see readFileBytesAndState).
platform::Result<TextFileAndState, FileError> readTextFileAndState(
    const platform::FileURL& url, const std::optional<FileEncoding>& fallbackEncoding = {});

// Decodes file bytes; the first rule that applies decides: empty data (attribute encoding,
// else `fallbackEncoding`, else UTF-8), a byte-order mark, the attribute encoding, UTF-16
// without a mark (whose bytes decode strictly), strict UTF-8, the legacy encodings in order, lossy UTF-8 (logged with `fileName`). Never fails.
DecodedText decodeTextData(std::string bytes, std::string_view fileName,
                           const std::optional<StringEncoding>& attributeEncoding,
                           const std::optional<FileEncoding>& fallbackEncoding);

// The same with a substitute strict decoder for every strict step.
DecodedText decodeTextData(std::string bytes, std::string_view fileName,
                           const std::optional<StringEncoding>& attributeEncoding,
                           const std::optional<FileEncoding>& fallbackEncoding, const StrictDecoder& decoder);

// The text after the first byte-order mark (in detection order) whose following bytes decode
// strictly in the mark's encoding, with that mark recorded; none when no mark matches and decodes.
std::optional<DecodedText> detectByteOrderMark(std::string_view bytes);
std::optional<DecodedText> detectByteOrderMark(std::string_view bytes, const StrictDecoder& decoder);

// The encoding named by the file's "user.com.apple.TextEncoding" attribute: "name;number"
// gives the number (digits with an optional "+", at most 0xFFFFFFFF), a single "name" gives
// the IANA name. A missing, unreadable, non-ASCII, malformed or unknown value gives none.
std::optional<StringEncoding> encodingFromExtendedAttribute(const std::optional<std::string>& path);

// getxattr of `name` on `path` (symbolic links followed) into `buffer` of `size` bytes:
// the number of bytes read, or a negative value on failure.
ssize_t readExtendedAttribute(void* buffer, const char* path, const char* name, std::size_t size);

// The ending of the first line break in `text`: LF → lf, CR LF → crlf, CR followed by anything
// else or ending the text → cr; no break at all → lf.
LineEnding detectLineEnding(std::string_view text);

// Replaces every CR LF by LF, then every remaining CR by LF; text without CR is left alone.
void normalizeLineBreaks(std::string& text);

// The bytes to save: LF breaks turned into `lineEnding` (a CR already in the text stays),
// encoded strictly in `encoding.encoding`, preceded by the mark's bytes when it has one.
// Fails with needsEncodingConversion carrying `encoding` unchanged.
platform::Result<std::string, TextFileEncodingError> encodeTextForSave(std::string_view text,
                                                                       const FileEncoding& encoding,
                                                                       LineEnding lineEnding);

// As encodeTextForSave, without copying text that needs no conversion: nothing (an empty
// optional) when the text's own bytes are the file's (UTF-8 without a mark, LF breaks or none,
// valid UTF-8), else the converted bytes. A 50 MB save then writes straight from the text.
platform::Result<std::optional<std::string>, TextFileEncodingError> convertTextForSave(std::string_view text,
                                                                                       const FileEncoding& encoding,
                                                                                       LineEnding lineEnding);

} // namespace penvarro::documents
