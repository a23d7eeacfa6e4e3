/*
 * Pins the tooltip label and the shortcuts that toolbarItemSpec gives for each toolbar identifier.
 * Each table row becomes one test, named after the last part of its identifier, so a failure shows
 * at once which item changed. A changed label or shortcut needs the same change in its row here.
 */
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolbarTooltipTableTests {

using namespace penvarro::windows;
using penvarro::model::AppShortcut;
namespace t = toolbar;

namespace {

struct TooltipRow {
    std::string_view identifier;
    std::string_view label;
    // Compared in order, so the sidebar toggle must list its backslash shortcut before the Ctrl+S
    // one.
    std::vector<AppShortcut> shortcuts;
};

class ToolbarTooltipTableTest : public testing::TestWithParam<TooltipRow> {};

TEST_P(ToolbarTooltipTableTest, LabelAndShortcuts) {
    const auto& row = GetParam();
    const auto spec = toolbarItemSpec(row.identifier);
    EXPECT_EQ(spec.tooltip, row.label) << row.identifier;
    EXPECT_EQ(spec.shortcuts, row.shortcuts) << row.identifier;
}

// An empty label with no shortcuts is the expected result for spaces, the separator and share, and
// also for an identifier the catalog does not know.
INSTANTIATE_TEST_SUITE_P(
    , ToolbarTooltipTableTest,
    testing::Values(TooltipRow{t::toggleSidebar,
                               "Toggle Sidebar",
                               {AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS}},
                    TooltipRow{t::navigateBack, "Back", {AppShortcut::navigateBack}},
                    TooltipRow{t::navigateForward, "Forward", {AppShortcut::navigateForward}},
                    TooltipRow{t::newDocument, "New Document", {AppShortcut::newDocument}},
                    TooltipRow{t::htmlDisplayMode, "Web Preview", {}},
                    TooltipRow{t::readingMode, "Read-Only Mode", {AppShortcut::readingMode}},
                    TooltipRow{t::fullWidth, "Full Width", {AppShortcut::fullWidth}},
                    TooltipRow{t::toggleDiff, "Show Diff", {AppShortcut::toggleDiff}},
                    TooltipRow{t::pdfDarkMode, "PDF Night Mode", {}}, TooltipRow{t::insertImage, "Insert Image", {}},
                    TooltipRow{t::moreMenu, "More", {}}, TooltipRow{t::updateIndicator, "Update now", {}},
                    // Built by nobody here, or without a tooltip: no tracker.
                    TooltipRow{t::share, "", {}}, TooltipRow{t::space, "", {}}, TooltipRow{t::flexibleSpace, "", {}},
                    TooltipRow{t::sidebarTrackingSeparator, "", {}},
                    TooltipRow{"com.penvarro.ToolbarItem.unknown", "", {}}),
    [](const auto& info) {
        // Test names may not contain dots, so the text after the last one is used: an identifier
        // ending in ".unknown" gives "unknown". Without a dot, rfind returns npos, adding 1 wraps
        // to 0 and the whole text is kept. Names must also be unique within the suite.
        auto id = std::string(info.param.identifier);
        return id.substr(id.rfind('.') + 1);
    });

} // namespace

} // namespace toolbarTooltipTableTests
