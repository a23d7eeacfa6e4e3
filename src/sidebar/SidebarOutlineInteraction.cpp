/*
 * Turns key events, pointer rows and typed text into decisions for an outline, with no widgets
 * involved. Hovering and type-select keep state between calls: the stored row, and the typed
 * prefix with its folded form and the time of the last key. typeSelect refreshes the folded prefix
 * once per key, then hands it to matchesFolded for one title after another, so the cheap ASCII
 * comparison settles plain names and Unicode folding is left for the rest. Callers pass in the
 * time, the row count and the titles.
 */
#include "sidebar/SidebarOutlineInteraction.h"
#include "platform/UTF8.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace penvarro::sidebar {

namespace {

using model::KeyModifiers;

constexpr std::uint32_t keyReturn = 0xff0d;
constexpr std::uint32_t keyKPEnter = 0xff8d;
constexpr std::uint32_t keyDelete = 0xffff;
constexpr std::uint32_t keyMenu = 0xff67;
constexpr std::uint32_t keyF10 = 0xffc7;

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

char lowerASCII(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only the title's side, so `lowerPrefix` must already be lower case; an upper-case letter
// in it would never match.
bool startsWithASCIIIgnoringCase(std::string_view title, std::string_view lowerPrefix) {
    if (title.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lowerASCII(title[i]) != lowerPrefix[i]) return false;
    return true;
}

std::string caseFold(std::string_view text) {
    // g_utf8_casefold needs valid UTF-8, so callers check with isUTF8 first. It returns memory of
    // its own, which g_free releases here.
    std::unique_ptr<char, decltype(&g_free)> folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
    return folded ? std::string(folded.get()) : std::string(text);
}

bool isUTF8(std::string_view text) {
    return platform::isUTF8Text(text);
}

// Whether `title` starts with a prefix already folded (`foldedPrefix`).
bool matchesFolded(std::string_view title, std::string_view prefix, std::string_view foldedPrefix, bool prefixIsASCII) {
    // Most titles and prefixes are ASCII: compare in place without folding whole titles.
    if (prefixIsASCII) {
        if (startsWithASCIIIgnoringCase(title, foldedPrefix)) return true;
        // Two ASCII starts that differ cannot become equal by folding, so the answer is final. A
        // title starting with other characters goes on: the Kelvin sign folds to a plain "k" and
        // so matches a typed "k".
        if (isASCII(title.substr(0, std::min(title.size(), foldedPrefix.size())))) return false;
    }
    // Bytes that are not UTF-8 cannot be folded, so the unfolded prefix is compared and case
    // counts.
    if (!isUTF8(title) || !isUTF8(prefix)) return title.substr(0, prefix.size()) == prefix;
    // Folding may change lengths, so fold the title's start generously and compare.
    const std::string folded = caseFold(title);
    return std::string_view(folded).substr(0, foldedPrefix.size()) == foldedPrefix;
}

} // namespace

SidebarKeyCommand SidebarOutlineInteraction::commandForKey(const model::KeyEvent& event) {
    switch (event.keyval) {
    case keyReturn:
    case keyKPEnter:
        return event.modifiers == KeyModifiers::none ? SidebarKeyCommand::returnKey : SidebarKeyCommand::none;
    case keyDelete:
        return event.modifiers == KeyModifiers::none ? SidebarKeyCommand::deleteKey : SidebarKeyCommand::none;
    case 'a': return event.modifiers == KeyModifiers::ctrl ? SidebarKeyCommand::selectAll : SidebarKeyCommand::none;
    case keyMenu:
        return event.modifiers == KeyModifiers::none ? SidebarKeyCommand::contextMenu : SidebarKeyCommand::none;
    case keyF10:
        return event.modifiers == KeyModifiers::shift ? SidebarKeyCommand::contextMenu : SidebarKeyCommand::none;
    default: return SidebarKeyCommand::none;
    }
}

int SidebarOutlineInteraction::clampRow(int row, int rowCount) {
    return (row < 0 || row >= rowCount) ? -1 : row;
}

std::optional<SidebarOutlineInteraction::HoverChange> SidebarOutlineInteraction::setHoveredRow(int row, int rowCount) {
    // With 7 stored and 5 rows left, the stored row becomes -1, so moving to row 2 reports {-1, 2}
    // and nobody is asked to clear a row that is gone.
    hoveredRow_ = clampRow(hoveredRow_, rowCount);
    const int next = clampRow(row, rowCount);
    if (next == hoveredRow_) return std::nullopt;
    HoverChange change{hoveredRow_, next};
    hoveredRow_ = next;
    return change;
}

bool SidebarOutlineInteraction::acceptsTypeSelectText(std::string_view text, Clock::time_point now) const {
    if (text.empty()) return false;
    if (text != " ") return true;
    // A pause of exactly the delay still continues the prefix, in step with the strict comparison
    // in typeSelect.
    return !prefix_.empty() && lastTyped_ && now - *lastTyped_ <= typeSelectResetDelay;
}

std::optional<std::size_t> SidebarOutlineInteraction::typeSelect(
    std::string_view text, Clock::time_point now, std::size_t rowCount, std::optional<std::size_t> selectedRow,
    const std::function<std::string_view(std::size_t)>& titleAt) {
    if (!lastTyped_ || now - *lastTyped_ > typeSelectResetDelay) prefix_.clear();
    lastTyped_ = now;
    const bool fresh = prefix_.empty();
    prefix_.append(text);
    prefixIsASCII_ = isASCII(prefix_);
    if (prefixIsASCII_) {
        foldedPrefix_.resize(prefix_.size());
        for (std::size_t i = 0; i < prefix_.size(); ++i) foldedPrefix_[i] = lowerASCII(prefix_[i]);
    } else {
        foldedPrefix_ = isUTF8(prefix_) ? caseFold(prefix_) : prefix_;
    }
    // The prefix and its time are already stored, so typing in an empty list still counts towards
    // the next key.
    if (rowCount == 0) return std::nullopt;
    std::size_t start = 0;
    // With 5 rows and row 4 selected, a fresh prefix starts at row 0 and a growing one at row 4. A
    // selection out of range starts at the top.
    if (selectedRow && *selectedRow < rowCount) start = fresh ? (*selectedRow + 1) % rowCount : *selectedRow;
    for (std::size_t step = 0; step < rowCount; ++step) {
        const std::size_t row = (start + step) % rowCount;
        if (matchesFolded(titleAt(row), prefix_, foldedPrefix_, prefixIsASCII_)) return row;
    }
    return std::nullopt;
}

} // namespace penvarro::sidebar
