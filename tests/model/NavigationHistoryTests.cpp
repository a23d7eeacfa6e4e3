/*
 * Exercises a history of visited files with a current position that moves back and forward, as in
 * a browser. The fixture hands it an existence check that looks names up in a set, so a test can
 * make files vanish and return without touching the disk. Walking and jumping drop vanished files
 * from the list, while the menu lists merely leave them out. Most tests therefore check both the
 * entries and the current index after a step.
 */
#include "model/NavigationHistory.h"

#include <set>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace navigationHistoryTests {

using penvarro::model::NavigationHistory;
using penvarro::platform::FileURL;

namespace {

class NavigationHistoryTests : public ::testing::Test {
protected:
    std::set<std::string> missing;
    // The set is consulted at the time of each call, so changing missing affects entries recorded
    // earlier.
    NavigationHistory history{[this](const FileURL& url) { return missing.count(url.lastPathComponent()) == 0; }};

    static FileURL url(const std::string& name) { return FileURL(std::filesystem::path("/docs/" + name)); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& e : history.entries()) result.push_back(e.lastPathComponent());
        return result;
    }
    void record(std::initializer_list<const char*> list) {
        for (auto name : list) history.recordVisit(url(name));
    }
};

} // namespace

TEST_F(NavigationHistoryTests, RecordingVisits) {
    EXPECT_EQ(history.currentIndex(), -1);
    record({"A", "B", "C"});
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(history.currentIndex(), 2);
    // Visiting the current file again adds nothing.
    record({"C"});
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(history.goBack(), url("B"));
    // The current entry is B, so recording D cuts off C, which lay ahead. A is added again
    // afterwards because just the current entry is compared, not the whole list.
    record({"D"});
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(history.currentIndex(), 2);
    record({"A"});
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "D", "A"}));
}

TEST_F(NavigationHistoryTests, CapacityIsFifty) {
    for (int i = 0; i < 51; ++i) history.recordVisit(url("f" + std::to_string(i)));
    EXPECT_EQ(history.entries().size(), 50u);
    EXPECT_EQ(history.currentIndex(), 49);
    // The 51st visit pushes out f0, and the index stays on the last entry, 49.
    EXPECT_EQ(history.entries().front(), url("f1"));
}

TEST_F(NavigationHistoryTests, WalkingSkipsAndDropsMissingFiles) {
    record({"A", "B", "C"});
    missing = {"B"};
    // Starting at C, the walk finds B gone, removes it and goes on to A.
    EXPECT_EQ(history.goBack(), url("A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(history.currentIndex(), 0);

    missing.clear();
    // With A current, recording B cuts off the old C, and C is then appended again.
    record({"B", "C"});
    // Entries A, B, C again with the current one at A.
    ASSERT_EQ(history.goTo(url("A")), url("A"));
    missing = {"B"};
    EXPECT_EQ(history.goForward(), url("C"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    // Removing B moves C from index 2 to 1, and the current index must follow.
    EXPECT_EQ(history.currentIndex(), 1);
}

TEST_F(NavigationHistoryTests, GoBackWhenEverythingEarlierIsGone) {
    record({"A", "B", "C"});
    missing = {"A", "B"};
    // With no earlier file left, the walk returns nothing but still removes A and B. C stays
    // current while its index falls from 2 to 0.
    EXPECT_EQ(history.goBack(), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"C"});
    EXPECT_EQ(history.currentIndex(), 0);
    EXPECT_FALSE(history.canGoBack());
    EXPECT_FALSE(history.canGoForward());
}

TEST_F(NavigationHistoryTests, GoTo) {
    record({"A", "B"});
    EXPECT_EQ(history.goTo(url("Z")), std::nullopt);
    EXPECT_EQ(names().size(), 2u);
    // Paths are compared in normalised form, so /docs/./A finds A.
    EXPECT_EQ(history.goTo(FileURL(std::filesystem::path("/docs/./A"))), url("A"));
    EXPECT_EQ(history.currentIndex(), 0);

    NavigationHistory single([](const FileURL&) { return false; });
    single.recordVisit(url("only"));
    EXPECT_EQ(single.goTo(url("only")), std::nullopt);
    EXPECT_TRUE(single.entries().empty());
    // Emptying the list this way leaves the index at 0, not at the -1 of a new history. The next
    // visit must then become entry 0 without looking for a current entry.
    EXPECT_EQ(single.currentIndex(), 0);
    single.recordVisit(url("next"));
    EXPECT_EQ(single.entries().size(), 1u);
    EXPECT_EQ(single.currentIndex(), 0);
}

TEST_F(NavigationHistoryTests, MenuEntries) {
    for (int i = 0; i < 20; ++i) history.recordVisit(url("f" + std::to_string(i)));
    ASSERT_EQ(history.goTo(url("f15")), url("f15"));
    missing = {"f12"};
    auto back = history.backEntries(10);
    // The limit applies before vanished files are left out: the ten entries from f14 down to f5
    // lose f12, and f4 is not brought in to fill the gap.
    ASSERT_EQ(back.size(), 9u);
    EXPECT_EQ(back.front(), url("f14"));
    EXPECT_EQ(back.back(), url("f5"));
    auto forward = history.forwardEntries(10);
    EXPECT_EQ(forward.size(), 4u);
    EXPECT_EQ(forward.front(), url("f16"));
    // Building the menus has removed nothing, not even f12.
    EXPECT_EQ(history.entries().size(), 20u);

    ASSERT_EQ(history.goTo(url("f19")), url("f19"));
    EXPECT_TRUE(history.forwardEntries(10).empty());
    ASSERT_EQ(history.goTo(url("f0")), url("f0"));
    EXPECT_TRUE(history.backEntries(10).empty());
}

TEST_F(NavigationHistoryTests, ObserversHearOnlyOfChanges) {
    record({"A"});
    int changes = 0;
    // The first function reads the values to be watched, and the second runs when one of them
    // changes.
    penvarro::platform::withObservationTracking(
        [&] {
            (void)history.entries();
            (void)history.currentIndex();
        },
        [&] { ++changes; });
    record({"A"});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(history.goTo(url("missing")), std::nullopt);
    EXPECT_EQ(changes, 0);
    record({"B"});
    // The visit changes both the entries and the index, yet the observer is to be told once.
    EXPECT_EQ(changes, 1);
}

} // namespace navigationHistoryTests
