// What an item row shows: tag dots and their colours, the strip's geometry, and the title's
// dimming and Git colour.

#include "sidebar/SidebarItemCellConfiguration.h"
#include "sidebar/SidebarTagPresentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <string>
#include <vector>

namespace sidebarCellConfigurationTests {

using namespace penvarro;
using model::FileTagColor;
using model::FileTagSet;
using sidebar::SidebarItemCellConfiguration;
using sidebar::SidebarTagPresentation;
using sidebar::tagStripGeometry;
using sidebar::TagStripGeometry;

namespace {

// Gives the colour the optional type that a presentation holds, so coloured and colourless dots
// can stand in one expected list.
std::optional<FileTagColor> label(int number) {
    return FileTagColor::forLabelNumber(number);
}

} // namespace

// The tags are walked from last to first. A name that matches a label takes that label's colour;
// the first one that matches none takes the primary colour, and later ones get no colour. With
// Home, Green, Work and primary label 4, Work takes 4, Green keeps its own 2 and Home is left
// without. A valid primary label number comes first, then the custom colour.
TEST(SidebarCellConfigurationTest, TagPresentationsWalkLastToFirstAndColourLabelsByName) {
    const FileTagColor custom{0.1, 0.2, 0.3, 1.0};
    struct Case {
        const char* name;
        FileTagSet tags;
        std::vector<SidebarTagPresentation> expected;
    };
    // The literal with the stray byte is split because e and d are hexadecimal digits: written
    // together, the escape would swallow them.
    const std::vector<Case> cases = {
        {"no tags", FileTagSet(), {}},
        {"label names in any case, last first",
         FileTagSet({"red", "Work", "ORANGE", "gray"}, std::nullopt, std::nullopt),
         {{"gray", label(1)}, {"ORANGE", label(7)}, {"Work", std::nullopt}, {"red", label(6)}}},
        {"only the first unmatched name takes the primary label",
         FileTagSet({"Home", "Green", "Work"}, 4, std::nullopt),
         {{"Work", label(4)}, {"Green", label(2)}, {"Home", std::nullopt}}},
        {"the primary colour when there is no primary label",
         FileTagSet({"Home", "Work"}, std::nullopt, custom),
         {{"Work", custom}, {"Home", std::nullopt}}},
        {"a primary label out of range falls to the colour", FileTagSet({"Work"}, 9, custom), {{"Work", custom}}},
        {"names that are not UTF-8 never match a label",
         FileTagSet({"R\xff"
                     "ed",
                     "Blue"},
                    std::nullopt, std::nullopt),
         {{"Blue", label(4)},
          {"R\xff"
           "ed",
           std::nullopt}}},
        {"all seven labels",
         FileTagSet({"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"}, 0, {}),
         {{"Orange", label(7)},
          {"Red", label(6)},
          {"Yellow", label(5)},
          {"Blue", label(4)},
          {"Purple", label(3)},
          {"Green", label(2)},
          {"Gray", label(1)}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SidebarTagPresentation::make(c.tags), c.expected) << c.name;
}

// Seven tags are one more than the strip draws. The limit belongs to the geometry, not to the
// presentations, so the tooltip still has the seventh name, in the same last-to-first order as the
// dots.
TEST(SidebarCellConfigurationTest, TooltipListsEveryNameEvenBeyondSixDots) {
    FileTagSet tags({"a", "b", "c", "d", "e", "f", "g"}, std::nullopt, std::nullopt);
    auto presentations = SidebarTagPresentation::make(tags);
    EXPECT_EQ(SidebarTagPresentation::tooltip(presentations), "g, f, e, d, c, b, a");
    EXPECT_EQ(tagStripGeometry(presentations.size()).dotCount, 6u);
}

TEST(SidebarCellConfigurationTest, StripGeometryForZeroToEightTags) {
    // From one dot on, the width is 10 plus 5.4 for each further dot: three give 10 + 2 * 5.4 =
    // 20.8 and six give 37, where it stays for seven and eight. No tags is a case of its own,
    // since the formula would give 4.6 instead of 0.
    const double widths[] = {0, 10, 15.4, 20.8, 26.2, 31.6, 37, 37, 37};
    for (std::size_t n = 0; n <= 8; ++n) {
        auto g = tagStripGeometry(n);
        EXPECT_EQ(g.dotCount, std::min<std::size_t>(n, 6)) << n;
        // Multiples of 5.4 have no exact double, hence the tolerance.
        EXPECT_NEAR(g.width, widths[n], 1e-9) << n;
        EXPECT_EQ(g.height, n == 0 ? 0.0 : 14.0) << n;
        ASSERT_EQ(g.dotX.size(), g.dotCount) << n;
        for (std::size_t i = 0; i < g.dotX.size(); ++i) EXPECT_NEAR(g.dotX[i], 5.4 * static_cast<double>(i), 1e-9);
    }
    // These values fit a dot 10 high centred in the given height: (14 - 10) / 2 is 2, and (25 -
    // 10) / 2 is 7.5, which comes down to the whole number 7.
    EXPECT_EQ(TagStripGeometry::dotTop(14), 2);
    EXPECT_EQ(TagStripGeometry::dotTop(25), 7);
    EXPECT_EQ(TagStripGeometry::neutralDotAlpha, 0.75);
}

// The two results are independent: how the file opens decides the alpha, and the Git status
// decides the colour class. An external file is therefore dimmed to 0.4 with or without a status,
// and a missing status gives no class, not an empty one.
TEST(SidebarCellConfigurationTest, AlphaAndTitleColourClassFollowTheConfiguration) {
    struct Case {
        model::FileOpenability openability;
        std::optional<git::GitFileStatus> status;
        double alpha;
        std::optional<std::string> colorClass;
    };
    const Case cases[] = {
        {model::FileOpenability::textEditor, std::nullopt, 1.0, std::nullopt},
        {model::FileOpenability::imageViewer, git::GitFileStatus::modified, 1.0, "git-modified"},
        {model::FileOpenability::pdfViewer, git::GitFileStatus::added, 1.0, "git-added"},
        {model::FileOpenability::external, git::GitFileStatus::untracked, 0.4, "git-untracked"},
        {model::FileOpenability::external, std::nullopt, 0.4, std::nullopt},
        {model::FileOpenability::textEditor, git::GitFileStatus::conflict, 1.0, "git-conflict"},
        {model::FileOpenability::textEditor, git::GitFileStatus::deleted, 1.0, "git-deleted"},
    };
    for (const auto& c : cases) {
        // A fresh configuration for each case keeps a status from carrying over into the next.
        SidebarItemCellConfiguration configuration;
        configuration.title = "notes.md";
        configuration.openability = c.openability;
        configuration.gitStatus = c.status;
        EXPECT_EQ(configuration.contentAlpha(), c.alpha);
        EXPECT_EQ(configuration.titleColorClass(), c.colorClass);
    }
}

// The class names in the sheet have to agree with the ones the title gets from titleColorClass, or
// a row would keep its plain colour.
TEST(SidebarCellConfigurationTest, GitStyleSheetGivesEachStatusItsColourPerAppearance) {
    for (auto appearance : {git::GitColorAppearance::light, git::GitColorAppearance::dark}) {
        const auto css = sidebar::sidebarGitStatusStyleSheet(appearance);
        for (auto status : {git::GitFileStatus::modified, git::GitFileStatus::added, git::GitFileStatus::deleted,
                            git::GitFileStatus::untracked, git::GitFileStatus::conflict}) {
            const auto c = git::gitStatusColor(appearance, status);
            char expected[120];
            // Channels run from 0 to 1 and are rounded to 0 to 255, so 0.5 becomes 128. The
            // expected text stops after the blue value, which leaves the rule's alpha unchecked.
            // The temporary string gives %s a terminated name and lives until the call returns.
            std::snprintf(expected, sizeof expected, ".sidebar-item-title.git-%s { color: rgba(%d, %d, %d,",
                          std::string(git::gitFileStatusName(status)).c_str(), int(std::lround(c.red * 255)),
                          int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)));
            EXPECT_NE(css.find(expected), std::string::npos) << css;
        }
    }
    // If both the sheet and gitStatusColor ignored the appearance, the loop above would still
    // pass; this comparison would not.
    EXPECT_NE(sidebar::sidebarGitStatusStyleSheet(git::GitColorAppearance::light),
              sidebar::sidebarGitStatusStyleSheet(git::GitColorAppearance::dark));
}

} // namespace sidebarCellConfigurationTests
