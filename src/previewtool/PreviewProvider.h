#pragma once

#include "model/FilePreviewAppearance.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::previewtool {

// Why a preview failed: a domain ("POSIX" for the file's read error, "Penvarro" for the page's
// own errors, kept with their conventional numbers), the number and a sentence.
struct PreviewError {
    std::string domain;
    int code = 0;
    std::string message;

    static constexpr int fileReadCorruptFile = 259;
    static constexpr int fileReadNoSuchFile = 260;
    static constexpr int fileReadInapplicableStringEncoding = 261;
    static constexpr int fileReadTooLarge = 263;

    static PreviewError program(int code);
    friend bool operator==(const PreviewError&, const PreviewError&) = default;
};

template <class T>
using PreviewResult = platform::Result<T, PreviewError>;

// The largest file a page is made for: a preview is read whole and written out twice as large,
// so a bigger file only makes a file manager or a terminal wait.
inline constexpr std::uint64_t kMaximumPreviewFileSize = 16ull * 1024 * 1024;

// `text` safe to write to a terminal: control characters (C0, DEL, C1), bytes that are not
// UTF-8 and the backslash are written as escapes ("\x1b", "\u009b", "\\").
std::string terminalSafeText(std::string_view text);

// The editor language for a file name: its extension lower-cased, looked up in the table of 47
// extensions; the empty text for others and for names without an extension.
std::string languageForFile(std::string_view fileName);

// A script string literal (quotes included) for `text`, safe inside a script element: no "<",
// ">" or "&", and U+2028/U+2029 escaped.
PreviewResult<std::string> javaScriptStringLiteral(std::string_view text);
// The appearance as a script object literal with the same escapes.
PreviewResult<std::string> encodePreviewAppearanceForScript(const model::FilePreviewAppearance& appearance);

// The stored appearance: the shared suite's record, else the standard store's; none when
// neither holds a complete record. Both stores are opened read-only.
std::optional<model::FilePreviewAppearance> loadFilePreviewAppearance();

// The page template: <resources>/previewtool/preview.html.
std::filesystem::path previewTemplatePath();

// The preview's title: the file's name without its extension.
std::string previewTitle(const platform::FileURL& file);

// The program: `penvarro-preview FILE` writes the page to `out`; `penvarro-preview --title FILE`
// writes the title (terminal-safe). Returns the exit status (0; 1 read error; 2 template missing
// or not UTF-8; 3 no "</body>"; 4 encoding; 5 file larger than kMaximumPreviewFileSize; 64
// usage) and writes errors to `err`.
int runPreviewProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace penvarro::previewtool
