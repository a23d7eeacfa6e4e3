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

TEST(FileNodeTests, NewNodeStartsUnloadedAndIdentityIsTheURL) {
    auto a = file("/p/a.md");
    EXPECT_FALSE(a->children);
    EXPECT_FALSE(a->isExpanded);
    EXPECT_FALSE(a->needsReload);
    EXPECT_FALSE(a->cachedDiskCompactSignature);
    EXPECT_FALSE(a->cachedModificationDate);
    auto b = FileNode::make(FileURL(std::filesystem::path("/p/./a.md")), false, false, FileOpenability::external);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<FileNode>()(*a), std::hash<FileNode>()(*b));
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

TEST(FileNodeTests, DiskCompactSignature) {
    penvarro::test::TempDir dir;
    const auto& excluded = FileNode::excludedNames();
    dir.write("only-ds/.DS_Store", "x");
    auto onlyDS = FileNode::diskCompactSignature(FileURL(dir / "only-ds"), true, excluded, 5);
    EXPECT_EQ(onlyDS.size(), 1u);

    std::filesystem::create_directories(dir / "chain/.git");
    dir.write("chain/sub/deeper/file.md", "x");
    auto chain = FileNode::diskCompactSignature(FileURL(dir / "chain"), true, excluded, 5);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1], FileURL(dir / "chain/sub"));
    EXPECT_EQ(chain[2], FileURL(dir / "chain/sub/deeper"));

    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "chain"), true, excluded, 0).size(), 1u);
    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "chain"), true, excluded, 1).size(), 2u);
    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "missing"), true, excluded, 5).size(), 1u);

    // Hidden entries count only when asked for.
    std::filesystem::create_directories(dir / "hid/visible");
    std::filesystem::create_directories(dir / "hid/.hidden");
    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "hid"), true, excluded, 5).size(), 1u);
    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "hid"), false, excluded, 5).size(), 2u);

    // A symbolic link to a folder is not a folder.
    std::filesystem::create_directories(dir / "lnk");
    std::filesystem::create_directory_symlink(dir / "chain", dir / "lnk/to");
    EXPECT_EQ(FileNode::diskCompactSignature(FileURL(dir / "lnk"), true, excluded, 5).size(), 1u);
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

TEST(FileNodeTests, HasSameContentReadsTheDiskWhenNoSignatureIsCached) {
    penvarro::test::TempDir dir;
    dir.write("a/b/file.md", "x");
    auto loaded = folder(dir / "a");
    loaded->children = std::vector<FileNode::Ptr>{folder(dir / "a/b")};
    EXPECT_TRUE(FileNode::hasSameContent(*loaded, *folder(dir / "a")));
    dir.write("a/second.md", "x");
    EXPECT_FALSE(FileNode::hasSameContent(*loaded, *folder(dir / "a")));
}

} // namespace fileNodeTests
