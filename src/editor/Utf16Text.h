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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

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
    void clear();

    // The code unit at `index` (0 <= index < length()).
    char16_t at(std::int64_t index) const;
    // The code units [from, to) of a valid range.
    std::u16string substr(std::int64_t from, std::int64_t to) const;

    std::u16string toUtf16() const;
    // UTF-8 with every lone surrogate replaced by U+FFFD.
    std::string toUtf8() const;

    // Calls `fn(std::u16string_view)` for each stored chunk in order.
    template <class F>
    void forEachChunk(F&& fn) const {
        for (const auto& chunk : chunks_) fn(std::u16string_view(chunk.get()));
    }

    friend bool operator==(const Utf16Text& a, const Utf16Text& b);
    friend bool operator==(const Utf16Text& a, std::u16string_view b);

    // Conversions used across the bridge.
    static std::u16string utf8ToUtf16(std::string_view utf8);
    static std::string utf16ToUtf8(std::u16string_view utf16);
    // UTF-16 length of UTF-8 text (as utf8ToUtf16 would produce it).
    static std::int64_t utf16Length(std::string_view utf8);

private:
    // A chunk's code units, shared with copies of the text until one of them changes them.
    class Chunk {
    public:
        Chunk() : units_(std::make_shared<std::u16string>()) {}
        explicit Chunk(std::u16string units) : units_(std::make_shared<std::u16string>(std::move(units))) {}
        const std::u16string& get() const { return *units_; }
        // The units to change, copied first when another text shares them.
        std::u16string& edit() {
            if (units_.use_count() > 1) units_ = std::make_shared<std::u16string>(*units_);
            return *units_;
        }
        std::size_t size() const { return units_->size(); }
        bool empty() const { return units_->empty(); }

    private:
        std::shared_ptr<std::u16string> units_;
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

} // namespace penvarro::editor
