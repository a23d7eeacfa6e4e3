#pragma once
// The program's copy of the editor page's text, kept in UTF-16 code units because the page counts
// every offset and length in them. The text is held in chunks of a few thousand code units with a
// prefix-sum index over their sizes: finding an offset costs O(log n), replacing a range costs the
// size of the change plus one chunk, and the length is known without a scan. A 10 MB document thus
// takes a keystroke without copying or re-encoding the whole text. Copies share their chunks until
// one of them changes a chunk, so a copy (a snapshot for another thread) costs the number of
// chunks, not the text's length; each copy is then used by one thread at a time.
//
// Lone surrogates (an edit that lands between the two halves of a pair) are kept as they are, so the
// code-unit length stays exact; converting to UTF-8 replaces each with U+FFFD and never fails.
//
// A text made from a shared UTF-8 string (assignShared) does not convert it: its chunks stay views
// into that string, with only their UTF-16 lengths counted, and each is decoded when an edit first
// reaches it. Opening a long document thus costs one scan of its bytes and no second copy of it,
// and the text's UTF-8 form (toUtf8, equalsUtf8) comes from those bytes where they are unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::platform {

class Utf16Text {
public:
    Utf16Text() = default;
    explicit Utf16Text(std::u16string_view text);

    // Decodes UTF-8; each invalid byte becomes U+FFFD.
    static Utf16Text fromUtf8(std::string_view utf8);

    // Length in UTF-16 code units.
    std::int64_t length() const { return length_; }
    bool empty() const { return length_ == 0; }

    // True when 0 <= from <= to <= length().
    bool isValidRange(std::int64_t from, std::int64_t to) const { return 0 <= from && from <= to && to <= length_; }
    // Replaces the code units [from, to) with `insert`. The range must be valid.
    void replace(std::int64_t from, std::int64_t to, std::u16string_view insert);
    // Replaces the code units [from, to) with the UTF-8 text `insert`. The range must be valid.
    void replaceUtf8(std::int64_t from, std::int64_t to, std::string_view insert);

    void assign(std::u16string_view text);
    void assignUtf8(std::string_view utf8);
    // Takes `utf8` (null is the empty text) without converting it, sharing it until edits reach
    // each part; text that is not well-formed UTF-8 is converted at once (as by assignUtf8).
    void assignShared(std::shared_ptr<const std::string> utf8);
    void clear();

    // The code unit at `index` (0 <= index < length()).
    char16_t at(std::int64_t index) const;
    // The code units [from, to) of a valid range.
    std::u16string substr(std::int64_t from, std::int64_t to) const;

    // UTF-8 with every lone surrogate replaced by U+FFFD.
    std::string toUtf8() const;
    // Gives toUtf8() piece by piece without making it whole: the parts still shared with the
    // string this text was made from as they are, the rest encoded a piece of at most about
    // `pieceBytes` at a time. Every piece is valid only during its call.
    void forEachUtf8(const std::function<void(std::string_view)>& piece, std::size_t pieceBytes = 64 << 10) const;
    // True when toUtf8() would equal `utf8`, without making it: the parts still shared with the
    // string this text was made from are equal where they sit at the same place in `utf8`.
    bool equalsUtf8(std::string_view utf8) const;
    // `utf8` must be toUtf8() of this text (made from it, nothing changed since): each chunk then
    // takes its own bytes of it as its shared piece, decoded chunks included, so that
    // equalsUtf8(*utf8) afterwards reads only the parts changes reach. Costs the number of
    // chunks and the units of the decoded ones. Does nothing when a surrogate pair is split
    // between chunks or a surrogate stands alone (their bytes are not their chunk's own).
    void shareBytesOf(const std::shared_ptr<const std::string>& utf8);

    friend bool operator==(const Utf16Text& a, const Utf16Text& b);
    friend bool operator==(const Utf16Text& a, std::u16string_view b);

    // Conversions used across the bridge.
    static std::u16string utf8ToUtf16(std::string_view utf8);
    // UTF-16 length of UTF-8 text (as utf8ToUtf16 would produce it).
    static std::int64_t utf16Length(std::string_view utf8);

private:
    // A chunk's code units, shared with copies of the text until one of them changes them; or,
    // until then, a well-formed piece of a shared UTF-8 string and its UTF-16 length.
    class Chunk {
    public:
        explicit Chunk(std::u16string units) : units_(std::make_shared<std::u16string>(std::move(units))) {}
        Chunk(std::shared_ptr<const std::string> source, std::string_view bytes, std::size_t units)
            : source_(std::move(source)), bytes_(bytes), size_(units) {}
        // The units, decoded into `scratch` when the chunk is still UTF-8.
        std::u16string_view view(std::u16string& scratch) const;
        // The chunk's UTF-8 bytes while it is not decoded; null data once it is.
        std::string_view encoded() const { return units_ ? std::string_view() : bytes_; }
        bool isEncoded() const { return !units_; }
        // The units to change, decoded or copied first when needed.
        std::u16string& edit();
        std::size_t size() const { return units_ ? units_->size() : size_; }
        bool empty() const { return size() == 0; }

    private:
        std::shared_ptr<std::u16string> units_;
        std::shared_ptr<const std::string> source_;
        std::string_view bytes_;
        std::size_t size_ = 0;
    };

    struct Position {
        std::size_t chunk;
        std::size_t offset;
    };
    Position locate(std::int64_t offset) const;
    void erase(std::int64_t from, std::int64_t to);
    void insert(std::int64_t at, std::u16string_view text);
    void appendChunksFrom(std::vector<Chunk>& out, std::u16string_view text) const;
    void rebuildIndex();
    void addToIndex(std::size_t chunk, std::int64_t delta);

    std::vector<Chunk> chunks_;       // never holds an empty chunk
    std::vector<std::int64_t> index_; // Fenwick tree of chunk sizes, 1-based
    std::int64_t length_ = 0;
};

} // namespace penvarro::platform
