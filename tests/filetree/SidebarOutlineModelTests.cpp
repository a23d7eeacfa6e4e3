/*
 * Builds FileNode trees in memory and checks what the sidebar outline derives from them: the rows
 * under a node, the signature that tells whether the content changed, and the identity of items.
 * The paths, such as /r/src, are made up, and no test creates them on disk. Each test stands
 * alone, and the small helpers below only keep the trees readable.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "filetree/SidebarOutlineController.h"
#include "model/SidebarOutlineItemID.h"

namespace sidebarOutlineModelTests {

using namespace penvarro;
using filetree::SidebarOutlineController;
using filetree::SidebarSectionItem;
using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;

namespace {

// Leaving out the children gives a folder that has not been read yet. That differs from passing an
// empty vector, which gives a folder known to be empty. The tests use both: /u/v has no list, /m/a
// has an empty one.
FileNode::Ptr folder(const std::string& path, std::optional<std::vector<FileNode::Ptr>> children = std::nullopt) {
    auto node = FileNode::make(FileURL(path, true), true, false, model::FileOpenability::textEditor);
    node->children = std::move(children);
    return node;
}

FileNode::Ptr file(const std::string& path) {
    return FileNode::make(FileURL(path), false, false, model::FileOpenability::textEditor);
}

// The package flag is what stops folding here: /p/App.app is the sole child of /p and a directory,
// yet it stays a row of its own.
FileNode::Ptr package(const std::string& path) {
    return FileNode::make(FileURL(path, true), true, true, model::FileOpenability::external);
}

std::vector<std::string> names(const std::vector<FileNode::Ptr>& nodes) {
    std::vector<std::string> result;
    for (const auto& node : nodes) result.push_back(node->url().lastPathComponent());
    return result;
}

TEST(SidebarOutlineModel, ChildrenFoldChainsOfSoleSubfolders) {
    SidebarOutlineController outline;
    EXPECT_TRUE(outline.children().empty()) << "no root, no rows";

    // The sole child of /r is a folder, so src gets no row and its files move up to the top.
    outline.fileTreeRoot = folder("/r", std::vector{folder("/r/src", std::vector{file("/r/src/x"), file("/r/src/y")})});
    EXPECT_EQ(names(outline.children()), (std::vector<std::string>{"x", "y"}));
    // A section item yields nothing from this call even though a root with rows is set.
    auto section = std::make_shared<SidebarSectionItem>(SidebarOutlineItemID::browseSection(), "Current Location",
                                                        true);
    EXPECT_TRUE(outline.children(section).empty());

    // Two children end the chain at /m, so the folder a stays a row beside b although it is empty.
    auto mixed = folder("/m", std::vector{folder("/m/a", std::vector<FileNode::Ptr>{}), file("/m/b")});
    EXPECT_EQ(names(outline.children(mixed)), (std::vector<std::string>{"a", "b"}));
    auto withPackage = folder("/p", std::vector{package("/p/App.app")});
    EXPECT_EQ(names(outline.children(withPackage)), std::vector<std::string>{"App.app"});
    auto unloadedTail = folder("/u", std::vector{folder("/u/v")});
    EXPECT_TRUE(outline.children(unloadedTail).empty()) << "folded onto v, which is not read yet";

    // c holds only a, a holds only b, and b holds a file, so the chain ends at b. The name and the
    // rows must agree on that end: c/a/b is the label, and z, the child of b, is the row.
    auto chain = folder("/c",
                        std::vector{folder("/c/a", std::vector{folder("/c/a/b", std::vector{file("/c/a/b/z")})})});
    EXPECT_EQ(FileNode::compactChainName(*chain), "c/a/b");
    EXPECT_EQ(names(outline.children(chain)), std::vector<std::string>{"z"});
    EXPECT_EQ(FileNode::compactChainName(*mixed), "m");
}

TEST(SidebarOutlineModel, SignatureComparesPinsRootAndVersionOnly) {
    model::PinnedLocation notes{model::UUID::random(), "Notes", {1, 2, 3}, "/home/u/Notes", 0};
    model::PinnedLocation work{model::UUID::random(), "Work", {}, "/home/u/Work", 1};
    auto root = folder("/home/u/Notes");
    const auto base = SidebarOutlineController::contentSignature({notes, work}, root, 7);

    // The pin is taken by value, so each edit changes a copy and notes stays intact for the other
    // cases.
    auto changed = [](model::PinnedLocation pin, auto edit) {
        edit(pin);
        return pin;
    };
    struct Case {
        const char* name;
        std::vector<model::PinnedLocation> pins;
        FileNode::Ptr root;
        std::uint64_t revision;
        bool equal;
    };
    // Same URL as root but another object with a tag, so an equal signature shows that neither the
    // pointer nor the tags take part.
    auto tagged = folder("/home/u/Notes");
    tagged->fileTags = model::FileTagSet({"Red"}, 6, std::nullopt);
    // Each row differs from base in one respect. The dotted spelling counts differently in two
    // places: the root is a FileURL, which standardizes /home/u/./Notes, while lastKnownPath is
    // plain text and compares as written.
    const Case cases[] = {
        {"same", {notes, work}, root, 7, true},
        {"bookmark bytes", {changed(notes, [](auto& p) { p.bookmarkData = {9}; }), work}, root, 7, true},
        {"tags of the root", {notes, work}, tagged, 7, true},
        {"root written with dots", {notes, work}, folder("/home/u/./Notes"), 7, true},
        {"renamed pin", {changed(notes, [](auto& p) { p.name = "N"; }), work}, root, 7, false},
        {"moved folder", {changed(notes, [](auto& p) { p.lastKnownPath = "/elsewhere"; }), work}, root, 7, false},
        {"raw path spelling",
         {changed(notes, [](auto& p) { p.lastKnownPath = "/home/u/./Notes"; }), work},
         root,
         7,
         false},
        {"sort order", {changed(notes, [](auto& p) { p.sortOrder = 5; }), work}, root, 7, false},
        {"other id", {changed(notes, [](auto& p) { p.id = model::UUID::random(); }), work}, root, 7, false},
        {"pin order", {work, notes}, root, 7, false},
        {"one pin fewer", {notes}, root, 7, false},
        {"other root", {notes, work}, folder("/home/u/Work"), 7, false},
        {"no root", {notes, work}, nullptr, 7, false},
        {"tree version", {notes, work}, root, 8, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidebarOutlineController::contentSignature(c.pins, c.root, c.revision) == base, c.equal) << c.name;
}

TEST(SidebarOutlineModel, ItemIdentifiersCompareByCaseAndPayload) {
    auto id = model::UUID::random();
    const SidebarOutlineItemID items[] = {
        SidebarOutlineItemID::pinnedLocationsSection(),  SidebarOutlineItemID::browseSection(),
        SidebarOutlineItemID::pinnedLocation(id),        SidebarOutlineItemID::pinnedLocation(model::UUID::random()),
        SidebarOutlineItemID::fileNode(FileURL("/a/b")), SidebarOutlineItemID::fileNode(FileURL("/a/c"))};
    // Six items go in, so a size of six means that no two compare equal, including the pairs that
    // differ only in their payload. A hash collision alone would not shrink the set.
    std::unordered_set<SidebarOutlineItemID> set(std::begin(items), std::end(items));
    EXPECT_EQ(set.size(), std::size(items));
    for (const auto& item : items) EXPECT_TRUE(set.count(item));
    EXPECT_EQ(SidebarOutlineItemID::pinnedLocation(id), items[2]);
    // Equal identifiers must hash alike, or lookups in an unordered set would miss them.
    EXPECT_EQ(std::hash<SidebarOutlineItemID>()(SidebarOutlineItemID::pinnedLocation(id)),
              std::hash<SidebarOutlineItemID>()(items[2]));
    // File identifiers hold standardized URLs: one spelling, one identifier.
    EXPECT_EQ(SidebarOutlineItemID::fileNode(FileURL("/a/./b")), items[4]);
}

} // namespace

} // namespace sidebarOutlineModelTests
