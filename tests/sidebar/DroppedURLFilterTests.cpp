/*
 * Checks how dragged content becomes local file paths. Text is split into URIs, a GValue is turned
 * into URIs, and a filter keeps those that name a local file, decoded to raw path bytes. The last
 * test runs the sidebar's own rule on top, which chooses between the sidebar's representation and
 * the file list. Results are compared as paths, in order.
 */
#include "platform/gtk/ContentFileURLs.h"
#include "sidebar/SidebarFileTreeRules.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace droppedURLFilterTests {

using namespace penvarro;
using platform::FileURL;
using Rules = sidebar::SidebarFileTreeRules;

namespace {

std::vector<std::string> paths(const std::vector<FileURL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.path());
    return out;
}

// A GValue holding a file list of `paths` (raw bytes, as the file system has them).
struct FileListValue {
    explicit FileListValue(const std::vector<std::string>& paths) {
        GSList* files = nullptr;
        // The path is taken as raw bytes, so names that are not valid UTF-8 can be tested. The
        // list holds one reference to each file.
        for (const auto& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
        g_value_init(&value, GDK_TYPE_FILE_LIST);
        // The value takes over the new file list and frees it when it is unset. That list has its
        // own references, so the ones made here are released next.
        g_value_take_boxed(&value, gdk_file_list_new_from_list(files));
        g_slist_free_full(files, g_object_unref);
    }
    ~FileListValue() { g_value_unset(&value); }
    GValue value = G_VALUE_INIT;
};

} // namespace

TEST(DroppedURLFilterTest, OnlyLocalFileURLsPass) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    // An empty host and localhost both mean this machine; another host is refused. Escapes decode
    // to bytes, so %FF%FE is kept although it is not UTF-8, and /tmp/a/../b/./c.md becomes
    // /tmp/b/c.md. A malformed escape or an encoded zero byte rejects the whole URI, since a path
    // cannot hold a zero byte.
    const std::vector<Case> cases = {
        {"file:///tmp/notes.md", "/tmp/notes.md"},
        {"file://localhost/tmp/notes.md", "/tmp/notes.md"},
        {"file://host/tmp/notes.md", std::nullopt},
        {"http://example.com/notes.md", std::nullopt},
        {"https://example.com/", std::nullopt},
        {"notes.md", std::nullopt},
        {"file:notes.md", std::nullopt},
        {"Some dragged text, not a URL at all", std::nullopt},
        {"", std::nullopt},
        {"file:///tmp/My%20Notes%C3%A9.md", "/tmp/My Notes\xC3\xA9.md"},
        {"file:///tmp/%FF%FEname", "/tmp/\xFF\xFEname"},
        {"file:///tmp/a/../b/./c.md", "/tmp/b/c.md"},
        {"file:///tmp/bad%ZZescape", std::nullopt},
        {"file:///tmp/nul%00byte", std::nullopt},
    };
    for (const auto& c : cases) {
        auto urls = platform::gtk::fileURLsOfURIs({c.uri});
        if (c.path) {
            // Stops the test if the list is empty, because front must not be called then.
            ASSERT_EQ(urls.size(), 1u) << c.uri;
            EXPECT_EQ(urls.front().path(), *c.path) << c.uri;
        } else {
            EXPECT_TRUE(urls.empty()) << c.uri;
        }
    }
}

TEST(DroppedURLFilterTest, AURIListIsReadLineByLine) {
    // Comments and blank lines are dropped, spaces around an entry are trimmed, and the last entry
    // counts without a line end.
    EXPECT_EQ(platform::gtk::parseURIList("# a comment\r\nfile:///a\r\n\r\n  file:///b  \nfile:///c"),
              (std::vector<std::string>{"file:///a", "file:///b", "file:///c"}));
    EXPECT_TRUE(platform::gtk::parseURIList("").empty());
    EXPECT_TRUE(platform::gtk::parseURIList("\r\n# only a comment\r\n").empty());
}

TEST(DroppedURLFilterTest, AFileListValueKeepsItsLocalFilesWithTheirBytes) {
    FileListValue list({"/tmp/one.md", "/tmp/My Notes.md", "/tmp/\xFF\xFE.txt"});
    EXPECT_EQ(paths(platform::gtk::fileURLsOfURIs(platform::gtk::contentValueURIs(&list.value))),
              (std::vector<std::string>{"/tmp/one.md", "/tmp/My Notes.md", "/tmp/\xFF\xFE.txt"}));

    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    // Of three lines the web address is filtered out and the repeated file is kept once, which
    // leaves one path.
    g_value_set_string(&text, "file:///tmp/x.md\r\nhttp://example.com/y.md\r\nfile:///tmp/x.md\r\n");
    EXPECT_EQ(paths(platform::gtk::fileURLsOfURIs(platform::gtk::contentValueURIs(&text))),
              (std::vector<std::string>{"/tmp/x.md"}));
    g_value_unset(&text);

    // A value of a type that carries no URIs gives an empty result, and so does a null pointer.
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_INT);
    EXPECT_TRUE(platform::gtk::fileURLsOfURIs(platform::gtk::contentValueURIs(&number)).empty());
    EXPECT_TRUE(platform::gtk::fileURLsOfURIs(platform::gtk::contentValueURIs(nullptr)).empty());
}

TEST(DroppedURLFilterTest, TheSidebarsOwnRepresentationComesFirstWhateverTheOrder) {
    struct Case {
        const char* name;
        // The flag marks a pinned location's row, then come the sidebar's own URI text, which may
        // be absent, and the URIs of the file list.
        Rules::DragContent content;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"own rows before the file list",
         {false, "file:///tree/a.md\r\nfile:///tree/b.md\r\n", {"file:///elsewhere/c.md"}},
         {"/tree/a.md", "/tree/b.md"}},
        {"the file list alone",
         {false, std::nullopt, {"file:///elsewhere/c.md", "file:///elsewhere/d.md"}},
         {"/elsewhere/c.md", "/elsewhere/d.md"}},
        {"own representation naming nothing usable falls back to the file list",
         {false, "http://example.com/\r\nnot a url", {"file:///elsewhere/c.md"}},
         {"/elsewhere/c.md"}},
        {"foreign entries of the own representation are left out",
         {false, "file://otherhost/x\r\nfile:///tree/a.md\r\nfile:relative", {}},
         {"/tree/a.md"}},
        {"duplicates once, in first order",
         {false, std::nullopt, {"file:///b", "file:///a", "file://localhost/b"}},
         {"/b", "/a"}},
        {"a pinned location's row is never a file drop", {true, "file:///tree/a.md", {"file:///tree/b.md"}}, {}},
        {"every entry filtered out", {false, "http://x/", {"ftp://host/file", "relative/path"}}, {}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(paths(Rules::droppedURLs(c.content)), c.expected) << c.name;
}

} // namespace droppedURLFilterTests
