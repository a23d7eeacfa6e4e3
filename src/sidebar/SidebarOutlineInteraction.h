#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/KeyEvent.h"

namespace penvarro::sidebar {

// What a key press in a sidebar outline asks for; `none` leaves it to the list.
enum class SidebarKeyCommand { none, returnKey, deleteKey, selectAll, contextMenu };

// The toolkit-free rules of a sidebar outline: which keys are its commands, the hovered row
// kept within the rows that exist, the row a click on a disclosure triangle landed on, and
// selecting rows by typing the start of their title. Main thread only.
class SidebarOutlineInteraction {
public:
    using Clock = std::chrono::steady_clock;
    // A pause longer than this starts a new typed prefix.
    static constexpr std::chrono::milliseconds typeSelectResetDelay{1000};

    // Return and keypad Enter: the owner's Return; Delete: Move to Trash; Ctrl+A: the editor's
    // Select All; the Menu key and Shift+F10: the row's context menu. Modifiers must match
    // exactly, so Caps Lock, Alt or any other extra modifier is no command.
    static SidebarKeyCommand commandForKey(const model::KeyEvent& event);

    // `row` when it names one of `rowCount` rows, else -1.
    static int clampRow(int row, int rowCount);

    // The highlighted row, -1 for none.
    int hoveredRow() const { return hoveredRow_; }
    struct HoverChange {
        int previous = -1;
        int current = -1;
        bool operator==(const HoverChange&) const = default;
    };
    // Moves the highlight to `row` among `rowCount` rows; the stored row is clamped first, so
    // a row removed by a reload is no longer treated as highlighted. None when nothing moved.
    std::optional<HoverChange> setHoveredRow(int row, int rowCount);

    // The row whose disclosure triangle the click being handled hit; none between clicks.
    const std::optional<int>& disclosureClickRow() const { return disclosureClickRow_; }
    void setDisclosureClickRow(std::optional<int> row) { disclosureClickRow_ = row; }

    // Type-select: adds `text` to the typed prefix (a fresh one after a pause longer than
    // typeSelectResetDelay) and answers the next row, from the selected one on and wrapping at
    // the end, whose title starts with the prefix, ignoring case (Unicode case folding; text that
    // is not UTF-8 is compared byte for byte). A new prefix starts after the selected row, a
    // longer one at it, so typing on keeps a row that still matches.
    std::optional<std::size_t> typeSelect(std::string_view text, Clock::time_point now, std::size_t rowCount,
                                          std::optional<std::size_t> selectedRow,
                                          const std::function<std::string_view(std::size_t)>& titleAt);
    // Whether a typed key continues type-select: a space only extends a prefix already typed.
    bool acceptsTypeSelectText(std::string_view text, Clock::time_point now) const;
    const std::string& typeSelectPrefix() const { return prefix_; }

private:
    int hoveredRow_ = -1;
    std::optional<int> disclosureClickRow_;
    std::string prefix_;
    std::string foldedPrefix_;
    bool prefixIsASCII_ = true;
    std::optional<Clock::time_point> lastTyped_;
};

} // namespace penvarro::sidebar
