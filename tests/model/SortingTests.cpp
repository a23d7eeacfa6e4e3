/*
 * Checks the natural ordering of names and the ordering of file nodes built on it. Two pairs of
 * functions have to agree: naturalCompare with the byte order of naturalSortKey, and the list
 * order from sortOrder with the single comparison sortsBefore. Hand-written tables and lists fix
 * the rules, then seeded random input looks for disagreement. The last test makes sure that dates
 * come from the entries alone and not from the disk.
 */
#include <random>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileNode.h"
#include "model/NaturalCompare.h"
#include <nlohmann/json.hpp>

namespace sortingTests {

using penvarro::model::FileNode;
using penvarro::model::FileOpenability;
using penvarro::model::SortCriterion;
using penvarro::model::SortDirection;
using penvarro::model::SortPreference;
using penvarro::platform::FileURL;
using namespace std::chrono_literals;

namespace {

// Builds a node under a folder that is not meant to exist, so its dates can come only from the day
// given. A package is also flagged as a folder, as FileNode::make is told both. Without a day the
// node stays dateless.
FileNode::Ptr node(const std::string& name, bool isFolder = false, std::optional<int> day = std::nullopt,
                   bool isPackage = false) {
    auto n = FileNode::make(FileURL(std::filesystem::path("/nonexistent-root/" + name)), isFolder || isPackage,
                            isPackage, FileOpenability::textEditor);
    if (day) {
        // Day 5 becomes 120 hours after the clock's epoch. Both dates get the same value, so
        // sorting by creation or by modification sees the same data.
        n->cachedModificationDate = FileNode::Date(std::chrono::hours(24 * *day));
        n->cachedCreationDate = n->cachedModificationDate;
    }
    return n;
}

std::vector<std::string> names(const std::vector<FileNode::Ptr>& nodes) {
    std::vector<std::string> result;
    for (const auto& n : nodes) result.push_back(n->url().lastPathComponent());
    return result;
}

// Reorders nodes the way the tree loader does: by the order sortOrder gives for their entries.
void sortNodes(std::vector<FileNode::Ptr>& nodes, const SortPreference& preference) {
    // Each entry points at the URL held by its node, so nodes must stay alive and unchanged until
    // sortOrder has returned; that is why the result is gathered in a second vector.
    std::vector<FileNode::SortEntry> entries;
    for (const auto& n : nodes)
        entries.push_back({&n->url(), n->isFolder(), n->cachedModificationDate, n->cachedCreationDate});
    std::vector<FileNode::Ptr> sorted;
    // sortOrder returns positions in entries, which match those in nodes: an answer of 2, 0, 1
    // would put nodes[2] first.
    for (auto index : FileNode::sortOrder(entries, preference)) sorted.push_back(nodes[index]);
    nodes = std::move(sorted);
}

// Comparisons promise only a sign, and std::string::compare may return any magnitude, so results
// are reduced to -1, 0 or 1 before they are compared.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

TEST(NaturalCompareTests, OrderTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Digit runs compare by value, so "file2" precedes "file10". Case only breaks ties: "a"
    // precedes "B", yet "A" precedes "a". Leading zeros also break ties, with "007" before "7".
    // The escaped bytes are É (C3 89) and é (C3 A9), which follow the same case rule and sort
    // after "z".
    const Case cases[] = {
        {"file2", "file10", -1}, {"File2", "file10", -1}, {"a", "B", -1},
        {"B", "a", 1},           {"abc", "abc", 0},       {"A", "a", -1},
        {"file01", "file1", -1}, {"x", "x1", -1},         {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", -1},
        {"z", "\xc3\xa9", -1},   {"a-1", "a1", -1},       {"10", "9", 1},
        {"007", "7", -1},        {"a.md", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(penvarro::model::naturalCompare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // The same table is run through the keys, whose plain string comparison has to give the
        // order that the direct comparison gives.
        EXPECT_EQ(sign(penvarro::model::naturalSortKey(c.a).compare(penvarro::model::naturalSortKey(c.b))), c.expected)
            << "key " << c.a << " vs " << c.b;
    }
}

TEST(NaturalCompareTests, SortKeyAgreesWithCompareOnRandomNames) {
    // A fixed seed makes the standard generator yield the same sequence on each run, so a failing
    // pair can be reproduced.
    std::mt19937 random(7);
    // The pieces aim at the hard spots: "0" and "00" build runs with leading zeros, é and É differ
    // only in case, and FF is a byte that is not valid UTF-8.
    const std::string alphabet[] = {"a", "A", "b", "0",        "1",        "9", "00",
                                    ".", "-", " ", "\xc3\xa9", "\xc3\x89", "z", "\xff"};
    auto make = [&] {
        std::string s;
        // Zero to five pieces, so empty names occur, and short names make equal pairs likely
        // enough to test the zero result.
        int length = static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i) s += alphabet[random() % std::size(alphabet)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        auto a = make();
        auto b = make();
        ASSERT_EQ(sign(penvarro::model::naturalCompare(a, b)),
                  sign(penvarro::model::naturalSortKey(a).compare(penvarro::model::naturalSortKey(b))))
            << a << " vs " << b;
        // Swapping the arguments must flip the sign. For equal names this also requires zero both
        // ways.
        ASSERT_EQ(sign(penvarro::model::naturalCompare(a, b)), -sign(penvarro::model::naturalCompare(b, a)));
    }
}

TEST(SortPreferenceTests, DefaultsAndJSON) {
    SortPreference preference;
    EXPECT_EQ(preference.criterion, SortCriterion::name);
    EXPECT_EQ(preference.direction, SortDirection::ascending);
    EXPECT_TRUE(preference.pinFoldersToTop);
    // Dates default to newest first, while the extension criterion starts ascending.
    EXPECT_EQ(penvarro::model::defaultDirection(SortCriterion::dateModified), SortDirection::descending);
    EXPECT_EQ(penvarro::model::defaultDirection(SortCriterion::dateCreated), SortDirection::descending);
    EXPECT_EQ(penvarro::model::defaultDirection(SortCriterion::extension), SortDirection::ascending);

    SortPreference p{SortCriterion::dateCreated, SortDirection::descending, false};
    EXPECT_EQ(SortPreference::fromJSON(p.toJSON()), p);
    // Fixes the exact stored text, key order included, since saved preferences have to stay
    // readable.
    EXPECT_EQ(p.toJSON().dump(), R"({"criterion":"dateCreated","direction":"descending","pinFoldersToTop":false})");
    EXPECT_THROW(SortPreference::fromJSON(
                     nlohmann::json::parse(R"({"criterion":"size","direction":"ascending","pinFoldersToTop":true})")),
                 penvarro::model::DecodingError);
    // A missing pinFoldersToTop is an error here and is not filled in with the type's default of
    // true.
    EXPECT_THROW(SortPreference::fromJSON(nlohmann::json::parse(R"({"criterion":"name","direction":"ascending"})")),
                 penvarro::model::DecodingError);
}

TEST(SortingTests, SortsBeforeFollowsTheSingleComparisonRules) {
    SortPreference byName;
    auto dir = node("zdir", true);
    auto pkg = node("a.app", false, std::nullopt, true);
    // Folders first; a package sorts with files.
    EXPECT_TRUE(FileNode::sortsBefore(*dir, pkg->url(), false, std::nullopt, std::nullopt, byName));
    // By name a.app would precede zdir, so the false answer comes from pinning folders. With
    // pinning off, below, the name decides and the answer turns to true.
    EXPECT_FALSE(FileNode::sortsBefore(*pkg, dir->url(), true, std::nullopt, std::nullopt, byName));
    SortPreference mixed{SortCriterion::name, SortDirection::ascending, false};
    EXPECT_TRUE(FileNode::sortsBefore(*pkg, dir->url(), true, std::nullopt, std::nullopt, mixed));
    // A tie answers false in both directions.
    auto same = node("same.md");
    EXPECT_FALSE(FileNode::sortsBefore(*same, same->url(), false, std::nullopt, std::nullopt, byName));
    // Descending cannot simply negate the ascending answer: for a tie that would give true, and a
    // node would come before itself.
    EXPECT_FALSE(FileNode::sortsBefore(*same, same->url(), false, std::nullopt, std::nullopt,
                                       {SortCriterion::name, SortDirection::descending, true}));

    // Without a date: never before ascending, always before descending, whatever the other has.
    auto dateless = node("m.md");
    SortPreference asc{SortCriterion::dateModified, SortDirection::ascending, true};
    SortPreference desc{SortCriterion::dateModified, SortDirection::descending, true};
    // 24 hours is the date node() gives for day 1, so this value ties with the node dated day 1
    // further down.
    auto otherDate = FileNode::Date(std::chrono::hours(24));
    EXPECT_FALSE(FileNode::sortsBefore(*dateless, node("a.md")->url(), false, otherDate, otherDate, asc));
    EXPECT_TRUE(FileNode::sortsBefore(*dateless, node("a.md")->url(), false, otherDate, otherDate, desc));
    EXPECT_FALSE(FileNode::sortsBefore(*dateless, node("a.md")->url(), false, std::nullopt, std::nullopt, asc));
    EXPECT_TRUE(FileNode::sortsBefore(*dateless, node("a.md")->url(), false, std::nullopt, std::nullopt, desc));

    // Equal dates fall back to the names.
    auto dated = node("b.md", false, 1);
    EXPECT_FALSE(FileNode::sortsBefore(*dated, node("a.md")->url(), false, otherDate, otherDate, asc));
    EXPECT_TRUE(FileNode::sortsBefore(*dated, node("c.md")->url(), false, otherDate, otherDate, asc));
    // Extension, then name.
    SortPreference byExt{SortCriterion::extension, SortDirection::ascending, true};
    // "c" precedes "md", which outweighs z.c coming after a.md by name.
    EXPECT_TRUE(FileNode::sortsBefore(*node("z.c"), node("a.md")->url(), false, std::nullopt, std::nullopt, byExt));
    EXPECT_TRUE(FileNode::sortsBefore(*node("a.md"), node("b.md")->url(), false, std::nullopt, std::nullopt, byExt));
}

TEST(SortingTests, SortOrderWithDatelessNodesInBothDirections) {
    auto make = [] {
        // Rebuilt for each case, because sortNodes reorders its argument. The input mixes two
        // dateless files, a folder, and two nodes that share day 5.
        return std::vector<FileNode::Ptr>{node("n2.md"), node("old.md", false, 1), node("dir", true, 5),
                                          node("n1.md"), node("new.md", false, 9), node("mid.md", false, 5)};
    };
    auto nodes = make();
    sortNodes(nodes, {SortCriterion::dateModified, SortDirection::ascending, true});
    // The pinned folder leads although its day 5 is not the earliest; then come days 1, 5 and 9,
    // and the dateless files last, by name.
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"dir", "old.md", "mid.md", "new.md", "n1.md", "n2.md"}));
    nodes = make();
    sortNodes(nodes, {SortCriterion::dateModified, SortDirection::descending, true});
    // The files are exactly reversed, dateless ones first and n2 before n1, while the folder stays
    // on top.
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"dir", "n2.md", "n1.md", "new.md", "mid.md", "old.md"}));
    nodes = make();
    sortNodes(nodes, {SortCriterion::dateCreated, SortDirection::ascending, false});
    // Without pinning, dir takes its place by date. It ties with mid.md on day 5, and the name
    // puts it first.
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"old.md", "dir", "mid.md", "new.md", "n1.md", "n2.md"}));
}

TEST(SortingTests, SortOrderAgreesWithSortsBeforeWhereItIsDefined) {
    std::mt19937 random(11);
    std::vector<FileNode::Ptr> nodes;
    // The -i at the end makes all 300 names distinct, so no two nodes tie completely. It also
    // follows the dot, which makes it part of the extension.
    for (int i = 0; i < 300; ++i) {
        std::string name = "f" + std::to_string(random() % 50) +
                           (i % 3 == 0   ? ".md"
                            : i % 3 == 1 ? ".c"
                                         : ".TXT") +
                           "-" + std::to_string(i);
        // Every node gets a date here, which keeps the dateless cases out of this comparison. With
        // 300 nodes on 20 days, many dates tie and the names have to decide. About one node in
        // five is a folder.
        nodes.push_back(node(name, random() % 5 == 0, static_cast<int>(random() % 20)));
    }
    const auto asOptional = [](const penvarro::model::OptionalDate& date) {
        return date ? std::optional(*date) : std::nullopt;
    };
    for (auto criterion : penvarro::model::allCases<SortCriterion>()) {
        for (auto direction : penvarro::model::allCases<SortDirection>()) {
            for (bool pin : {true, false}) {
                SortPreference preference{criterion, direction, pin};
                // Copies the list of pointers, so each combination starts from the same unsorted
                // order.
                auto sorted = nodes;
                sortNodes(sorted, preference);
                // Writing i + 1 < size() avoids subtracting from an unsigned size, which would
                // wrap on an empty list.
                for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
                    const auto& next = *sorted[i + 1];
                    // Every neighbour pair: the later one is never strictly before the earlier.
                    ASSERT_FALSE(FileNode::sortsBefore(next, sorted[i]->url(), sorted[i]->isFolder(),
                                                       asOptional(sorted[i]->cachedModificationDate),
                                                       asOptional(sorted[i]->cachedCreationDate), preference))
                        << rawValue(criterion) << " " << rawValue(direction) << " at " << i;
                }
            }
        }
    }
}

// Dates come with the entries (the folder's listing reads them on its worker): an entry given
// none sorts as dateless, whatever its file on the disk says, and the sort never asks the disk.
TEST(SortingTests, MissingDatesAreNeverReadFromDisk) {
    penvarro::test::TempDir dir;
    auto older = dir.write("older.md", "x");
    auto newer = dir.write("newer.md", "x");
    // Makes the disk disagree with the names: by file date older.md would come first ascending, by
    // name newer.md does.
    std::filesystem::last_write_time(older, std::filesystem::file_time_type::clock::now() - 10h);
    const SortPreference ascending{SortCriterion::dateModified, SortDirection::ascending, true};
    std::vector<FileNode::Ptr> nodes{FileNode::make(FileURL(older), false, false, FileOpenability::textEditor),
                                     FileNode::make(FileURL(newer), false, false, FileOpenability::textEditor)};
    // Both dateless: names decide, newer.md before older.md.
    sortNodes(nodes, ascending);
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"newer.md", "older.md"}));
    // A dateless node is never before a dated one ascending, though its file is older.
    const auto now = std::chrono::system_clock::now();
    // After the sort nodes[1] is older.md. Its file is ten hours older than the date passed in, so
    // a look at the disk would turn this answer to true.
    EXPECT_FALSE(FileNode::sortsBefore(*nodes[1], nodes[0]->url(), false, now, now, ascending));
}

} // namespace sortingTests
