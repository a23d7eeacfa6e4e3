#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/KeyEvent.h"
#include "model/KeySymbol.h"

namespace penvarro::model {

// The application's own keyboard shortcuts. Modifier names follow the original key names:
// command is Ctrl, option is Alt, shift is Shift and control is Super.
class AppShortcut {
public:
    enum Case {
        newDocument,
        newTab,
        newPlaceholderWindow,
        open,
        close,
        save,
        saveAs,
        toggleSidebarCtrlS,
        toggleSidebarBackslash,
        readingMode,
        fullWidth,
        increaseFontSize,
        decreaseFontSize,
        resetFontSize,
        softWrap,
        enclosingFolder,
        navigateBack,
        navigateForward,
        toggleDiff,
        toggleDiffStyle,
        print,
        exportPDF,
    };

    // Modifier flags of a shortcut.
    enum Modifier : std::uint32_t { command = 1u << 0, shift = 1u << 1, option = 1u << 2, control = 1u << 3 };

    static constexpr std::uint32_t upArrowKeyval = 0xff52;

    constexpr AppShortcut(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    constexpr bool operator==(const AppShortcut&) const = default;

    static const std::array<AppShortcut, 22>& allCases();

    // The shortcut's modifiers as a combination of Modifier flags.
    std::uint32_t eventModifiers() const;
    // The same as key-event flags (command → Ctrl, option → Alt, control → Super).
    std::uint32_t keyEventModifiers() const;
    // The key: its character, or upArrowKeyval for enclosingFolder.
    std::uint32_t keyEquivalent() const;
    // The key part of the display string ("S", "+", "\\", "↑", "[").
    std::string keyText() const;
    // The accelerator label as the toolkit shows it, e.g. "Shift+Ctrl+S", "Ctrl+\\".
    std::string displayString() const;

    // Whether the event is this shortcut. Modifiers must match exactly, so Caps Lock or any
    // other extra modifier prevents a match.
    bool matches(const KeyEvent& event) const;
    // The first shortcut (in case order) the event stands for, leaving out enclosingFolder,
    // navigateBack and navigateForward, which the editor handles itself.
    static std::optional<AppShortcut> forEvent(const KeyEvent& event);

private:
    Case value_;
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::AppShortcut> {
    std::size_t operator()(const penvarro::model::AppShortcut& s) const { return std::hash<int>()(s.value()); }
};
