/*
 * Checks what a tap on a Markdown link or a wikilink decides to do, and which rows the link's
 * context menu offers. A fixture writes real files into a temporary folder and keeps a map from
 * wikilink names to their URLs; context() joins the two into what decideLinkTap, decideWikilinkTap
 * and linkMenu work from. Small builders make the expected LinkTapAction, and the tests walk
 * tables of cases and compare whole actions. The map is shared state that tests change as they go,
 * so the order of those changes and the calls around them matters.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <map>

#include "editing/LinkTapDecision.h"
#include "TestSupport.h"

namespace linkTapDecisionTests {

using namespace penvarro;
using editing::LinkTapAction;
using editing::LinkTapActionKind;
using editor::LinkOpenDisposition;
using platform::FileURL;

namespace {

// A folder with doc.md (the current file), guide.md, "my notes.md", pic.png, sub/other.md and
// files the program does not open itself: a jar, an exe, an ELF program and a desktop entry.
class LinkTapDecisionTest : public ::testing::Test {
protected:
    // Comes first because members are initialised in the order they are declared, and the URLs
    // below are made by writing into this folder.
    test::TempDir dir;
    FileURL doc = FileURL(dir.write("doc.md", "# Doc\n"));
    FileURL guide = FileURL(dir.write("guide.md", "# Guide\n"));
    FileURL spaced = FileURL(dir.write("my notes.md", "x\n"));
    FileURL picture = FileURL(dir.write("pic.png", "\x89PNG\r\n\x1a\n"));
    FileURL other = FileURL(dir.write("sub/other.md", "# Other\n"));
    FileURL jar = FileURL(dir.write("payload.jar", std::string("PK\3\4", 4)));
    // The explicit length of 10 keeps the NUL bytes; built from the bare literal, the string would
    // end after its third byte.
    FileURL exe = FileURL(dir.write("evil.exe", std::string("MZ\x90\0\3\0\0\0\4\0", 10)));
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. The pieces join to seven bytes.
    FileURL elf = FileURL(dir.write("elf-binary", std::string("\x7f"
                                                              "ELF\2\1\1",
                                                              7)));
    FileURL entry = FileURL(dir.write("run.desktop", "[Desktop Entry]\nExec=true\n"));
    FileURL pdf = FileURL(dir.write("paper.pdf", "%PDF-1.4\n"));
    // Declared after the URLs because fullIndex() copies them; placed earlier, it would read
    // members not yet constructed.
    std::map<std::string, FileURL> index = fullIndex();

    // The lookup in context() matches these keys exactly, so a case must spell a name as the map
    // does. guide.md is known as "Guide", while "my notes.md" and sub/other.md have no entry and
    // are reached through Markdown links.
    std::map<std::string, FileURL> fullIndex() const {
        return {{"Guide", guide},  {"doc", doc},        {"pic", picture},       {"payload.jar", jar},
                {"evil.exe", exe}, {"elf-binary", elf}, {"run.desktop", entry}, {"paper", pdf}};
    }

    // The lookup captures this and reads index when it is called, not when the context is made, so
    // a later change to the map can show through an existing context. With withFile false there is
    // no current document.
    editing::LinkTapContext context(bool withFile = true) {
        return editing::LinkTapContext::onDisk(withFile ? std::optional(doc) : std::nullopt,
                                               [this](std::string_view target) -> std::optional<FileURL> {
                                                   auto found = index.find(std::string(target));
                                                   if (found == index.end()) return std::nullopt;
                                                   return found->second;
                                               });
    }
};

// Builds the expected action for a link that leads to a file. log and externalURL keep their
// defaults, so the comparison also fails if the decision fills them in.
LinkTapAction action(LinkTapActionKind kind, FileURL url = {}, std::optional<std::string> slug = std::nullopt,
                     bool clears = false) {
    LinkTapAction out;
    out.kind = kind;
    out.url = std::move(url);
    out.slug = std::move(slug);
    out.clearsPendingAnchor = clears;
    return out;
}

// Leaves kind at its default and sets just the log. An empty log is a valid expectation: the
// wikilink table uses it where nothing resolves.
LinkTapAction beeping(std::string log) {
    LinkTapAction out;
    out.log = std::move(log);
    return out;
}

LinkTapAction external(std::string url) {
    LinkTapAction out;
    out.kind = LinkTapActionKind::openExternally;
    out.externalURL = std::move(url);
    return out;
}

// A path as a link writes it (the folder may hold a space or "ü").
std::string escapedPath(const std::string& path) {
    // Slashes stay as they are, and FALSE has bytes outside ASCII percent-encoded too, so "ü"
    // becomes %C3%BC. The return copies the text into a std::string before g_autofree frees the
    // buffer.
    g_autofree char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    return escaped;
}

TEST_F(LinkTapDecisionTest, MarkdownLinks) {
    using enum LinkTapActionKind;
    const auto current = LinkOpenDisposition::current;
    const auto newTab = LinkOpenDisposition::newTab;
    struct Case {
        const char* name;
        std::string href;
        LinkOpenDisposition disposition;
        bool withFile;
        LinkTapAction expected;
    };
    // The href is resolved against the folder of doc.md. For "sub/../guide.md#Set%20Up" the dot
    // segments collapse to guide.md, and the fragment is decoded and lowercased to "set up". A raw
    // space makes a link unparseable where %20 does not, and a web address keeps its query and
    // fragment. Scrolling within the open file sets clearsPendingAnchor, with or without a
    // heading; the same link in a new tab goes through the router and leaves it false.
    const std::vector<Case> cases{
        {"no current file", "guide.md", current, false, beeping("link tap with no current file: guide.md")},
        {"raw spaces", "my notes.md", current, true, beeping("link unparseable: my notes.md")},
        {"broken authority", "http://[::1/x", current, true, beeping("link unparseable: http://[::1/x")},
        {"empty", "", current, true, beeping("link unparseable: ")},
        {"web", "https://example.org/a?b#c", current, true, external("https://example.org/a?b#c")},
        {"web in capitals, new tab", "HTTP://example.org", newTab, true, external("http://example.org")},
        {"mail", "mailto:someone@example.org", current, true, external("mailto:someone@example.org")},
        {"other scheme", "x-custom:run", current, true, external("x-custom:run")},
        {"missing target", "gone.md", current, true,
         beeping("link target missing: " + dir.path().string() + "/gone.md")},
        {"same file without heading", "doc.md", current, true, action(scrollCurrent, doc, std::nullopt, true)},
        {"same file, heading", "#Intro", current, true, action(scrollCurrent, doc, "intro", true)},
        {"same file in a new tab", "#Intro", newTab, true, action(openViaRouter, doc, "intro")},
        {"other file", "guide.md", current, true, action(openInWindow, guide)},
        {"other file with heading", "sub/../guide.md#Set%20Up", current, true, action(openInWindow, guide, "set up")},
        {"escaped name", "my%20notes.md", current, true, action(openInWindow, spaced)},
        {"relative upwards", "../" + dir.path().filename().string() + "/sub/other.md", current, true,
         action(openInWindow, other)},
        {"file scheme in capitals", "FILE://" + escapedPath(other.path()), current, true, action(openInWindow, other)},
        {"new tab", "guide.md#Part", newTab, true, action(openViaRouter, guide, "part")},
        {"image opens in the window", "pic.png", current, true, action(openInWindow, picture)},
        {"NUL in the path", "a%00b.md", current, true, beeping("link unparseable: a%00b.md")},
    };
    // A failed EXPECT lets the remaining cases run, so one pass shows every row that differs, by
    // name.
    for (const auto& c : cases) {
        EXPECT_EQ(editing::decideLinkTap(c.href, c.disposition, context(c.withFile)), c.expected) << c.name;
    }
}

// Wikilink taps differ from Markdown ones in ways this table pins down: a target that does not
// resolve gives an empty log, and scrolling in the current file leaves clearsPendingAnchor false.
TEST_F(LinkTapDecisionTest, Wikilinks) {
    using enum LinkTapActionKind;
    const auto current = LinkOpenDisposition::current;
    const auto newTab = LinkOpenDisposition::newTab;
    struct Case {
        const char* name;
        std::string target;
        LinkOpenDisposition disposition;
        LinkTapAction expected;
    };
    // The part before the hash is looked up and the part after it becomes the slug:
    // "run.desktop#Top" gives the entry file and "top", while "Guide#" gives no slug at all. A
    // heading with no path means the current file. The jar, the exe and the ELF program are
    // revealed instead of opened, and for the exe a new tab makes no difference.
    const std::vector<Case> cases{
        {"empty", "", current, beeping("")},
        {"hash alone", "#", current, beeping("")},
        {"heading only", "#Part Two", current, action(scrollCurrent, doc, "part two")},
        {"unresolved", "Nowhere", current, beeping("")},
        {"image opens in the window", "pic", current, action(openInWindow, picture)},
        {"image in a new tab", "pic", newTab, action(openViaRouter, picture)},
        {"PDF opens in the window", "paper", current, action(openInWindow, pdf)},
        {"jar is revealed", "payload.jar", current, action(revealInSidebar, jar)},
        {"exe is revealed, even in a new tab", "evil.exe", newTab, action(revealInSidebar, exe)},
        {"ELF program is revealed", "elf-binary", current, action(revealInSidebar, elf)},
        {"desktop entry opens as text", "run.desktop#Top", current, action(openInWindow, entry, "top")},
        {"same file", "doc#Intro", current, action(scrollCurrent, doc, "intro")},
        {"same file without heading", "doc", current, action(scrollCurrent, doc)},
        {"new tab", "Guide#Setup", newTab, action(openViaRouter, guide, "setup")},
        {"other file", "Guide", current, action(openInWindow, guide)},
        {"other file, empty heading", "Guide#", current, action(openInWindow, guide)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editing::decideWikilinkTap(c.target, c.disposition, context()), c.expected) << c.name;
        // The same with the link's path resolved beforehand, the index then out of reach.
        auto resolved = context().withWikilinkResolved(c.target);
        // The context's lookup reads this same map, so from here it finds nothing. A resolved
        // context that still asked the index would lose its file and fail the comparison.
        index.clear();
        EXPECT_EQ(editing::decideWikilinkTap(c.target, c.disposition, resolved), c.expected) << c.name << ", resolved";
        // Refilled because the next case starts with a lookup through the same map.
        index = fullIndex();
    }
}

// Everything after the first hash is the heading, later hashes included. Spaces around the path
// survive the split, and an empty heading comes back as no heading instead of an empty string.
TEST(WikilinkTargetTest, SplitsAtTheFirstHashWithoutTrimming) {
    using Split = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(editing::splitWikilinkTarget("Note#Intro#More"), (Split{"Note", "Intro#More"}));
    EXPECT_EQ(editing::splitWikilinkTarget(" Note #"), (Split{" Note ", std::nullopt}));
    EXPECT_EQ(editing::splitWikilinkTarget("a/b"), (Split{"a/b", std::nullopt}));
    EXPECT_EQ(editing::splitWikilinkTarget("#Top"), (Split{"", "Top"}));
    // Lowercasing reaches letters outside ASCII, and the space is kept, not turned into a hyphen.
    EXPECT_EQ(editing::headingSlug("Ünïcode Heading"), "ünïcode heading");
}

// Adds nothing to the fixture; it gives the menu test a suite name of its own.
class LinkMenuTableTest : public LinkTapDecisionTest {};

// The link's context menu for each kind of link, and the file actions' rows.
TEST_F(LinkMenuTableTest, RowsForEachKindOfLinkAndTheFileActions) {
    const std::vector<std::string> opens{"Open", "Open in New Tab", "Open in New Window", "Copy Link"};
    const std::vector<std::string> copyOnly{"Copy Link"};
    using Target = editor::EditorLinkContextMenuTarget;
    struct Case {
        const char* name;
        Target target;
        bool withFile;
        std::vector<std::string> layout;
    };
    // These names resolve through the index, but their files were never written. The menu must
    // therefore check the disk as well, and offers no more than "Copy Link" for them.
    index["Stale"] = FileURL(dir.path() / "deleted.md");
    index["StalePicture"] = FileURL(dir.path() / "deleted.png");
    // A link that leads to no existing file keeps the copy row alone, and so does a wikilink such
    // as "#Setup", even though tapping a heading-only link scrolls the current file. A Markdown
    // link in an untitled document has no folder to resolve against.
    const std::vector<Case> cases{
        {"web link", Target::markdown("https://example.org"), true, {"Open Link", "Copy Link"}},
        {"existing file", Target::markdown("guide.md#Setup"), true, opens},
        {"missing file", Target::markdown("gone.md"), true, copyOnly},
        {"untitled document", Target::markdown("guide.md"), false, copyOnly},
        {"unparseable", Target::markdown("my notes.md"), true, copyOnly},
        {"wikilink to an image", Target::wikilink("pic"), true, opens},
        {"wikilink to a jar",
         Target::wikilink("payload.jar"),
         true,
         {"Reveal in Sidebar", "Show in Folder", "Copy Link"}},
        {"wikilink to a program",
         Target::wikilink("elf-binary"),
         true,
         {"Reveal in Sidebar", "Show in Folder", "Copy Link"}},
        {"wikilink to a note", Target::wikilink("Guide#Setup"), true, opens},
        {"unresolved wikilink", Target::wikilink("Nowhere"), true, copyOnly},
        {"empty wikilink path", Target::wikilink("#Setup"), true, copyOnly},
        {"stale note", Target::wikilink("Stale"), true, copyOnly},
        {"stale image", Target::wikilink("StalePicture"), true, copyOnly},
    };
    for (const auto& c : cases) {
        const auto menu = editing::linkMenu(c.target, context(c.withFile));
        std::vector<std::string> titles;
        for (const auto& row : menu.rows) titles.push_back(row.title);
        EXPECT_EQ(titles, c.layout) << c.name;
        // "Copy Link" ends every menu: the menu puts its separator before it.
        ASSERT_FALSE(menu.rows.empty()) << c.name;
        // back() needs a row to be there, which is why the check above is an ASSERT that ends the
        // test.
        EXPECT_EQ(menu.rows.back().command, editing::LinkMenuCommand::copyLink) << c.name;
        // What is copied is the target as it was written, heading included, not the resolved path.
        EXPECT_EQ(menu.copiedText, c.target.value()) << c.name;
    }
    // The menu also carries what its rows act on: the file without the fragment, and the heading
    // as a slug.
    const auto note = editing::linkMenu(Target::markdown("guide.md#Setup"), context());
    EXPECT_EQ(note.file, guide);
    EXPECT_EQ(note.slug, "setup");
    EXPECT_EQ(editing::linkMenu(Target::markdown("https://example.org"), context()).externalURL, "https://example.org");

    std::vector<std::string> titles;
    // Rows without an action show up as a dot, so the list checks their places too; the kinds
    // below tell the two apart.
    for (const auto& row : editing::fileActionRows()) titles.push_back(row.action.empty() ? "·" : row.action);
    EXPECT_EQ(titles, (std::vector<std::string>{"win.copy-path", "win.move-to-trash", "·", "·",
                                                "win.show-in-file-manager", "win.reveal-in-sidebar"}));
    EXPECT_EQ(editing::fileActionRows()[2].kind, editing::FileActionKind::tagColours);
    EXPECT_EQ(editing::fileActionRows()[3].kind, editing::FileActionKind::separator);
}

} // namespace

} // namespace linkTapDecisionTests
