/*
 * Fixes the text form and the equality of the small values the editor passes around. A shared
 * helper takes each enumeration to its string and back, and further tests cover near-miss strings,
 * comparison of records, and link targets that expose only the text belonging to their kind.
 */
#include "editor/EditorValueTypes.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace editorValueTypesTests {

using namespace penvarro::editor;

namespace {

// Callers name E themselves because it cannot be deduced from a nested braced list. A failed
// ASSERT leaves only this helper, so the caller goes on to the next enumeration.
template <class E>
void expectRoundTrip(const std::vector<std::pair<E, std::string_view>>& cases) {
    for (const auto& [value, raw] : cases) {
        EXPECT_EQ(rawValue(value), raw);
        auto back = fromRawValue<E>(raw);
        ASSERT_TRUE(back.has_value()) << raw;
        EXPECT_EQ(*back, value);
        // A value must hash exactly as its string does, not as its underlying number.
        EXPECT_EQ(std::hash<E>{}(value), std::hash<std::string_view>{}(raw));
    }
    // The empty string must give no value rather than fall back to some default.
    EXPECT_FALSE(fromRawValue<E>("").has_value());
}

} // namespace

TEST(EditorValueTypes, RawValuesRoundTripExactly) {
    expectRoundTrip<LinkOpenDisposition>(
        {{LinkOpenDisposition::current, "current"}, {LinkOpenDisposition::newTab, "newTab"}});
    expectRoundTrip<EditorUndoDirection>({{EditorUndoDirection::undo, "undo"}, {EditorUndoDirection::redo, "redo"}});
    expectRoundTrip<EditorRenderMode>({{EditorRenderMode::markdown, "markdown"}, {EditorRenderMode::code, "code"}});
    // The enumerator ends in an underscore because inline is a C++ keyword; the string has none.
    expectRoundTrip<DiffModeType>({{DiffModeType::inline_, "inline"}, {DiffModeType::split, "split"}});
    expectRoundTrip<DiffSource>({{DiffSource::git, "git"}, {DiffSource::compare, "compare"}});
    expectRoundTrip<CompareSessionKind>({{CompareSessionKind::idle, "idle"},
                                         {CompareSessionKind::loading, "loading"},
                                         {CompareSessionKind::partial, "partial"},
                                         {CompareSessionKind::ready, "ready"},
                                         {CompareSessionKind::timedOut, "timedOut"}});
}

TEST(EditorValueTypes, RawValuesAreCaseSensitive) {
    EXPECT_FALSE(fromRawValue<LinkOpenDisposition>("NewTab").has_value());
    EXPECT_FALSE(fromRawValue<EditorRenderMode>("Markdown").has_value());
    EXPECT_FALSE(fromRawValue<DiffModeType>("Inline").has_value());
    EXPECT_FALSE(fromRawValue<CompareSessionKind>("timedout").has_value());
    // The trailing space shows that the text is not trimmed before matching.
    EXPECT_FALSE(fromRawValue<DiffSource>("git ").has_value());
}

TEST(EditorValueTypes, RecordsCompareEveryField) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((EditorModeState{EditorRenderMode::code, true}), (EditorModeState{EditorRenderMode::code, true}));
    EXPECT_NE((EditorModeState{EditorRenderMode::code, true}), (EditorModeState{EditorRenderMode::code, false}));
    EXPECT_NE((EditorUndoState{true, true}), (EditorUndoState{true, false}));
    EXPECT_EQ((EditorUndoState{false, true}), (EditorUndoState{false, true}));
    std::unordered_set<CompareSessionKind> kinds{CompareSessionKind::idle, CompareSessionKind::idle,
                                                 CompareSessionKind::ready};
    // Three entries with idle given twice leave two, which needs the hash and equality to agree.
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(EditorValueTypes, LinkTargetCarriesItsText) {
    auto markdown = EditorLinkContextMenuTarget::markdown("https://example.org/a");
    EXPECT_EQ(markdown.kind(), EditorLinkContextMenuTarget::Kind::markdown);
    ASSERT_NE(markdown.url(), nullptr);
    EXPECT_EQ(*markdown.url(), "https://example.org/a");
    // The accessor of the other kind returns null rather than an empty string, so callers can tell
    // which one applies.
    EXPECT_EQ(markdown.target(), nullptr);

    auto wikilink = EditorLinkContextMenuTarget::wikilink("Some Note");
    EXPECT_EQ(wikilink.kind(), EditorLinkContextMenuTarget::Kind::wikilink);
    ASSERT_NE(wikilink.target(), nullptr);
    EXPECT_EQ(*wikilink.target(), "Some Note");
    EXPECT_EQ(wikilink.url(), nullptr);
}

} // namespace editorValueTypesTests
