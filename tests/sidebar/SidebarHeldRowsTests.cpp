// A list model whose changes are held back and then told as one: what it tells, replayed on the
// items it showed before, gives the items it shows after, whatever changed meanwhile.
#include "sidebar/SidebarHeldRows.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace sidebarHeldRowsTests {

using penvarro::sidebar::SidebarHeldRows;

namespace {

struct Change {
    guint position, removed, added;
    bool operator==(const Change& o) const {
        return std::tie(position, removed, added) == std::tie(o.position, o.removed, o.added);
    }
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << "(" << c.position << ", -" << c.removed << ", +" << c.added << ")";
}

// A source list of plain objects, the held model over it, and every change the held model told.
class SidebarHeldRowsTest : public testing::Test {
protected:
    void SetUp() override {
        source_ = g_list_store_new(G_TYPE_OBJECT);
        for (int i = 0; i < 10; ++i) append();
        held_ = SidebarHeldRows::create(G_LIST_MODEL(source_));
        g_signal_connect(held_, "items-changed", G_CALLBACK(+[](GListModel*, guint p, guint r, guint a, gpointer d) {
                             static_cast<std::vector<Change>*>(d)->push_back({p, r, a});
                         }),
                         &told_);
    }
    void TearDown() override {
        g_object_unref(held_);
        g_object_unref(source_);
    }
    void append() {
        GObject* item = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
        g_list_store_append(source_, item);
        g_object_unref(item);
    }
    // Removes `removed` items at `position` and puts `added` new ones there.
    void splice(const Change& change) {
        std::vector<gpointer> fresh;
        for (guint i = 0; i < change.added; ++i) fresh.push_back(g_object_new(G_TYPE_OBJECT, nullptr));
        g_list_store_splice(source_, change.position, change.removed, fresh.data(), change.added);
        for (auto* item : fresh) g_object_unref(item);
    }
    static std::vector<gpointer> items(GListModel* model) {
        std::vector<gpointer> all;
        for (guint i = 0, n = g_list_model_get_n_items(model); i < n; ++i) {
            gpointer item = g_list_model_get_item(model, i);
            all.push_back(item);
            g_object_unref(item);
        }
        return all;
    }

    GListStore* source_ = nullptr;
    GListModel* held_ = nullptr;
    std::vector<Change> told_;
};

struct HeldCase {
    const char* name;
    std::vector<Change> changes;
    Change told;
};

class SidebarHeldRowsCaseTest : public SidebarHeldRowsTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(SidebarHeldRowsCaseTest, TellsOneChangeThatTurnsTheItemsBeforeIntoTheItemsAfter) {
    const auto before = items(held_);
    SidebarHeldRows::hold(held_);
    for (const auto& change : GetParam().changes) splice(change);
    // Held: nothing told, and the count is the one the views know.
    EXPECT_TRUE(told_.empty());
    EXPECT_EQ(g_list_model_get_n_items(held_), before.size());
    SidebarHeldRows::release(held_);

    const Change& expected = GetParam().told;
    if (!expected.removed && !expected.added) {
        // Back as they were: nothing to tell.
        EXPECT_TRUE(told_.empty());
        EXPECT_EQ(items(held_), before);
        return;
    }
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0], expected);
    // The views' old items with the change applied are the items now.
    const auto after = items(G_LIST_MODEL(source_));
    std::vector<gpointer> replayed(before.begin(), before.begin() + told_[0].position);
    for (guint i = 0; i < told_[0].added; ++i) replayed.push_back(after[told_[0].position + i]);
    replayed.insert(replayed.end(), before.begin() + told_[0].position + told_[0].removed, before.end());
    EXPECT_EQ(replayed, after);
    EXPECT_EQ(items(held_), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SidebarHeldRowsCaseTest,
    testing::Values(HeldCase{"OneFolderOpened", {{3, 0, 2}}, {3, 0, 2}},
                    // Folders opened top down: the span from the first to the last, the end untouched.
                    HeldCase{"FoldersOpenedTopDown", {{1, 0, 3}, {6, 0, 2}}, {1, 2, 7}},
                    HeldCase{"FoldersOpenedBottomUp", {{8, 0, 1}, {2, 0, 3}}, {2, 6, 10}},
                    HeldCase{"ClosedThenOpenedAbove", {{5, 3, 0}, {0, 0, 1}}, {0, 8, 6}},
                    HeldCase{"RowsAddedAtTheEnd", {{10, 0, 4}}, {10, 0, 4}},
                    HeldCase{"EveryRowReplaced", {{0, 10, 2}}, {0, 10, 2}},
                    HeldCase{"AddedThenRemovedAgain", {{4, 0, 3}, {4, 3, 0}}, {4, 0, 0}}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(SidebarHeldRowsTest, WithoutAHoldEveryChangeIsToldAsItHappens) {
    splice({2, 1, 3});
    splice({0, 0, 1});
    EXPECT_EQ(told_, (std::vector<Change>{{2, 1, 3}, {0, 0, 1}}));
    EXPECT_EQ(items(held_), items(G_LIST_MODEL(source_)));
}

TEST_F(SidebarHeldRowsTest, HoldsNestAndAFlushTellsWhatIsHeldSoFar) {
    SidebarHeldRows::hold(held_);
    SidebarHeldRows::hold(held_);
    splice({1, 0, 2});
    SidebarHeldRows::release(held_);
    // One hold is left: nothing told, and the count is still the one from before.
    EXPECT_TRUE(told_.empty());
    EXPECT_EQ(g_list_model_get_n_items(held_), 10u);
    // A flush tells and goes on holding.
    SidebarHeldRows::flush(held_);
    EXPECT_EQ(told_, (std::vector<Change>{{1, 0, 2}}));
    splice({0, 1, 0});
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(g_list_model_get_n_items(held_), 12u);
    SidebarHeldRows::release(held_);
    EXPECT_EQ(told_, (std::vector<Change>{{1, 0, 2}, {0, 1, 0}}));
    // No longer held: the next change is told at once.
    splice({0, 0, 1});
    EXPECT_EQ(told_.size(), 3u);
    // Nothing held: a release tells nothing more.
    SidebarHeldRows::release(held_);
    EXPECT_EQ(told_.size(), 3u);
    EXPECT_EQ(items(held_), items(G_LIST_MODEL(source_)));
}

} // namespace

} // namespace sidebarHeldRowsTests
