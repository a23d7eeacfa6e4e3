/*
 * Stores editable text as a list of chunks, each holding either UTF-16 units or a still undecoded
 * slice of a shared UTF-8 string. Edits and offset reads go through locate, which turns a
 * code-unit offset into a chunk and a place in it; an edit then asks Chunk::edit for units it may
 * change. chunks_, length_ and index_ describe the same text and must change together: resizing
 * one chunk adjusts the index, adding or dropping chunks rebuilds it. Output and comparison walk
 * the chunks in order and use undecoded bytes as they are.
 */
#include "platform/Utf16Text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/UTF8.h"

namespace penvarro::platform {

namespace {

// Chunks are filled to the target size when built and split once they grow past the maximum; a
// chunk that shrinks below the minimum is merged into its neighbour when the two fit.
constexpr std::size_t kTargetChunk = 8192;
// Twice the target, so a freshly built full chunk of 8192 units can take another 8192 typed units
// before it has to split.
constexpr std::size_t kMaxChunk = 16384;
constexpr std::size_t kMinChunk = 1024;
constexpr char32_t kReplacement = kReplacementCharacter;

// Streams UTF-16 code units into UTF-8; a high surrogate waits for its partner, which may sit in
// the next chunk.
class Utf8Encoder {
public:
    explicit Utf8Encoder(std::string& out) : out_(out) {}
    // Two high surrogates in a row cost the first one its chance: D83D D83D DE00 gives U+FFFD and
    // then U+1F600. What is appended is complete, so the caller may empty the output string
    // between calls; only the pending unit carries over.
    void feed(std::u16string_view units) {
        for (char16_t c : units) {
            if (pendingHigh_) {
                if (isLowSurrogate(c)) {
                    appendUTF8(out_, combineSurrogates(pendingHigh_, c));
                    pendingHigh_ = 0;
                    continue;
                }
                appendUTF8(out_, kReplacement);
                pendingHigh_ = 0;
            }
            if (isHighSurrogate(c)) {
                pendingHigh_ = c;
            } else if (isLowSurrogate(c)) {
                appendUTF8(out_, kReplacement);
            } else {
                appendUTF8(out_, c);
            }
        }
    }
    // Must be called after the last units, or a high surrogate at the very end would be lost
    // without its U+FFFD.
    void finish() {
        if (pendingHigh_) appendUTF8(out_, kReplacement);
        pendingHigh_ = 0;
    }

private:
    std::string& out_;
    // Zero means nothing is waiting, which is unambiguous because zero is not a high surrogate.
    char16_t pendingHigh_ = 0;
};

// Eight bytes at `p` are all ASCII.
inline bool asciiWord(const unsigned char* p) {
    std::uint64_t word;
    // memcpy, since `p` may have any alignment. The mask tests the top bit of each byte, so byte
    // order does not matter.
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// The UTF-16 length of `bytes`: a malformed sequence counts as one replacement character, or,
// when `strict`, makes the answer -1.
template <bool strict>
std::int64_t countUtf16Units(std::string_view bytes) {
    // The count must agree with what utf8ToUtf16 produces: an undecoded chunk enters the index
    // with the size counted here, and edit() later swaps in the decoded units without touching the
    // index.
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    std::int64_t units = 0;
    while (p < end) {
        if (end - p >= 8 && asciiWord(p)) {
            p += 8;
            units += 8;
            continue;
        }
        const UTF8Step step = decodeUTF8At(p, end);
        if constexpr (strict) {
            if (!step.valid) return -1;
        }
        // Scalars beyond the BMP take a surrogate pair. A two-byte, a three-byte and a four-byte
        // character together are 9 bytes but 1 + 1 + 2 = 4 units.
        units += step.scalar >= 0x10000 ? 2 : 1;
        p += step.length;
    }
    return units;
}

// The UTF-16 length of `bytes`, or -1 when they are not well-formed UTF-8.
std::int64_t wellFormedUtf16Length(std::string_view bytes) {
    return countUtf16Units<true>(bytes);
}

} // namespace

// The result points into the chunk or into `scratch`, so it lasts only until the chunk changes or
// `scratch` is used again. An undecoded chunk is decoded in full on each call and stays undecoded.
std::u16string_view Utf16Text::Chunk::view(std::u16string& scratch) const {
    if (units_) return *units_;
    scratch = utf8ToUtf16(bytes_);
    return scratch;
}

std::u16string& Utf16Text::Chunk::edit() {
    if (!units_) {
        units_ = std::make_shared<std::u16string>(utf8ToUtf16(bytes_));
        // Dropping the reference lets the shared string be freed once no chunk of any copy uses
        // it. size_ is left stale, as size() reads units_ from here on.
        source_.reset();
        bytes_ = {};
    } else if (units_.use_count() > 1) {
        // Another copy of the text still holds these units; changing them in place would change
        // that copy too.
        units_ = std::make_shared<std::u16string>(*units_);
    }
    return *units_;
}

Utf16Text::Utf16Text(std::u16string_view text) {
    assign(text);
}

Utf16Text Utf16Text::fromUtf8(std::string_view utf8) {
    Utf16Text text;
    text.assignUtf8(utf8);
    return text;
}

std::u16string Utf16Text::utf8ToUtf16(std::string_view utf8) {
    // Never more units than bytes.
    std::u16string out(utf8.size(), u'\0');
    char16_t* o = out.data();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end) {
        if (end - p >= 8 && asciiWord(p)) {
            for (int i = 0; i < 8; ++i) o[i] = p[i];
            o += 8;
            p += 8;
            continue;
        }
        const UTF8Step step = decodeUTF8At(p, end);
        const char32_t cp = step.scalar;
        if (cp >= 0x10000) {
            *o++ = highSurrogateOf(cp);
            *o++ = lowSurrogateOf(cp);
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        p += step.length;
    }
    // The buffer was sized for one unit per byte, which only ASCII fills; cut it to what was
    // written.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::int64_t Utf16Text::utf16Length(std::string_view utf8) {
    return countUtf16Units<false>(utf8);
}

void Utf16Text::assign(std::u16string_view text) {
    chunks_.clear();
    appendChunksFrom(chunks_, text);
    length_ = static_cast<std::int64_t>(text.size());
    rebuildIndex();
}

void Utf16Text::assignUtf8(std::string_view utf8) {
    assign(utf8ToUtf16(utf8));
}

void Utf16Text::assignShared(std::shared_ptr<const std::string> utf8) {
    if (!utf8 || utf8->empty()) return clear();
    const std::string_view bytes(*utf8);
    std::vector<Chunk> chunks;
    chunks.reserve(bytes.size() / kTargetChunk + 1);
    std::int64_t length = 0;
    std::size_t start = 0;
    // The new chunks are built aside, so the old content stays until every piece has proved
    // well-formed. If a three-byte character starts at byte 8191, the first cut moves back from
    // 8192 to 8191 and the character opens the next piece whole.
    while (start < bytes.size()) {
        std::size_t end = std::min(bytes.size(), start + kTargetChunk);
        // Pieces begin at a character: a well-formed text has one within three bytes back.
        while (end < bytes.size() && end > start && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        const std::string_view piece = end > start ? bytes.substr(start, end - start) : std::string_view();
        // The cut backs up all the way to `start` only when it meets nothing but continuation
        // bytes, which is malformed text; the empty piece then counts as a failure instead of
        // looping forever.
        const std::int64_t units = piece.empty() ? -1 : wellFormedUtf16Length(piece);
        if (units < 0) return assignUtf8(bytes);
        chunks.emplace_back(utf8, piece, static_cast<std::size_t>(units));
        length += units;
        start = end;
    }
    chunks_ = std::move(chunks);
    length_ = length;
    rebuildIndex();
}

void Utf16Text::clear() {
    chunks_.clear();
    index_.clear();
    length_ = 0;
}

// Cuts purely by unit count, so a surrogate pair may end up split between two decoded chunks.
// Utf8Encoder and shareBytesOf allow for that.
void Utf16Text::appendChunksFrom(std::vector<Chunk>& out, std::u16string_view text) const {
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), kTargetChunk);
        out.emplace_back(std::u16string(text.substr(0, take)));
        text.remove_prefix(take);
    }
}

// Builds the tree in one linear pass: each entry is complete when reached and is then added to its
// parent, found by adding the lowest set bit of `i`. Chunk sizes 10, 20, 30, 40 give the entries
// 0, 10, 30, 30, 100.
void Utf16Text::rebuildIndex() {
    const std::size_t k = chunks_.size();
    index_.assign(k + 1, 0);
    for (std::size_t i = 1; i <= k; ++i) {
        index_[i] += static_cast<std::int64_t>(chunks_[i - 1].size());
        std::size_t parent = i + (i & (~i + 1));
        if (parent <= k) index_[parent] += index_[i];
    }
}

// `chunk` counts from 0 and the tree from 1. With four chunks, a change to chunk 0 updates entries
// 1, 2 and 4. Valid only while the number of chunks is unchanged.
void Utf16Text::addToIndex(std::size_t chunk, std::int64_t delta) {
    for (std::size_t i = chunk + 1; i < index_.size(); i += (i & (~i + 1))) index_[i] += delta;
}

Utf16Text::Position Utf16Text::locate(std::int64_t offset) const {
    assert(!chunks_.empty());
    // The end of the text belongs to the last chunk, just past its last unit, so that appending
    // extends that chunk. Offsets below the length always find a chunk in the search that follows.
    if (offset >= length_) return {chunks_.size() - 1, chunks_.back().size()};
    // Binary lifting over the Fenwick tree: the number of whole chunks that end at or before
    // `offset` is the index of the chunk that holds it.
    std::size_t k = chunks_.size();
    // With sizes 10, 20, 30, 40 and offset 35: entry 4 (100) is too large, entry 2 (30) fits and
    // leaves 5, entry 3 (30) is too large, so the answer is chunk 2, offset 5. Offset 30 gives
    // chunk 2, offset 0: a boundary belongs to the chunk after it.
    std::size_t step = 1;
    while (step * 2 <= k) step *= 2;
    std::size_t idx = 0;
    std::int64_t remaining = offset;
    for (; step > 0; step /= 2) {
        if (idx + step <= k && index_[idx + step] <= remaining) {
            idx += step;
            remaining -= index_[idx];
        }
    }
    return {idx, static_cast<std::size_t>(remaining)};
}

void Utf16Text::replace(std::int64_t from, std::int64_t to, std::u16string_view text) {
    assert(isValidRange(from, to));
    // The empty range is skipped because erase needs at least one chunk to locate in, and an empty
    // text has none. Erasing first leaves `from` valid for the insertion.
    if (from < to) erase(from, to);
    if (!text.empty()) insert(from, text);
}

void Utf16Text::replaceUtf8(std::int64_t from, std::int64_t to, std::string_view text) {
    replace(from, to, utf8ToUtf16(text));
}

void Utf16Text::erase(std::int64_t from, std::int64_t to) {
    Position a = locate(from);
    Position b = locate(to);
    // Only after both locate calls, which compare their offset with the old length.
    length_ -= to - from;
    if (a.chunk == b.chunk) {
        auto& chunk = chunks_[a.chunk].edit();
        chunk.erase(a.offset, b.offset - a.offset);
        // An empty chunk may not stay in the list, and removing it shifts the ones after it, hence
        // the rebuild.
        if (chunk.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(a.chunk));
            rebuildIndex();
        } else if (chunk.size() < kMinChunk && a.chunk + 1 < chunks_.size() &&
                   chunk.size() + chunks_[a.chunk + 1].size() <= kTargetChunk) {
            // The merge is held to the target size rather than the maximum, which leaves the
            // joined chunk room to grow before it splits.
            std::u16string scratch;
            chunk += chunks_[a.chunk + 1].view(scratch);
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(a.chunk + 1));
            rebuildIndex();
        } else {
            addToIndex(a.chunk, -(to - from));
        }
        return;
    }
    // The range spans chunks: the first keeps its head and the last keeps its tail. Either may
    // become empty here, but both stay in the list until the join below has looked at them.
    chunks_[a.chunk].edit().resize(a.offset);
    chunks_[b.chunk].edit().erase(0, b.offset);
    // Drop the chunks wholly inside the range, then any chunk left empty at either end.
    auto first = chunks_.begin() + static_cast<std::ptrdiff_t>(a.chunk);
    // With the ends in chunks 2 and 5 this removes 3 and 4, so the former chunk 5 now directly
    // follows chunk 2.
    chunks_.erase(first + 1, first + static_cast<std::ptrdiff_t>(b.chunk - a.chunk));
    auto joined = chunks_.begin() + static_cast<std::ptrdiff_t>(a.chunk);
    if (joined->size() + (joined + 1)->size() <= kMaxChunk) {
        std::u16string scratch;
        const std::u16string_view next = (joined + 1)->view(scratch);
        joined->edit() += next;
        chunks_.erase(joined + 1);
    }
    chunks_.erase(std::remove_if(chunks_.begin(), chunks_.end(), [](const Chunk& c) { return c.empty(); }),
                  chunks_.end());
    rebuildIndex();
}

void Utf16Text::insert(std::int64_t at, std::u16string_view text) {
    // There is no chunk to locate in when the text was empty or the preceding erase removed
    // everything.
    if (chunks_.empty()) {
        appendChunksFrom(chunks_, text);
        length_ = static_cast<std::int64_t>(text.size());
        rebuildIndex();
        return;
    }
    Position pos = locate(at);
    auto& chunk = chunks_[pos.chunk].edit();
    length_ += static_cast<std::int64_t>(text.size());
    // The usual path for typing: one chunk changes and the index is adjusted in logarithmic time.
    if (chunk.size() + text.size() <= kMaxChunk) {
        chunk.insert(pos.offset, text.data(), text.size());
        addToIndex(pos.chunk, static_cast<std::int64_t>(text.size()));
        return;
    }
    // The chunk would grow too large, so it is split at the insertion point: it keeps the head,
    // and the new text and then the tail must follow in that order. Inserting 1000 units at offset
    // 15000 of a 16000-unit chunk leaves a chunk of 15000 + 1000 and a new one with the 1000-unit
    // tail.
    std::u16string tail = chunk.substr(pos.offset);
    chunk.resize(pos.offset);
    std::vector<Chunk> pieces;
    if (chunk.size() + std::min(text.size(), kTargetChunk) <= kMaxChunk) {
        // Fill the head chunk first so that typing at a chunk's end does not leave slivers.
        std::size_t take = std::min(text.size(), kMaxChunk - chunk.size());
        take = std::min(take, kTargetChunk);
        chunk.append(text.data(), take);
        text.remove_prefix(take);
    }
    appendChunksFrom(pieces, text);
    // Joining the tail to the last new piece avoids a small chunk of its own after each large
    // insertion.
    if (!pieces.empty() && pieces.back().size() + tail.size() <= kMaxChunk) {
        pieces.back().edit() += tail;
    } else if (!tail.empty()) {
        if (pieces.empty() && chunk.size() + tail.size() <= kMaxChunk) {
            chunk += tail;
        } else {
            pieces.emplace_back(std::move(tail));
        }
    }
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(pos.chunk + 1),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    if (chunks_[pos.chunk].empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(pos.chunk));
    rebuildIndex();
}

// On an undecoded chunk each call decodes the whole chunk to read one unit; for a run of units
// substr does that once per chunk.
char16_t Utf16Text::at(std::int64_t index) const {
    Position pos = locate(index);
    std::u16string scratch;
    return chunks_[pos.chunk].view(scratch)[pos.offset];
}

std::u16string Utf16Text::substr(std::int64_t from, std::int64_t to) const {
    std::u16string out;
    if (from >= to) return out;
    out.reserve(static_cast<std::size_t>(to - from));
    Position pos = locate(from);
    std::int64_t remaining = to - from;
    std::u16string scratch;
    for (std::size_t c = pos.chunk; c < chunks_.size() && remaining > 0; ++c) {
        // Only the first chunk is entered midway; later ones are read from their start, and the
        // last is cut by `remaining`.
        std::size_t start = c == pos.chunk ? pos.offset : 0;
        std::size_t take = std::min<std::size_t>(chunks_[c].size() - start, static_cast<std::size_t>(remaining));
        out.append(chunks_[c].view(scratch).substr(start, take));
        remaining -= static_cast<std::int64_t>(take);
    }
    return out;
}

std::string Utf16Text::toUtf8() const {
    std::string out;
    // A lower bound, since every code unit yields at least one byte; text beyond ASCII makes the
    // string grow further.
    out.reserve(static_cast<std::size_t>(length_));
    forEachUtf8([&out](std::string_view piece) { out += piece; });
    return out;
}

void Utf16Text::forEachUtf8(const std::function<void(std::string_view)>& piece, std::size_t pieceBytes) const {
    std::string encoded;
    Utf8Encoder encoder(encoded);
    auto flush = [&] {
        if (encoded.empty()) return;
        piece(encoded);
        encoded.clear();
    };
    std::u16string scratch;
    for (const auto& chunk : chunks_) {
        if (chunk.isEncoded()) {
            // A high surrogate before it has lost its partner.
            encoder.finish();
            // What was encoded from earlier chunks must go out before these bytes, or the pieces
            // would be out of order.
            flush();
            if (!chunk.encoded().empty()) piece(chunk.encoded());
        } else {
            encoder.feed(chunk.view(scratch));
            // Checked once per chunk, so a piece can exceed `pieceBytes` by what one chunk encodes
            // to, at up to three bytes a unit.
            if (encoded.size() >= pieceBytes) flush();
        }
    }
    encoder.finish();
    flush();
}

bool Utf16Text::equalsUtf8(std::string_view utf8) const {
    std::string encoded;
    Utf8Encoder encoder(encoded);
    std::size_t pos = 0;
    // Compares what the encoder has produced so far.
    auto matchEncoded = [&] {
        // `pos` stays within `utf8`, so the subtraction cannot wrap. A high surrogate still
        // waiting in the encoder is not compared yet; it is settled by the next chunk or by
        // finish().
        if (encoded.size() > utf8.size() - pos || utf8.compare(pos, encoded.size(), encoded) != 0) return false;
        pos += encoded.size();
        encoded.clear();
        return true;
    };
    std::u16string scratch;
    for (const auto& chunk : chunks_) {
        if (chunk.isEncoded()) {
            encoder.finish();
            if (!matchEncoded()) return false;
            const std::string_view bytes = chunk.encoded();
            if (bytes.size() > utf8.size() - pos) return false;
            // The same bytes in the same place are equal without looking at them.
            if (bytes.data() != utf8.data() + pos && utf8.compare(pos, bytes.size(), bytes) != 0) return false;
            pos += bytes.size();
        } else {
            encoder.feed(chunk.view(scratch));
            if (!matchEncoded()) return false;
        }
    }
    encoder.finish();
    // The position check rejects a `utf8` that merely begins with this text.
    return matchEncoded() && pos == utf8.size();
}

void Utf16Text::shareBytesOf(const std::shared_ptr<const std::string>& utf8) {
    if (!utf8) return;
    // Where each chunk's bytes lie in toUtf8(): an encoded chunk's are its own bytes, a decoded
    // one's follow from its units.
    std::vector<std::string_view> pieces;
    // The first pass only measures, so any early return leaves the chunks as they were.
    pieces.reserve(chunks_.size());
    std::size_t pos = 0;
    std::u16string scratch;
    for (const auto& chunk : chunks_) {
        std::size_t bytes = chunk.encoded().size();
        if (!chunk.isEncoded()) {
            const std::u16string_view units = chunk.view(scratch);
            bytes = 0;
            for (std::size_t k = 0; k < units.size(); ++k) {
                const char16_t c = units[k];
                if (isHighSurrogate(c) && k + 1 < units.size() && isLowSurrogate(units[k + 1])) {
                    bytes += 4;
                    ++k;
                } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                    // Half of a pair at a chunk's edge looks alone here, because the search for
                    // its partner stops at the chunk's end.
                    return;
                } else {
                    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                }
            }
        }
        if (bytes > utf8->size() - pos) return;
        pieces.emplace_back(utf8->data() + pos, bytes);
        pos += bytes;
    }
    // Only lengths are compared; that the content matches is the caller's promise.
    if (pos != utf8->size()) return;
    // Each chunk keeps its unit count, so length_ and the index stay valid without a rebuild.
    // References to an earlier shared string are dropped on the way.
    for (std::size_t i = 0; i < chunks_.size(); ++i) chunks_[i] = Chunk(utf8, pieces[i], chunks_[i].size());
}

bool operator==(const Utf16Text& a, std::u16string_view b) {
    // Equal lengths also keep every `offset` below within `b`.
    if (a.length_ != static_cast<std::int64_t>(b.size())) return false;
    std::size_t offset = 0;
    std::u16string scratch;
    for (const auto& chunk : a.chunks_) {
        if (b.compare(offset, chunk.size(), chunk.view(scratch)) != 0) return false;
        offset += chunk.size();
    }
    return true;
}

bool operator==(const Utf16Text& a, const Utf16Text& b) {
    if (a.length_ != b.length_) return false;
    // Chunk boundaries of two equal texts can differ, so `b` is flattened first, at the cost of
    // one full copy.
    return a == std::u16string_view(b.substr(0, b.length_));
}

} // namespace penvarro::platform
