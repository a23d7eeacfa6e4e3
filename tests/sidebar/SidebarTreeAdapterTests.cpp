/*
 * Checks the two calculations behind partial updates of the sidebar's rows: the single run of
 * children that differs between an old and a new list, and the ancestor folders to reload when
 * folders change. The splice tests turn short names into row identities and let the calculation
 * compare them by index through a callback. The reload test feeds in a set of changed folders with
 * an optional root and compares the resulting paths in sorted order. No window, disk content or
 * main loop is involved, so the tables can be extended freely.
 */
#include "sidebar/SidebarChildrenSplice.h"
#include "model/SidebarOutlineItemID.h"
#include "sidebar/SidebarReloadScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sidebarTreeAdapterTests {

using namespace penvarro;
using model::SidebarOutlineItemID;
using platform::FileURL;
using sidebar::SidebarChildrenSplice;
using sidebar::SidebarReloadScope;

namespace {

// The names are put under a made-up folder, so equal names give equal identities and nothing has
// to exist on disk.
std::vector<SidebarOutlineItemID> ids(const std::vector<std::string>& names) {
    std::vector<SidebarOutlineItemID> out;
    for (const auto& name : names) out.push_back(SidebarOutlineItemID::fileNode(FileURL("/tree/" + name)));
    return out;
}

// The splice between two lists of rows, each row compared by its identity.
std::optional<SidebarChildrenSplice> spliceBetween(const std::vector<SidebarOutlineItemID>& before,
                                                   const std::vector<SidebarOutlineItemID>& after) {
    // The index i belongs to the old list and j to the new one. Neither access is bounds-checked,
    // so this relies on the indexes staying below the two sizes passed in.
    return SidebarChildrenSplice::between(before.size(), after.size(),
                                          [&](std::size_t i, std::size_t j) { return before[i] == after[j]; });
}

// Sorting lets the expected lists be written in path order, whatever order the URLs arrive in.
// Duplicates are kept, so a folder reported twice would show up as a mismatch.
std::vector<std::string> paths(std::vector<FileURL> urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.path());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SidebarTreeAdapterTest, ChildrenChangeByTheSmallestSplice) {
    struct Case {
        std::vector<std::string> before, after;
        std::optional<SidebarChildrenSplice> splice;
    };
    // The three numbers are the first differing row, the rows taken out there and the rows put in.
    // For a b c -> a x c the equal head is a and the equal tail is c, which leaves one row out and
    // one in at index 1. Equal lists, two empty ones included, give no splice at all.
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {"a", "b", "c"}, std::nullopt},
        {{}, {}, std::nullopt},
        {{}, {"a", "b"}, SidebarChildrenSplice{0, 0, 2}},
        {{"a", "b"}, {}, SidebarChildrenSplice{0, 2, 0}},
        {{"a", "b", "c"}, {"a", "x", "c"}, SidebarChildrenSplice{1, 1, 1}},
        {{"a", "c"}, {"a", "b", "c"}, SidebarChildrenSplice{1, 0, 1}},
        {{"a", "b", "c"}, {"b", "c"}, SidebarChildrenSplice{0, 1, 0}},
        {{"a", "b"}, {"a", "b", "c"}, SidebarChildrenSplice{2, 0, 1}},
        // A row that repeats is not counted twice by the head and the tail.
        {{"a", "b"}, {"a", "b", "b"}, SidebarChildrenSplice{2, 0, 1}},
        // A rename that moves the row: everything between its old and new place.
        {{"a", "b", "c", "d"}, {"b", "c", "d", "e"}, SidebarChildrenSplice{0, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before) + " -> " + testing::PrintToString(c.after));
        EXPECT_EQ(spliceBetween(ids(c.before), ids(c.after)), c.splice);
    }
}

TEST(SidebarTreeAdapterTest, OneRenameInTenThousandRowsIsOneSpliceOfOneRow) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("note-" + std::to_string(100000 + i) + ".md");
    auto renamed = names;
    // The new name replaces the one at index 5000, which was note-105000.md. That leaves 5000
    // equal rows before it and 4999 after it, hence a splice of one row for one row.
    renamed[5000] = "note-" + std::to_string(105000) + "-renamed.md";
    EXPECT_EQ(spliceBetween(ids(names), ids(renamed)), (SidebarChildrenSplice{5000, 1, 1}));
}

// The form that asks the caller whether two rows are one (rows compared by node before path)
// finds the same splice, asking about each row of a long list at most once.
TEST(SidebarTreeAdapterTest, TheRowTestFormFindsTheSameSpliceAskingEachRowOnce) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("note-" + std::to_string(100000 + i) + ".md");
    auto renamed = names;
    renamed[5000] = "note-105000-renamed.md";
    const auto before = ids(names), after = ids(renamed);
    std::size_t asked = 0;
    const auto splice = SidebarChildrenSplice::between(before.size(), after.size(), [&](std::size_t i, std::size_t j) {
        ++asked;
        return before[i] == after[j];
    });
    EXPECT_EQ(splice, (SidebarChildrenSplice{5000, 1, 1}));
    // Walking from the head asks about 5000 equal rows and the renamed one, and walking from the
    // tail about the other 4999, which makes 10000. The limit leaves room for one more question
    // where the two walks meet.
    EXPECT_LE(asked, before.size() + 1);
    // Lists of different lengths, and none at all.
    EXPECT_EQ(SidebarChildrenSplice::between(3, 2, [](std::size_t i, std::size_t j) { return i == j; }),
              (SidebarChildrenSplice{2, 1, 0}));
    // The callback calls any pair different, yet with no rows on either side there is nothing to
    // replace, so the answer is still no splice.
    EXPECT_EQ(SidebarChildrenSplice::between(0, 0, [](std::size_t, std::size_t) { return false; }), std::nullopt);
}

TEST(SidebarTreeAdapterTest, ChangedFoldersReloadTheirAncestorsUpToTheRoot) {
    const FileURL root("/home/u/notes", true);
    struct Case {
        std::string what;
        std::vector<std::string> changed;
        std::optional<FileURL> root;
        std::vector<std::string> ancestors;
    };
    // The expected folders lie strictly between the root and the changed folder: for
    // /home/u/notes/a/b/c they are a and a/b, without c itself and without the root. With no root
    // the climb ends at / and includes it, whereas with / as the root it is left out like any
    // other root.
    const std::vector<Case> cases = {
        {"a folder at the top level", {"/home/u/notes/a"}, root, {}},
        {"a deep folder", {"/home/u/notes/a/b/c"}, root, {"/home/u/notes/a", "/home/u/notes/a/b"}},
        {"siblings share their ancestors",
         {"/home/u/notes/a/b/c", "/home/u/notes/a/b/d"},
         root,
         {"/home/u/notes/a", "/home/u/notes/a/b"}},
        {"the root itself", {"/home/u/notes"}, root, {}},
        {"outside the root", {"/home/u/other/x"}, root, {}},
        {"a name that only starts like the root", {"/home/u/notes-old/x"}, root, {}},
        {"no root: up to the file system's root", {"/a/b"}, std::nullopt, {"/", "/a"}},
        {"the root is /", {"/a/b"}, FileURL("/", true), {"/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unordered_set<FileURL> changed;
        for (const auto& path : c.changed) changed.insert(FileURL(path, true));
        EXPECT_EQ(paths(SidebarReloadScope::ancestorRows(changed, c.root)), c.ancestors);
    }
}

} // namespace sidebarTreeAdapterTests
