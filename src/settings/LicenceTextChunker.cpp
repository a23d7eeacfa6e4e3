#include "settings/LicenceTextChunker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <pango/pango.h>

#include "platform/FileRead.h"

namespace penvarro::settings {

namespace {

// Code points looked at beyond a piece's end, so that the break rules see what follows the
// last cluster of the piece.
constexpr std::size_t kLookahead = 64;

// The byte offset after `count` code points of `text` from `offset` (or the end).
std::size_t advanceCodePoints(std::string_view text, std::size_t offset, std::size_t count) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin + offset;
    while (count > 0 && p < end) {
        p = g_utf8_next_char(p);
        --count;
    }
    return p > end ? text.size() : static_cast<std::size_t>(p - begin);
}

} // namespace

std::string LicenceTextChunker::makeValid(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::size_t LicenceTextChunker::firstPieceLength(std::string_view text, std::size_t maximumCharacters) {
    if (maximumCharacters == 0) maximumCharacters = 1;
    if (text.empty()) return 0;
    // A window of at most maximumCharacters code points and the lookahead: its clusters cannot
    // be more than the code points.
    const std::size_t windowEnd = advanceCodePoints(text, 0, maximumCharacters + kLookahead);
    if (windowEnd >= text.size() &&
        g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= static_cast<glong>(maximumCharacters))
        return text.size();
    const auto windowBytes = static_cast<int>(windowEnd);
    const auto codePoints = static_cast<std::size_t>(g_utf8_strlen(text.data(), windowBytes));
    std::vector<PangoLogAttr> attrs(codePoints + 1, PangoLogAttr{});
    pango_get_log_attrs(text.data(), windowBytes, -1, pango_language_from_string("en"), attrs.data(),
                        static_cast<int>(attrs.size()));
    // The last cluster boundary within maximumCharacters clusters, not inside the lookahead
    // unless the window reaches the end of the text.
    const bool windowIsRest = windowEnd >= text.size();
    const std::size_t lastUsable = windowIsRest ? codePoints : std::min(codePoints, codePoints - kLookahead);
    std::size_t clusters = 0;
    std::size_t cut = 0;
    for (std::size_t i = 1; i <= lastUsable; ++i) {
        if (!attrs[i].is_cursor_position) continue;
        if (++clusters > maximumCharacters) break;
        cut = i;
    }
    if (cut == 0) cut = std::min(maximumCharacters, codePoints); // one enormous cluster
    return advanceCodePoints(text, 0, cut);
}

std::vector<std::string> LicenceTextChunker::split(std::string_view text, std::size_t maximumCharacters) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = firstPieceLength(text.substr(start), maximumCharacters);
        pieces.emplace_back(text.substr(start, length));
        start += length;
    }
    return pieces;
}

namespace {

// The file's bytes when it is a regular file within the limit; none otherwise.
std::optional<std::string> readLicenceFile(const std::filesystem::path& file, std::uint64_t maximum) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maximum) {
        ::close(fd);
        return std::nullopt;
    }
    auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(info.st_size), maximum);
    ::close(fd);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

} // namespace

LicenceTextChunker::FirstPiece LicenceTextChunker::loadFirstPiece(const std::filesystem::path& file,
                                                                  std::size_t maximumCharacters) {
    FirstPiece loaded;
    auto bytes = readLicenceFile(file, maximumFileBytes);
    if (!bytes) return loaded;
    loaded.bytes = bytes->size();
    loaded.text = makeValid(*bytes);
    loaded.firstLength = firstPieceLength(*loaded.text, maximumCharacters);
    return loaded;
}

} // namespace penvarro::settings
