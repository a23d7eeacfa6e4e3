/*
 * Checks how a long licence text is cut into pieces and how a licence file is loaded. Pieces are
 * limited in characters as a reader sees them, that is in grapheme clusters, so the tests count
 * clusters with Pango independently of the chunker. Joining the pieces must give back the same
 * bytes. Loading either repairs invalid UTF-8 or gives no text.
 */
#include "settings/LicenceTextChunker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <glib.h>
#include <pango/pango.h>

#include <numeric>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace licenceTextChunkerTests {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

// The grapheme clusters of `text`, counted with the whole text in view.
std::size_t clusterCount(const std::string& text) {
    const auto codePoints = static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    // Pango describes the positions between code points, which is one more than there are code
    // points.
    std::vector<PangoLogAttr> attrs(codePoints + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("en"), attrs.data(),
                        static_cast<int>(attrs.size()));
    std::size_t count = 0;
    // Starts at 1 because position 0 lies before the first cluster; each cursor position after it
    // ends one. For e with a combining acute, positions 0 and 2 allow a cursor and 1 does not, so
    // the count is 1. Empty text gives 0.
    for (std::size_t i = 1; i <= codePoints; ++i) count += attrs[i].is_cursor_position ? 1 : 0;
    return count;
}

std::string joined(const std::vector<std::string>& pieces) {
    return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// This and the flag are each two code points and eight bytes, but a single cluster.
constexpr const char* kThumbsUpMediumSkin = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // U+1F44D U+1F3FD
constexpr const char* kFlagFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";         // U+1F1EB U+1F1F7

TEST(LicenceTextChunkerTest, PiecesHoldAtMostTheLimitAndTheLastIsShorter) {
    const std::size_t limit = LicenceTextChunker::maximumPieceCharacters;
    EXPECT_TRUE(LicenceTextChunker::split("").empty());
    // A text of exactly the limit is one piece, with no empty piece after it.
    EXPECT_EQ(LicenceTextChunker::split(std::string(limit, 'a')).size(), 1u);
    const auto pieces = LicenceTextChunker::split(std::string(2 * limit + 5, 'a'));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), limit);
    EXPECT_EQ(pieces[1].size(), limit);
    EXPECT_EQ(pieces[2].size(), 5u);
}

TEST(LicenceTextChunkerTest, PiecesNeverSplitACluster) {
    const std::size_t limit = LicenceTextChunker::maximumPieceCharacters;
    // Clusters of two code points right where the 24,000th character ends, and around it.
    for (std::size_t before : {limit - 2, limit - 1, limit}) {
        SCOPED_TRACE(before);
        std::string text(before, 'a');
        text += kThumbsUpMediumSkin;
        text += kFlagFrance;
        text += "e\xCC\x81"; // e and a combining acute
        text += std::string(limit, 'b');
        const auto pieces = LicenceTextChunker::split(text);
        EXPECT_EQ(joined(pieces), text);
        std::size_t clusters = 0;
        for (const auto& piece : pieces) {
            // A piece that began or ended inside a code point would not be valid UTF-8 by itself.
            EXPECT_TRUE(g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr));
            EXPECT_LE(clusterCount(piece), limit);
            clusters += clusterCount(piece);
        }
        EXPECT_EQ(clusters, clusterCount(text)) << "a cluster cut in two would count twice";
    }
    // A text of nothing but emoji: more code points than characters.
    std::string emoji;
    // Even places get the thumb and odd ones the flag, so two flags never touch. That makes limit
    // + 10 clusters from twice as many code points, and the expected total is known without
    // counting the whole text.
    for (std::size_t i = 0; i < limit + 10; ++i) emoji += (i % 2 ? kFlagFrance : kThumbsUpMediumSkin);
    const auto pieces = LicenceTextChunker::split(emoji);
    EXPECT_EQ(joined(pieces), emoji);
    std::size_t clusters = 0;
    for (const auto& piece : pieces) clusters += clusterCount(piece);
    EXPECT_EQ(clusters, limit + 10);
}

TEST(LicenceTextChunkerTest, LoadsRepairedTextOrNothing) {
    test::TempDir dir;
    const auto invalid = LicenceTextChunker::loadFirstPiece(dir.write("bad.txt", "MIT \xFF\xFE License\xC3"));
    ASSERT_TRUE(invalid.text);
    // Each of the three invalid bytes becomes one three-byte replacement character, so the text
    // grows from 15 bytes to 21. `bytes` keeps the file's size, while `firstLength` measures the
    // repaired text.
    EXPECT_EQ(*invalid.text, "MIT \xEF\xBF\xBD\xEF\xBF\xBD License\xEF\xBF\xBD");
    EXPECT_EQ(invalid.firstLength, invalid.text->size());
    EXPECT_EQ(invalid.bytes, 15u);

    const auto empty = LicenceTextChunker::loadFirstPiece(dir.write("empty.txt", ""));
    // An empty file is a success with empty text, unlike the failures below, which have no text.
    ASSERT_TRUE(empty.text);
    EXPECT_TRUE(empty.text->empty());

    EXPECT_FALSE(LicenceTextChunker::loadFirstPiece(dir / "missing.txt").text);
    EXPECT_FALSE(LicenceTextChunker::loadFirstPiece(dir.path()).text);
    const auto fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // loader that waited would hang the test.
    EXPECT_FALSE(LicenceTextChunker::loadFirstPiece(fifo).text);
    const auto huge = dir.write("huge.txt", "");
    // Extends the file to one byte over the limit without the test having to write that much
    // content.
    std::filesystem::resize_file(huge, LicenceTextChunker::maximumFileBytes + 1);
    EXPECT_FALSE(LicenceTextChunker::loadFirstPiece(huge).text);
}

} // namespace

} // namespace licenceTextChunkerTests
