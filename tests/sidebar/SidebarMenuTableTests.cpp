/*
 * Checks the sidebar's context menus as plain data, then what choosing their entries does. The
 * menu builders turn a URL, a pin or a selection into a list of entries; the tests flatten that
 * list to strings to compare titles, order and separators, and read the payloads to see which
 * folder new items go into. The last test hands such payloads to an actions object whose callbacks
 * all write to one log, so a payload that reaches the wrong callback, or callbacks that run in the
 * wrong order, show up as a different log.
 */
#include "sidebar/SidebarMenuActions.h"
#include "sidebar/SidebarMenuTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sidebarMenuTableTests {

using namespace penvarro;
using platform::FileURL;
using sidebar::SidebarMenuActions;
using sidebar::SidebarMenuEntry;
using sidebar::SidebarMenuPayload;
using sidebar::SidebarMenuTable;
using Kind = SidebarMenuPayload::Kind;

namespace {

// A menu as lines: titles, "-" for separators, "[tags]" for the tag row.
std::vector<std::string> lines(const SidebarMenuTable::Entries& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu) {
        switch (entry.type) {
        case SidebarMenuEntry::Type::separator: out.push_back("-"); break;
        case SidebarMenuEntry::Type::tagRow: out.push_back("[tags]"); break;
        // Whatever is neither a separator nor the tag row is shown by its title, so the
        // batch-trash entry comes out as "Move to Trash (3 items)".
        default: out.push_back(entry.title);
        }
    }
    return out;
}

// Finds the first entry with this title. The result refers into `menu`, so callers keep the menu
// in a variable of its own for as long as they read the entry. A miss is recorded as a test
// failure that names the title.
const SidebarMenuEntry& entry(const SidebarMenuTable::Entries& menu, const std::string& title) {
    for (const auto& e : menu)
        if (e.title == title) return e;
    // Static because a reference to it is returned: an ordinary local would be gone before the
    // caller could read it.
    static const SidebarMenuEntry none;
    ADD_FAILURE() << "no item " << title;
    return none;
}

using Lines = std::vector<std::string>;

// The block that the file, folder and pin menus share. The menu for several rows does not use it.
const Lines common = {"Copy", "Copy Path", "Move to Trash", "-", "[tags]", "-", "Show in File Manager"};

// `head` is a copy that is extended and returned, so `common` stays unchanged from case to case.
Lines concat(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

TEST(SidebarMenuTableTest, RowMenusAsTheRowAsks) {
    const FileURL file("/n/a.md");
    const FileURL folder("/n/sub", true);
    struct Case {
        std::string what;
        SidebarMenuTable::Entries menu;
        Lines expected;
    };
    // The three flags of nodeMenu show their effect here: the first marks a folder, the second a
    // chain of folders and takes "Rename" away, the third offers the pin. A file passes true for
    // the third as well and still gets no pin entry. The last argument is the window's current
    // file; when it equals the row's own URL, both "Open in New" entries go.
    const std::vector<Case> cases = {
        {"a file", SidebarMenuTable::nodeMenu(file, false, false, true, FileURL("/n/b.md")),
         concat({"Open in New Tab", "Open in New Window", "Open with Default App", "-", "New Document", "New Folder",
                 "Rename"},
                common)},
        {"the window's current file", SidebarMenuTable::nodeMenu(file, false, false, true, file),
         concat({"Open with Default App", "-", "New Document", "New Folder", "Rename"}, common)},
        {"a folder not pinned", SidebarMenuTable::nodeMenu(folder, true, false, true, std::nullopt),
         concat({"Pin to Sidebar", "-", "New Document", "New Folder", "Rename"}, common)},
        {"a pinned folder starts with the separator",
         SidebarMenuTable::nodeMenu(folder, true, false, false, std::nullopt),
         concat({"-", "New Document", "New Folder", "Rename"}, common)},
        {"a chain of folders has no rename", SidebarMenuTable::nodeMenu(folder, true, true, true, std::nullopt),
         concat({"Pin to Sidebar", "-", "New Document", "New Folder"}, common)},
        {"a pin", SidebarMenuTable::pinMenu(model::PinnedLocation{model::UUID(), "Notes", {}, "/n", 0}),
         concat(concat({"Rename"}, common), {"-", "Unpin from Sidebar"})},
        {"several rows",
         SidebarMenuTable::multiSelectionMenu({file, folder, FileURL("/n/c.md")}),
         {"[tags]", "-", "Move to Trash (3 items)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines(c.menu), c.expected);
        for (const auto& e : c.menu) {
            // Separators and the tag row are left out; the entries of these two types must each
            // name an icon.
            if (e.type == SidebarMenuEntry::Type::item || e.type == SidebarMenuEntry::Type::batchTrash) {
                EXPECT_FALSE(e.iconName.empty()) << e.title;
            }
        }
    }
}

// For the file /n/a.md both new-item entries carry the parent /n, as a directory URL. For the
// folder /n/sub the parent is the folder itself.
TEST(SidebarMenuTableTest, NewItemsGoIntoTheFolderOrBesideTheFile) {
    const auto fileMenu = SidebarMenuTable::nodeMenu(FileURL("/n/a.md"), false, false, true, std::nullopt);
    EXPECT_EQ(entry(fileMenu, "New Document").payload->parentDirectory, FileURL("/n", true));
    EXPECT_EQ(entry(fileMenu, "New Folder").payload->parentDirectory, FileURL("/n", true));
    const auto folderMenu = SidebarMenuTable::nodeMenu(FileURL("/n/sub", true), true, false, true, std::nullopt);
    EXPECT_EQ(entry(folderMenu, "New Folder").payload->parentDirectory, FileURL("/n/sub", true));
    // `parentDirectory` says where a new item goes, while `url` still names the clicked row. The
    // tag row is checked apart because it holds its targets in `urls`.
    for (const auto& e : folderMenu) {
        if (e.payload) {
            EXPECT_EQ(e.payload->url, FileURL("/n/sub", true)) << e.title;
        }
        if (e.type == SidebarMenuEntry::Type::tagRow) {
            EXPECT_EQ(e.urls, std::vector<FileURL>{FileURL("/n/sub", true)});
        }
    }
}

TEST(SidebarMenuTableTest, EveryPayloadReachesItsService) {
    std::vector<std::string> calls;
    auto record = [&](std::string what) { calls.push_back(std::move(what)); };
    SidebarMenuActions actions;
    actions.unpin = [&](const model::PinnedLocation& pin) { record("unpin " + pin.name); };
    actions.pinFolder = [&](const FileURL& url) { record("pin " + url.lastPathComponent()); };
    // The returned URL is what perform passes on: the log shows "created Untitled.md" and then
    // "open Untitled.md" after the document is made.
    actions.createNewDocument = [&](const FileURL& folder) -> std::optional<FileURL> {
        record("new document in " + folder.lastPathComponent());
        return folder.appending("Untitled.md");
    };
    // The new folder goes to renameWhenShown and not straight to beginRename, which needs a row
    // number.
    actions.createNewFolder = [&](const FileURL& folder) -> std::optional<FileURL> {
        record("new folder in " + folder.lastPathComponent());
        return folder.appending("untitled folder", true);
    };
    actions.onNewDocumentCreated = [&](const FileURL& url) { record("created " + url.lastPathComponent()); };
    actions.onOpenFile = [&](const FileURL& url) { record("open " + url.lastPathComponent()); };
    actions.renameWhenShown = [&](const FileURL& url) { record("rename when shown " + url.lastPathComponent()); };
    actions.showInFileManager = [&](const FileURL& url) { record("show " + url.lastPathComponent()); };
    actions.openWithDefaultApp = [&](const FileURL& url) { record("default app " + url.lastPathComponent()); };
    // Source and preference must agree. A mixed pair, such as the new-tab source with the window
    // preference, is logged as "? " and fails the comparison below.
    actions.open = [&](const FileURL& url, model::OpenRequest::Source source, model::OpenRequest::Preference p) {
        const bool tab = source == model::OpenRequest::Source::sidebarNewTab &&
                         p == model::OpenRequest::Preference::tab;
        const bool window = source == model::OpenRequest::Source::sidebarNewWindow &&
                            p == model::OpenRequest::Preference::window;
        record(std::string(tab ? "tab " : window ? "window " : "? ") + url.lastPathComponent());
    };
    // Rows moved since the menu opened: a.md is now row 4, b.md has none.
    actions.rowForURL = [](const FileURL& url) -> std::optional<unsigned> {
        if (url.lastPathComponent() == "a.md") return 4u;
        return std::nullopt;
    };
    actions.beginRename = [&](unsigned row) { record("rename row " + std::to_string(row)); };
    actions.copyFiles = [&](const std::vector<FileURL>& urls) { record("copy " + urls.front().lastPathComponent()); };
    actions.copyText = [&](const std::string& text) { record("copy text " + text); };
    actions.trashItems = [&](const std::vector<FileURL>& urls) {
        record("trash " + std::to_string(urls.size()) + " " + urls.front().lastPathComponent());
    };

    const FileURL file("/n/a.md");
    for (const auto& e : SidebarMenuTable::nodeMenu(file, false, false, true, std::nullopt))
        if (e.payload) actions.perform(*e.payload);
    // The log follows the menu from top to bottom. Ten titled entries give thirteen lines, because
    // "New Document" logs three and "New Folder" two. "rename row 4" takes its number from
    // rowForURL at the time of the choice, not from the payload.
    EXPECT_EQ(calls, (std::vector<std::string>{"tab a.md", "window a.md", "default app a.md", "new document in n",
                                               "created Untitled.md", "open Untitled.md", "new folder in n",
                                               "rename when shown untitled folder", "rename row 4", "copy a.md",
                                               "copy text /n/a.md", "trash 1 a.md", "show a.md"}));

    // The log is emptied so that the next check sees this rename alone; rowForURL has no row for
    // b.md, so beginRename must not run.
    calls.clear();
    actions.perform(SidebarMenuPayload{FileURL("/n/b.md"), false, Kind::rename, std::nullopt, std::nullopt});
    EXPECT_TRUE(calls.empty()) << "a row that is gone is not renamed";
    for (const auto& e : SidebarMenuTable::nodeMenu(FileURL("/n/sub", true), true, false, true, std::nullopt))
        if (e.payload && e.payload->kind == Kind::pinToSidebar) actions.perform(*e.payload);
    // Picking by kind performs one entry of each menu; performing them all would add lines for the
    // shared entries to the log.
    for (const auto& e : SidebarMenuTable::pinMenu(model::PinnedLocation{model::UUID(), "Notes", {}, "/n", 0}))
        if (e.payload && e.payload->kind == Kind::unpinFromSidebar) actions.perform(*e.payload);
    // `back()` relies on the trash entry coming last in the menu for several rows. Its URLs go to
    // performBatchTrash instead of a payload going to perform.
    const auto several = SidebarMenuTable::multiSelectionMenu({FileURL("/n/x.md"), FileURL("/n/y.md")});
    actions.performBatchTrash(several.back().urls);
    // An empty list must not reach trashItems, whose callback here reads `front()`. The log below
    // has no line for this call.
    actions.performBatchTrash({});
    EXPECT_EQ(calls, (std::vector<std::string>{"pin sub", "unpin Notes", "trash 2 x.md"}));
}

} // namespace sidebarMenuTableTests
