/*
 * Checks a file URL value type through its public calls, with no file needed on disk. Text goes in
 * either as a path or as a URL string, is brought to one standard absolute path plus a directory
 * flag, and is read back through accessors. Equality, hashing, joining and containment are then
 * checked on that standard path, so the spelling of the input should not matter to them. The tests
 * share no state and can run in any order.
 */
#include "platform/FileURL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

namespace fileURLTests {

using penvarro::platform::FileURL;

TEST(FileURL, StandardisesPaths) {
    struct Case {
        const char* input;
        const char* path;
        bool isDirectory;
    };
    // In the first row "." is dropped and ".." cancels "b", leaving /a/c. A trailing slash sets
    // the directory flag and is cut from the path, while "/a/." without one stays a non-directory.
    // Going above the root stays at the root, which counts as a directory however it is reached.
    const Case cases[] = {
        {"/a/./b/../c", "/a/c", false},
        {"/a/b/", "/a/b", true},
        {"//a//b///c", "/a/b/c", false},
        {"/", "/", true},
        {"/..", "/", true},
        {"/a/../../b", "/b", false},
        {"/a/.", "/a", false},
        {"/a/..", "/", true},
        {"/a/b/./", "/a/b", true},
        {"/with space/ü.md", "/with space/ü.md", false},
        {"/a/.hidden/..x", "/a/.hidden/..x", false},
    };
    for (const auto& c : cases) {
        FileURL url{std::filesystem::path(c.input)};
        EXPECT_EQ(url.path(), c.path) << c.input;
        EXPECT_EQ(url.hasDirectoryPath(), c.isDirectory) << c.input;
    }
}

TEST(FileURL, RelativePathsAreTakenAgainstTheCurrentFolder) {
    // The expected text is made by plain joining, so the tests must run in a folder other than the
    // root, whose path already ends in a slash.
    auto cwd = std::filesystem::current_path().string();
    EXPECT_EQ(FileURL("x/y").path(), cwd + "/x/y");
}

TEST(FileURL, EqualityAndHashUseTheStandardisedPath) {
    FileURL a("/a/b/../c"), b("/a//c/"), c("/a/c/d");
    // b ends in a slash and a does not, so the directory flag must stay out of both equality and
    // the hash.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<FileURL>()(a), std::hash<FileURL>()(b));
    std::unordered_set<FileURL> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_LT(a, c);
    EXPECT_TRUE(FileURL().isEmpty());
    EXPECT_NE(FileURL(), FileURL("/"));
}

TEST(FileURL, AbsoluteStringPercentEncodes) {
    // The percent sign itself becomes %25; left bare, "%f" would be read back as the start of an
    // escape.
    EXPECT_EQ(FileURL("/a b/c#d?e%f").absoluteString(), "file:///a%20b/c%23d%3Fe%25f");
    EXPECT_EQ(FileURL("/dir/").absoluteString(), "file:///dir/");
    EXPECT_EQ(FileURL("/").absoluteString(), "file:///");
    EXPECT_EQ(FileURL("/é").absoluteString(), "file:///%C3%A9");
    EXPECT_EQ(FileURL("/a-b_c~d(1)+@:,=&$!'*").absoluteString(), "file:///a-b_c~d(1)+@:,=&$!'*");
    EXPECT_EQ(FileURL("/a;b").absoluteString(), "file:///a%3Bb");
}

TEST(FileURL, ParsesFileURLs) {
    struct Case {
        const char* url;
        const char* path; // null: rejected
        bool isDirectory;
    };
    // The scheme matches in any case and "localhost" counts as no host, but another host is
    // refused. Query and fragment are dropped. A cut-off escape, non-hex digits and an encoded
    // zero byte reject the whole URL.
    const Case cases[] = {
        {"file:///a%20b/c", "/a b/c", false},
        {"file://localhost/a/", "/a", true},
        {"FILE:///x/../y", "/y", false},
        {"file:///a/b?query#frag", "/a/b", false},
        {"file:///%C3%A9", "/é", false},
        {"file://server/a", nullptr, false},
        {"http:///a", nullptr, false},
        {"file:///a%2", nullptr, false},
        {"file:///a%zz", nullptr, false},
        {"file:///a%00b", nullptr, false},
        {"file:", nullptr, false},
        {"file://", nullptr, false},
    };
    for (const auto& c : cases) {
        auto url = FileURL::fromURLString(c.url);
        // Rejected rows stop here, because the checks below read the value and compare with a path
        // that is null.
        if (!c.path) {
            EXPECT_FALSE(url.has_value()) << c.url;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->path(), c.path) << c.url;
        EXPECT_EQ(url->hasDirectoryPath(), c.isDirectory) << c.url;
    }
    FileURL odd("/x y/%/é/");
    // Equality ignores the directory flag, so this round trip proves the path alone.
    EXPECT_EQ(FileURL::fromURLString(odd.absoluteString()), odd);
}

TEST(FileURL, PathComponents) {
    FileURL url("/docs/notes.tar.md");
    EXPECT_EQ(url.lastPathComponent(), "notes.tar.md");
    EXPECT_EQ(url.pathExtension(), "md");
    EXPECT_EQ(url.stem(), "notes.tar");
    EXPECT_EQ(url.deletingPathExtension().path(), "/docs/notes.tar");
    EXPECT_EQ(url.deletingLastPathComponent().path(), "/docs");
    EXPECT_TRUE(url.deletingLastPathComponent().hasDirectoryPath());
    EXPECT_EQ(FileURL("/.bashrc").pathExtension(), "");
    EXPECT_EQ(FileURL("/a.").pathExtension(), "");
    EXPECT_EQ(FileURL("/").lastPathComponent(), "");
    EXPECT_EQ(FileURL("/").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(FileURL("/a").deletingLastPathComponent().path(), "/");
    // The joined text is standardised as a whole: /a/b/../c.md becomes /a/c.md.
    EXPECT_EQ(FileURL("/a").appending("b/../c.md").path(), "/a/c.md");
    EXPECT_TRUE(FileURL("/a").appending("d", true).hasDirectoryPath());
    // A plain name, as a folder listing gives, at the root, below it, and the names that are
    // not plain.
    EXPECT_EQ(FileURL("/").appending("x.md").path(), "/x.md");
    EXPECT_FALSE(FileURL("/").appending("x.md").hasDirectoryPath());
    EXPECT_EQ(FileURL("/a/b").appending("c d.md").path(), "/a/b/c d.md");
    EXPECT_EQ(FileURL("/a/b").appending("..").path(), "/a");
    EXPECT_EQ(FileURL("/a/b").appending(".").path(), "/a/b");
    EXPECT_EQ(FileURL("/a/b").appending("").path(), "/a/b");
    EXPECT_EQ(FileURL("/a/b").appending("c/").path(), "/a/b/c");
    EXPECT_EQ(FileURL("/a/b").appending("c", true), FileURL("/a/b/c/"));
}

TEST(FileURL, Contains) {
    EXPECT_TRUE(FileURL("/a").contains(FileURL("/a")));
    EXPECT_TRUE(FileURL("/a").contains(FileURL("/a/b/c")));
    // Containment goes by whole components; a bare text prefix would wrongly accept /ab under /a.
    EXPECT_FALSE(FileURL("/a").contains(FileURL("/ab")));
    EXPECT_FALSE(FileURL("/a/b").contains(FileURL("/a")));
    EXPECT_TRUE(FileURL("/").contains(FileURL("/x")));
}

} // namespace fileURLTests
