#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::settings {

// The licence notices cut into pieces for appending one per main-loop turn. No GTK: the
// cutting runs on a worker.
class LicenceTextChunker {
public:
    // The most user-perceived characters (grapheme clusters) in one piece.
    static constexpr std::size_t maximumPieceCharacters = 24000;
    // A licence file larger than this is not shown (the notices are a few megabytes).
    static constexpr std::uint64_t maximumFileBytes = 32u << 20;
    // What the window shows when the notices cannot be read.
    static constexpr std::string_view unavailableText = "Open source license notices are unavailable.";

    // The text with every invalid UTF-8 sequence replaced by U+FFFD.
    static std::string makeValid(std::string_view bytes);

    // Cuts valid UTF-8 text into pieces of at most `maximumCharacters` grapheme clusters, in
    // order, each ending on a cluster boundary (a single cluster longer than a piece, which no
    // real text has, is cut at a code point). Empty text gives no pieces.
    static std::vector<std::string> split(std::string_view text,
                                          std::size_t maximumCharacters = maximumPieceCharacters);

    // The byte length of the first piece of `text` (all of it when it fits in one piece).
    static std::size_t firstPieceLength(std::string_view text, std::size_t maximumCharacters = maximumPieceCharacters);

    struct FirstPiece {
        // The repaired text, or none when the notices are unavailable (missing, unreadable, not
        // a regular file or too large).
        std::optional<std::string> text;
        // The byte length of its first piece; the rest is cut with split.
        std::size_t firstLength = 0;
        std::uint64_t bytes = 0;
    };

    // Reads the file and repairs its UTF-8, cutting only the first piece, so that it can be
    // shown before the rest is cut. Blocks: run it on a worker.
    static FirstPiece loadFirstPiece(const std::filesystem::path& file,
                                     std::size_t maximumCharacters = maximumPieceCharacters);
};

} // namespace penvarro::settings
