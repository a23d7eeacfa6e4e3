#include "model/FileNode.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fileNodeTests {

using penvarro::model::FileNode;
using penvarro::model::FileOpenability;
using penvarro::model::FileTagSet;
using penvarro::platform::FileURL;

namespace {

FileNode::Ptr folder(const std::filesystem::path& path) {
    return FileNode::make(FileURL(path, true), true, false, FileOpenability::textEditor);
}
FileNode::Ptr file(const std::filesystem::path& path) {
    return FileNode::make(FileURL(path), false, false, FileOpenability::textEditor);
}

} // namespace

TEST(FileNodeTests, NewNodeStartsUnloaded) {
    auto a = file("/p/a.md");
    EXPECT_FALSE(a->children);
    EXPECT_FALSE(a->isExpanded);
    EXPECT_FALSE(a->needsReload);
    EXPECT_FALSE(a->cachedDiskCompactSignature);
    EXPECT_FALSE(a->cachedModificationDate);
    EXPECT_EQ(FileNode::excludedNames().size(), 24u);
}

TEST(FileNodeTests, CompactChains) {
    auto a = folder("/r/a");
    auto b = folder("/r/a/b");
    auto c = folder("/r/a/b/c");
    a->children = std::vector<FileNode::Ptr>{b};
    b->children = std::vector<FileNode::Ptr>{c};
    EXPECT_EQ(FileNode::compactChainName(*a), "a/b/c");
    auto urls = FileNode::compactChainURLs(*a);
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[2], FileURL(std::filesystem::path("/r/a/b/c")));

    // A package or a file ends a chain, and so do two entries.
    auto pkg = FileNode::make(FileURL(std::filesystem::path("/r/x/y.app")), true, true, FileOpenability::external);
    auto x = folder("/r/x");
    x->children = std::vector<FileNode::Ptr>{pkg};
    EXPECT_EQ(FileNode::singleChildDirectory(*x), nullptr);
    EXPECT_EQ(FileNode::compactChainName(*x), "x");
    b->children->push_back(file("/r/a/b/f.md"));
    EXPECT_EQ(FileNode::compactChainName(*a), "a/b");
}

TEST(FileNodeTests, HasSameContent) {
    // Two collapsed folders with unloaded children and equal fields match whatever their signatures.
    auto a1 = folder("/r/a");
    auto a2 = folder("/r/a");
    a1->cachedDiskCompactSignature = std::vector<FileURL>{FileURL(std::filesystem::path("/r/a"))};
    a2->cachedDiskCompactSignature = std::vector<FileURL>{FileURL(std::filesystem::path("/r/a")),
                                                          FileURL(std::filesystem::path("/r/a/b"))};
    EXPECT_TRUE(FileNode::hasSameContent(*a1, *a2));

    // Loaded chain a → b compared with a fresh node whose signature lists a and b.
    auto loaded = folder("/r/a");
    loaded->children = std::vector<FileNode::Ptr>{folder("/r/a/b")};
    auto fresh = folder("/r/a");
    fresh->cachedDiskCompactSignature = a2->cachedDiskCompactSignature;
    EXPECT_TRUE(FileNode::hasSameContent(*loaded, *fresh));
    EXPECT_TRUE(FileNode::hasSameContent(*fresh, *loaded));
    fresh->cachedDiskCompactSignature = a1->cachedDiskCompactSignature;
    EXPECT_FALSE(FileNode::hasSameContent(*loaded, *fresh));

    // Expanded against collapsed with equal loaded children: expansion is not compared.
    auto expanded = folder("/r/a");
    expanded->isExpanded = true;
    expanded->children = std::vector<FileNode::Ptr>{file("/r/a/x.md"), file("/r/a/y.md")};
    auto collapsed = folder("/r/a");
    collapsed->children = std::vector<FileNode::Ptr>{file("/r/a/x.md"), file("/r/a/y.md")};
    EXPECT_TRUE(FileNode::hasSameContent(*expanded, *collapsed));
    collapsed->children->pop_back();
    EXPECT_FALSE(FileNode::hasSameContent(*expanded, *collapsed));
    collapsed->children->push_back(file("/r/a/z.md"));
    EXPECT_FALSE(FileNode::hasSameContent(*expanded, *collapsed));

    // Tags and openability count.
    auto tagged = file("/r/t.md");
    tagged->fileTags = FileTagSet({"Red"}, 6, std::nullopt);
    EXPECT_FALSE(FileNode::hasSameContent(*tagged, *file("/r/t.md")));
    auto other = FileNode::make(FileURL(std::filesystem::path("/r/t.md")), false, false, FileOpenability::external);
    EXPECT_FALSE(FileNode::hasSameContent(*file("/r/t.md"), *other));
}

// A loaded folder and an unloaded one with no compact chain read with it: the model cannot tell
// what the disk holds, so the two count as different (the tree takes the fresh one), and the
// disk is never asked, whatever it holds.
TEST(FileNodeTests, HasSameContentWithoutASignatureReadsNothing) {
    penvarro::test::TempDir dir;
    dir.write("a/b/file.md", "x");
    auto loaded = folder(dir / "a");
    loaded->children = std::vector<FileNode::Ptr>{folder(dir / "a/b")};
    EXPECT_FALSE(FileNode::hasSameContent(*loaded, *folder(dir / "a")));
    EXPECT_FALSE(FileNode::hasSameContent(*folder(dir / "a"), *loaded));
    auto signed_ = folder(dir / "a");
    signed_->cachedDiskCompactSignature = std::vector<FileURL>{FileURL(dir / "a", true), FileURL(dir / "a/b", true)};
    EXPECT_TRUE(FileNode::hasSameContent(*loaded, *signed_));
}

} // namespace fileNodeTests
