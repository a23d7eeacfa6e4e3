#include "windows/CommandTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace commandTableRowTests {

using namespace penvarro::windows;

// The rows follow their identifiers, so a command is found by its identifier; each name is one
// application action.
TEST(CommandTableRowTests, EachIdentifierFindsItsOwnRowAndEachNameIsOneAction) {
    const auto& rows = CommandTable::rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(CommandID::showOpenSourceLicenses) + 1);
    std::set<std::string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(rows[i].id), i) << rows[i].name;
        EXPECT_EQ(&CommandTable::of(rows[i].id), &rows[i]) << rows[i].name;
        EXPECT_EQ(CommandTable::named(rows[i].name), &rows[i]) << rows[i].name;
        EXPECT_TRUE(names.insert(std::string(rows[i].name)).second) << "twice: " << rows[i].name;
    }
    EXPECT_EQ(CommandTable::named("quit"), nullptr);
    EXPECT_EQ(CommandTable::named(""), nullptr);
}

// A toggle's rule always sets its check mark, in every state; no other rule sets one. A row
// without a rule is always enabled.
TEST(CommandTableRowTests, TogglesAndOnlyTogglesGetACheckMark) {
    MenuValidationContext window;
    window.hasDocumentWindow = true;
    window.hasDocument = true;
    window.hasEditorWebView = true;
    window.editorRenderMode = penvarro::editor::EditorRenderMode::markdown;
    for (const auto& row : CommandTable::rows()) {
        for (const auto& context : {MenuValidationContext{}, window}) {
            const auto result = row.validate(context);
            EXPECT_EQ(result.state.has_value(), row.isToggle) << row.name;
            if (!row.rule) {
                EXPECT_EQ(result, MenuValidationResult{}) << row.name;
            }
        }
    }
}

} // namespace commandTableRowTests
