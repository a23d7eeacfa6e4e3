#pragma once

#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace penvarro::preview {

// What identifies a rendered tile: the document generation it was rendered from (a reload or
// another file gives a new one), its page, the scale it was rendered at (device pixels per PDF
// point, in 1/1024ths),
// whether it went through the night-mode table, and its place in the page's tile grid.
struct PDFTileKey {
    std::uint64_t generation = 0;
    int page = 0;
    int scaleKey = 0;
    bool dark = false;
    int column = 0;
    int row = 0;

    static int scaleKeyFor(double renderScale) { return static_cast<int>(std::lround(renderScale * 1024)); }
    friend auto operator<=>(const PDFTileKey&, const PDFTileKey&) = default;
};

// The page view's budget for rendered tiles.
inline constexpr std::size_t kPDFTileBudgetBytes = std::size_t{128} << 20;

// Rendered tiles of the shown document, bounded by a byte budget. When a tile does not fit, the
// tiles farthest from what is shown go first; tiles of another scale or night mode than the
// current one count as farther than any current tile (they only stand in until their
// replacements arrive). Tiles of an older generation are dropped at once and refused later, so a
// render that finishes after a reload never shows. `Tile` is whatever the view draws (a texture);
// main thread only.
template <class Tile>
class PDFTileCache {
public:
    explicit PDFTileCache(std::size_t budgetBytes = kPDFTileBudgetBytes) : budget_(budgetBytes) {}

    // Makes `generation` current and drops every tile of another one.
    void setGeneration(std::uint64_t generation) {
        generation_ = generation;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.generation != generation) {
                bytes_ -= it->second.bytes;
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::uint64_t generation() const { return generation_; }

    // What is shown: its centre as a document position (page + fraction) and the current scale
    // and night mode.
    void setFocus(double position, int scaleKey, bool dark) {
        focus_ = position;
        scaleKey_ = scaleKey;
        dark_ = dark;
    }

    // Stores a tile at document position `position`; false when it is refused: an older
    // generation, larger than the budget, or farther than everything that would have to go.
    bool insert(const PDFTileKey& key, Tile tile, std::size_t bytes, double position) {
        if (key.generation != generation_ || bytes > budget_) return false;
        if (auto old = entries_.find(key); old != entries_.end()) {
            bytes_ -= old->second.bytes;
            entries_.erase(old);
        }
        const double own = distance(key, position);
        while (bytes_ + bytes > budget_) {
            auto farthest = entries_.end();
            double worst = -1;
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                const double d = distance(it->first, it->second.position);
                if (d > worst) {
                    worst = d;
                    farthest = it;
                }
            }
            if (farthest == entries_.end() || worst < own) return false;
            bytes_ -= farthest->second.bytes;
            entries_.erase(farthest);
        }
        entries_.emplace(key, Entry{std::move(tile), bytes, position});
        bytes_ += bytes;
        return true;
    }

    // Drops every tile whose position lies outside [from, to]: what was scrolled far away is
    // rendered again if it comes back, so a long scroll keeps what is near rather than filling
    // the whole budget with pages passed (the toolkit keeps its own copy of every drawn tile).
    void dropOutside(double from, double to) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.position < from || it->second.position > to) {
                bytes_ -= it->second.bytes;
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    const Tile* find(const PDFTileKey& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second.tile;
    }
    bool contains(const PDFTileKey& key) const { return entries_.count(key) != 0; }

    // The tile of the current scale and night mode nearest to what is shown for which
    // `wanted(key, tile)` holds; none when no tile qualifies.
    template <class F>
    std::optional<PDFTileKey> nearestCurrent(F&& wanted) const {
        std::optional<PDFTileKey> nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [key, entry] : entries_) {
            if (key.scaleKey != scaleKey_ || key.dark != dark_) continue;
            const double away = std::abs(entry.position - focus_);
            if (away < best && wanted(key, entry.tile)) {
                best = away;
                nearest = key;
            }
        }
        return nearest;
    }

    // Calls fn(key, tile) for every tile of `page` (any scale and night mode), in key order.
    template <class F>
    void forEachOfPage(int page, F&& fn) const {
        for (const auto& [key, entry] : entries_) {
            if (key.page == page) fn(key, entry.tile);
        }
    }

    void clear() {
        entries_.clear();
        bytes_ = 0;
    }
    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }
    std::size_t budget() const { return budget_; }

private:
    struct Entry {
        Tile tile;
        std::size_t bytes = 0;
        double position = 0;
    };

    double distance(const PDFTileKey& key, double position) const {
        const double away = std::abs(position - focus_);
        // Stand-ins of another scale or mode go before any current tile.
        return key.scaleKey == scaleKey_ && key.dark == dark_ ? away : away + 1e9;
    }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t generation_ = 0;
    double focus_ = 0;
    int scaleKey_ = 0;
    bool dark_ = false;
    std::map<PDFTileKey, Entry> entries_;
};

} // namespace penvarro::preview
