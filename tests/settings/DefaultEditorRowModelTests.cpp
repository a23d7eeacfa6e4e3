#include "settings/DefaultEditorRowModel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "FakeDefaultApplications.h"
#include "TestSupport.h"
#include "LogLines.h"

namespace defaultEditorRowModelTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using cli::FileTypeCategory;
using CategoryStatus = cli::DefaultEditorService::CategoryStatus;
using TypeStatus = cli::DefaultEditorService::TypeStatus;

namespace {

TypeStatus type(const std::string& extension, bool ours, std::optional<std::string> app = std::nullopt) {
    return TypeStatus{"text/" + extension, "." + extension, "text/" + extension, ours, std::move(app)};
}

struct SummaryCase {
    const char* name;
    std::vector<TypeStatus> types;
    DefaultEditorRowModel::Summary expected;
};

class DefaultEditorRowSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(DefaultEditorRowSummary, TrailingSideOfTheRow) {
    CategoryStatus status{FileTypeCategory::markdown, GetParam().types};
    EXPECT_EQ(DefaultEditorRowModel::summary(status), GetParam().expected);
}

const std::string kOther = "Text Editor";
const std::string kThird = "Notes";

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultEditorRowSummary,
    testing::Values(SummaryCase{"AllOurs", {type("md", true), type("markdown", true)}, {true, "Penvarro", false}},
                    SummaryCase{"NoTypes", {}, {true, "Penvarro", false}},
                    SummaryCase{"TwoOfFive",
                                {type("a", true), type("b", false, kOther), type("c", true), type("d", false),
                                 type("e", false)},
                                {false, "2/5", true}},
                    SummaryCase{"NoneOursDominantOther",
                                {type("a", false, kOther), type("b", false, kThird), type("c", false, kOther),
                                 type("d", false, kThird), type("e", false, kOther)},
                                {false, kOther, true}},
                    SummaryCase{"NoneOursNoNames", {type("a", false), type("b", false)}, {false, "", true}},
                    SummaryCase{"LongMarkupName",
                                {type("a", false, "<b>" + std::string(10000, 'x') + "</b>")},
                                {false, "<b>" + std::string(10000, 'x') + "</b>", true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultEditorRowModelTest, NamesAndTypeListsPerCategory) {
    const std::vector<std::pair<FileTypeCategory, std::string>> names = {{FileTypeCategory::markdown, "Markdown"},
                                                                         {FileTypeCategory::pdf, "PDF"},
                                                                         {FileTypeCategory::plainText, "Plain Text"},
                                                                         {FileTypeCategory::sourceCode, "Source Code"},
                                                                         {FileTypeCategory::dataFiles, "Data Files"}};
    for (const auto& [category, name] : names) {
        EXPECT_EQ(DefaultEditorRowModel::categoryName(category), name);
        EXPECT_EQ(DefaultEditorRowModel::hasTypeList(category), category != FileTypeCategory::pdf) << name;
    }
}

TEST(DefaultEditorRowModelTest, TypeListRowsPerTypeStatus) {
    CategoryStatus status{FileTypeCategory::sourceCode,
                          {type("c", true, "Penvarro"), type("py", false, kOther), type("rs", false)}};
    const auto rows = DefaultEditorRowModel::typeRows(status);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (DefaultEditorRowModel::TypeRow{"text/c", true, ".c", "Penvarro", false}));
    EXPECT_EQ(rows[1], (DefaultEditorRowModel::TypeRow{"text/py", false, ".py", kOther, true}));
    EXPECT_EQ(rows[2], (DefaultEditorRowModel::TypeRow{"text/rs", false, ".rs", "None", true}));
}

// The real service over the fake desktop store.
class DefaultEditorRowModelActions : public testing::Test {
protected:
    // Sees each refresh the service applies.
    platform::LogCapture capture;
    std::shared_ptr<FakeDefaultApplications> desktop = std::make_shared<FakeDefaultApplications>();
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    std::shared_ptr<cli::DefaultEditorService> service = std::make_shared<cli::DefaultEditorService>(
        desktop, [this] { return now; });
    DefaultEditorRowModel model{service};

    void SetUp() override { desktop->setFallback(cli::ApplicationInfo{"other.desktop", kOther}); }

    void refreshed(std::size_t applied) {
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return test::countLogLines(capture, "DefaultEditor", "[DefaultEditor] Default applications refreshed") >=
                   applied;
        }));
    }
    const CategoryStatus& status(FileTypeCategory category) {
        for (const auto& s : model.statuses()) {
            if (s.category == category) return s;
        }
        throw std::runtime_error("no such category");
    }
    bool allOurs(FileTypeCategory category) { return DefaultEditorRowModel::summary(status(category)).allPenvarro; }
};

TEST_F(DefaultEditorRowModelActions, ShowingTheSectionAsksForOneUnforcedRefresh) {
    EXPECT_EQ(service->refreshGeneration(), 0u);
    model.sectionShown();
    EXPECT_EQ(service->refreshGeneration(), 1u);
    refreshed(1);
    EXPECT_EQ(model.statuses().size(), 5u);
    // Shown again soon after: the last refresh is recent enough.
    model.sectionShown();
    EXPECT_EQ(service->refreshGeneration(), 1u);
    now += std::chrono::minutes(6);
    model.sectionShown();
    EXPECT_EQ(service->refreshGeneration(), 2u);
    refreshed(2);
}

TEST_F(DefaultEditorRowModelActions, EachButtonMakesItsClaim) {
    model.sectionShown();
    refreshed(1);
    ASSERT_TRUE(model.showsUseForAll());

    // A type list's "Use Penvarro": that type.
    const auto rows = DefaultEditorRowModel::typeRows(status(FileTypeCategory::sourceCode));
    ASSERT_GE(rows.size(), 2u);
    const auto firstType = rows[0].type;
    model.useForType(firstType, FileTypeCategory::sourceCode);
    refreshed(2);
    EXPECT_TRUE(DefaultEditorRowModel::typeRows(status(FileTypeCategory::sourceCode))[0].checked);
    EXPECT_FALSE(allOurs(FileTypeCategory::sourceCode));
    // Rows of that type (one type may have two rows) are the program's now, and no other.
    const auto sameType = std::count_if(rows.begin(), rows.end(),
                                        [&](const auto& row) { return row.type == firstType; });
    EXPECT_EQ(DefaultEditorRowModel::summary(status(FileTypeCategory::sourceCode)).text,
              std::to_string(sameType) + "/" + std::to_string(rows.size()));

    // A row's "Use Penvarro": its category only.
    model.useForCategory(FileTypeCategory::markdown);
    refreshed(3);
    EXPECT_TRUE(allOurs(FileTypeCategory::markdown));
    EXPECT_FALSE(allOurs(FileTypeCategory::pdf));
    EXPECT_TRUE(model.showsUseForAll());

    // "Use Penvarro for All": everything, and then the button goes.
    model.useForAll();
    refreshed(4);
    for (auto category : cli::allFileTypeCategories) EXPECT_TRUE(allOurs(category));
    EXPECT_FALSE(model.showsUseForAll());
    EXPECT_FALSE(desktop->claims().empty());
}

} // namespace

} // namespace defaultEditorRowModelTests
