// The toolkit-free rules of a sidebar outline: its key table, the hovered row kept within the
// rows, and type-select.

#include "sidebar/SidebarOutlineInteraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sidebarOutlineInteractionTests {

using penvarro::model::KeyEvent;
using penvarro::model::KeyModifiers;
using penvarro::sidebar::SidebarKeyCommand;
using penvarro::sidebar::SidebarOutlineInteraction;
using namespace std::chrono_literals;

namespace {

struct KeyCase {
    const char* name;
    KeyEvent event;
    SidebarKeyCommand expected;
};

constexpr std::uint32_t Return = 0xff0d, KPEnter = 0xff8d, Delete = 0xffff, BackSpace = 0xff08, Menu = 0xff67,
                        F10 = 0xffc7;

} // namespace

TEST(SidebarOutlineInteractionTest, KeyTableMatchesModifiersExactly) {
    const std::vector<KeyCase> cases = {
        {"Return", {Return, KeyModifiers::none}, SidebarKeyCommand::returnKey},
        {"keypad Enter", {KPEnter, KeyModifiers::none}, SidebarKeyCommand::returnKey},
        {"Delete trashes", {Delete, KeyModifiers::none}, SidebarKeyCommand::deleteKey},
        {"Ctrl+A", {'a', KeyModifiers::ctrl}, SidebarKeyCommand::selectAll},
        {"Menu key", {Menu, KeyModifiers::none}, SidebarKeyCommand::contextMenu},
        {"Shift+F10", {F10, KeyModifiers::shift}, SidebarKeyCommand::contextMenu},
        {"Return with Caps Lock", {Return, KeyModifiers::capsLock}, SidebarKeyCommand::none},
        {"Return with Alt", {Return, KeyModifiers::alt}, SidebarKeyCommand::none},
        {"Delete with Caps Lock", {Delete, KeyModifiers::capsLock}, SidebarKeyCommand::none},
        {"Delete with Alt", {Delete, KeyModifiers::alt}, SidebarKeyCommand::none},
        {"Ctrl+A with Caps Lock", {'a', KeyModifiers::ctrl | KeyModifiers::capsLock}, SidebarKeyCommand::none},
        {"Ctrl+Alt+A", {'a', KeyModifiers::ctrl | KeyModifiers::alt}, SidebarKeyCommand::none},
        {"plain A is type-select", {'a', KeyModifiers::none}, SidebarKeyCommand::none},
        {"BackSpace is not Delete", {BackSpace, KeyModifiers::none}, SidebarKeyCommand::none},
        {"F10 alone", {F10, KeyModifiers::none}, SidebarKeyCommand::none},
    };
    for (const auto& c : cases) EXPECT_EQ(SidebarOutlineInteraction::commandForKey(c.event), c.expected) << c.name;
}

TEST(SidebarOutlineInteractionTest, HoverIsClampedToTheRowsThatExist) {
    SidebarOutlineInteraction interaction;
    EXPECT_EQ(interaction.hoveredRow(), -1);
    using Change = SidebarOutlineInteraction::HoverChange;
    EXPECT_EQ(interaction.setHoveredRow(7, 10), (Change{-1, 7}));
    EXPECT_EQ(interaction.setHoveredRow(7, 10), std::nullopt);
    // A reload left 5 rows: the stored row 7 is none now, and so is a pointer below the rows.
    EXPECT_EQ(interaction.setHoveredRow(9, 5), std::nullopt);
    EXPECT_EQ(interaction.hoveredRow(), -1);
    EXPECT_EQ(interaction.setHoveredRow(2, 5), (Change{-1, 2}));
    EXPECT_EQ(interaction.setHoveredRow(-3, 5), (Change{2, -1}));
    // The last row removed while hovered: the next update treats it as none.
    interaction.setHoveredRow(4, 5);
    EXPECT_EQ(interaction.setHoveredRow(3, 4), (Change{-1, 3}));
    EXPECT_EQ(SidebarOutlineInteraction::clampRow(0, 0), -1);
}

TEST(SidebarOutlineInteractionTest, TypeSelectFindsThePrefixWrapsAndResetsAfterASecond) {
    const std::vector<std::string> titles = {"alpha.md", "Beta.md", "bravo", "Charlie", "beacon", "Ärger.txt"};
    auto titleAt = [&](std::size_t row) { return std::string_view(titles[row]); };
    SidebarOutlineInteraction interaction;
    const auto t0 = SidebarOutlineInteraction::Clock::time_point{} + 10s;

    // A new prefix starts after the selected row and ignores case.
    EXPECT_EQ(interaction.typeSelect("b", t0, titles.size(), 0, titleAt), 1u);
    // Typing on keeps a row that still matches, then moves to the next that does.
    EXPECT_EQ(interaction.typeSelect("e", t0 + 200ms, titles.size(), 1, titleAt), 1u);
    EXPECT_EQ(interaction.typeSelect("a", t0 + 400ms, titles.size(), 1, titleAt), 4u);
    EXPECT_EQ(interaction.typeSelectPrefix(), "bea");
    // After more than a second the prefix starts again, after the selected row, wrapping.
    EXPECT_EQ(interaction.typeSelect("b", t0 + 1500ms, titles.size(), 4, titleAt), 1u);
    EXPECT_EQ(interaction.typeSelectPrefix(), "b");
    // Exactly a second is still the same prefix.
    EXPECT_EQ(interaction.typeSelect("r", t0 + 2500ms, titles.size(), 1, titleAt), 2u);
    // No match: nothing is selected.
    EXPECT_EQ(interaction.typeSelect("z", t0 + 2600ms, titles.size(), 2, titleAt), std::nullopt);
    // Letters beyond ASCII fold too.
    EXPECT_EQ(interaction.typeSelect("ä", t0 + 5s, titles.size(), std::nullopt, titleAt), 5u);
    // Without a selection the search starts at the top; no rows, no match.
    EXPECT_EQ(interaction.typeSelect("c", t0 + 7s, titles.size(), std::nullopt, titleAt), 3u);
    EXPECT_EQ(interaction.typeSelect("c", t0 + 9s, 0, std::nullopt, titleAt), std::nullopt);
}

TEST(SidebarOutlineInteractionTest, SpaceOnlyExtendsATypedPrefix) {
    SidebarOutlineInteraction interaction;
    const auto t0 = SidebarOutlineInteraction::Clock::time_point{} + 10s;
    EXPECT_FALSE(interaction.acceptsTypeSelectText(" ", t0));
    const std::vector<std::string> titles = {"my notes", "my plan"};
    interaction.typeSelect("m", t0, 2, std::nullopt, [&](std::size_t r) { return std::string_view(titles[r]); });
    EXPECT_TRUE(interaction.acceptsTypeSelectText(" ", t0 + 100ms));
    EXPECT_FALSE(interaction.acceptsTypeSelectText(" ", t0 + 2s));
}

TEST(SidebarOutlineInteractionTest, CaseInsensitivePrefixes) {
    struct Case {
        const char* title;
        const char* prefix;
        bool expected;
    };
    const Case cases[] = {
        {"README.md", "read", true},  {"readme", "READ", true}, {"Straße", "STRASSE", true},
        {"Éclair", "éc", true},       {"a", "ab", false},       {"\xff\xfe bad", "\xff", true},
        {"\xff\xfe bad", "x", false}, {"", "", true},
    };
    // Typing the prefix over one row picks it exactly when its title starts with the prefix.
    for (const auto& c : cases) {
        SidebarOutlineInteraction interaction;
        const std::string_view title = c.title;
        const auto picked = interaction.typeSelect(c.prefix, SidebarOutlineInteraction::Clock::time_point{} + 10s, 1,
                                                   std::nullopt, [&](std::size_t) { return title; });
        EXPECT_EQ(picked == std::optional<std::size_t>(0), c.expected) << c.title << " / " << c.prefix;
    }
}

} // namespace sidebarOutlineInteractionTests
