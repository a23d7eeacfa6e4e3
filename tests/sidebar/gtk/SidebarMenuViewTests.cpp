// The context menus of the file-tree outline on real rows of a temp folder: the menu chosen
// for one or several rows, and what its items do to the files, the clipboard and the undo.
#include "sidebar/SidebarFileTreeCoordinator.h"

#include "../../filetree/FileOperationFixture.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cerrno>
#include <filesystem>
#include <sys/xattr.h>
#include <string>
#include <vector>

#include "editing/FileTagColorMenuView.h"
#include "filetree/FileTagStore.h"
#include "model/FileTagSet.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"

namespace sidebarMenuViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarContextMenu;
using sidebar::SidebarFileTreeCoordinator;
using sidebar::SidebarOutlineView;

namespace {

using Titles = std::vector<std::string>;

// The label and action of each item of a menu, top to bottom, {"-", ""} between sections.
std::vector<std::pair<std::string, std::string>> menuItems(const Glib::RefPtr<Gio::MenuModel>& model) {
    // The menu is expected to have sections at the top level and the real items inside them.
    // Flattening it into one list lets a test compare a whole menu in a single expectation.
    std::vector<std::pair<std::string, std::string>> out;
    GMenuModel* menu = model->gobj();
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
        if (s > 0) out.emplace_back("-", "");
        // Returns a new reference, or null for a top-level item that is no section. Such an item
        // adds nothing to the list beyond its separator.
        GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
        for (int i = 0; section && i < g_menu_model_get_n_items(section); ++i) {
            gchar* custom = nullptr;
            // A custom item is a placeholder for a widget and has no label of its own. It is
            // listed by its name in brackets, so the tag row reads "[file-tags]".
            if (g_menu_model_get_item_attribute(section, i, "custom", "s", &custom)) {
                out.emplace_back(std::string("[") + custom + "]", "");
                g_free(custom);
                continue;
            }
            gchar* label = nullptr;
            gchar* action = nullptr;
            // An attribute that is absent leaves its pointer null, which the next step turns into
            // an empty string.
            g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
            out.emplace_back(label ? label : "", action ? action : "");
            g_free(label);
            g_free(action);
        }
        if (section) g_object_unref(section);
    }
    return out;
}

// Separators stay in as "-", so comparing titles also checks how the items are grouped.
Titles menuTitles(const Glib::RefPtr<Gio::MenuModel>& model) {
    Titles out;
    for (const auto& [label, action] : menuItems(model)) out.push_back(label);
    return out;
}

// Chooses the item titled `title`; false when the menu has none.
bool choose(const SidebarContextMenu& menu, const std::string& title) {
    // Menu items name their action with the prefix, while the action group knows it without. With
    // the prefix "sidebar-row", "sidebar-row.open" is activated as "open".
    const std::string prefix = std::string(SidebarContextMenu::actionPrefix) + ".";
    for (const auto& [label, action] : menuItems(menu.model)) {
        // `title` has to name a plain item. Separators and custom rows have an empty action, which
        // is shorter than the prefix cut off below.
        if (label != title) continue;
        menu.actions->activate_action(action.substr(prefix.size()));
        return true;
    }
    return false;
}

class SidebarMenuViewTest : public test::FileOperationTest {
protected:
    static void SetUpTestSuite() {
        // Widgets are created without a Gtk::Application, so the toolkit and the gtkmm wrapper
        // types are initialised here, once for the whole suite.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        FileOperationTest::SetUp();
        // The folder and three files sort as docs, a.md, m.md, z.md. The gaps between the letters
        // leave room for tests to add files in between.
        std::filesystem::create_directories(root / "docs");
        write("docs/inner.md", "i");
        write("a.md", "a");
        write("m.md", "m");
        write("z.md", "z");
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(300, 700);
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        window_->set_child(*outline_);
        window_->present();
        ASSERT_NO_FATAL_FAILURE(showTree());
        coordinator_ = SidebarFileTreeCoordinator::create(*outline_, {sidebar, service, {}});
        // Replaced after the coordinator is created, because the adapter belongs to it. Choosing
        // Rename now only records the row's title and no name field opens, so a test sees exactly
        // which row was meant.
        coordinator_->adapter().beginRename = [this](unsigned row) {
            renamed.push_back(outline_->itemAt(row)->title());
        };
        // Makes a.md the file open in the window, which is what takes the two "Open in New" items
        // out of its menu.
        coordinator_->currentFile = [this] { return std::optional<FileURL>(url("a.md")); };
        // Records the request as text, for example "m.md tab", in place of opening anything. Any
        // preference other than a tab is written as a window.
        coordinator_->openElsewhere = [this](const FileURL& u, model::OpenRequest::Source,
                                             model::OpenRequest::Preference p) {
            opened.push_back(u.lastPathComponent() + (p == model::OpenRequest::Preference::tab ? " tab" : " window"));
        };
        ASSERT_TRUE(shows({"docs", "a.md", "m.md", "z.md"}));
    }

    void TearDown() override {
        // Released while the outline it was created on still exists, since the window takes the
        // outline with it.
        coordinator_.reset();
        window_->destroy();
        window_.reset();
    }

    Titles titles() const {
        Titles out;
        for (unsigned row = 0; row < outline_->rowCount(); ++row) out.push_back(outline_->itemAt(row)->title());
        return out;
    }
    testing::AssertionResult shows(const Titles& expected) {
        // Waits because a reported change may reach the rows only on a later turn of the main
        // loop.
        if (test::runMainLoopUntil([&] { return titles() == expected; }, 30s)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the outline shows: " << testing::PrintToString(titles());
    }
    unsigned rowTitled(const std::string& title) const {
        for (unsigned row = 0; row < outline_->rowCount(); ++row)
            if (outline_->itemAt(row)->title() == title) return row;
        // The failure is recorded and row 0 is returned, so a missing title still fails the test
        // although the caller carries on.
        ADD_FAILURE() << "no row " << title;
        return 0;
    }
    SidebarContextMenu menuFor(const std::string& title) {
        // Asks the coordinator directly, without a popover, so the model and its actions can be
        // examined and chosen from without anything on screen.
        auto menu = coordinator_->contextMenu(*outline_, rowTitled(title));
        EXPECT_TRUE(menu);
        return menu ? *menu : SidebarContextMenu{};
    }
    // Plays the part of the file watcher: files written or removed directly on disk reach the tree
    // through this call. The paths are relative to the temp folder.
    void reportChanged(const std::vector<std::string>& relative) {
        filetree::SidebarController::URLSet urls;
        for (const auto& r : relative) urls.insert(url(r));
        sidebar->handleFileSystemChange(urls);
    }

    std::unique_ptr<Gtk::Window> window_;
    SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator_;
    Titles renamed, opened;
};

} // namespace

TEST_F(SidebarMenuViewTest, FileFolderAndSeveralRowsGetTheirMenus) {
    // The window's current file: no new tab or window for it.
    EXPECT_EQ(menuTitles(menuFor("a.md").model),
              (Titles{"Open with Default App", "-", "New Document", "New Folder", "Rename", "Copy", "Copy Path",
                      "Move to Trash", "-", "[file-tags]", "-", "Show in File Manager"}));
    const auto other = menuTitles(menuFor("m.md").model);
    // Fatal, because the two lines after it index into the list.
    ASSERT_GE(other.size(), 2u);
    EXPECT_EQ(other[0], "Open in New Tab");
    EXPECT_EQ(other[1], "Open in New Window");
    EXPECT_EQ(menuTitles(menuFor("docs").model).front(), "Pin to Sidebar");

    // Each row is added to the selection because the second argument is false. From here on a menu
    // asked on any of the three covers them all.
    for (const char* name : {"a.md", "m.md", "z.md"}) outline_->selection()->select_item(rowTitled(name), false);
    EXPECT_EQ(menuTitles(menuFor("m.md").model), (Titles{"[file-tags]", "-", "Move to Trash (3 items)"}));
    // A row outside the selection gets its own menu.
    EXPECT_EQ(menuTitles(menuFor("docs").model).front(), "Pin to Sidebar");

    // With three rows selected, the menu for m.md has no such item, so nothing is opened and
    // `opened` stays empty for the check at the end.
    EXPECT_FALSE(choose(menuFor("m.md"), "Open in New Tab"));
    // Without a selection m.md gets its single-file menu again.
    outline_->selection()->unselect_all();
    ASSERT_TRUE(choose(menuFor("m.md"), "Open in New Tab"));
    ASSERT_TRUE(choose(menuFor("z.md"), "Open in New Window"));
    EXPECT_EQ(opened, (Titles{"m.md tab", "z.md window"}));
}

TEST_F(SidebarMenuViewTest, RenameNamesTheMenusFileEvenAfterRowsShifted) {
    // At this point m.md is row 2, after docs and a.md. Once b.md and c.md arrive, row 2 is b.md
    // and m.md is row 4, so a menu that kept the row number would rename the wrong file.
    auto menu = menuFor("m.md");
    // Another program adds files above it before the item is chosen.
    write("b.md", "b");
    write("c.md", "c");
    reportChanged({"b.md", "c.md"});
    ASSERT_TRUE(shows({"docs", "a.md", "b.md", "c.md", "m.md", "z.md"}));
    ASSERT_TRUE(choose(menu, "Rename"));
    EXPECT_EQ(renamed, Titles{"m.md"});
    // A file that went away is not renamed at all.
    auto gone = menuFor("z.md");
    // The menu is built before the file goes away, so its Rename item still exists and can be
    // chosen.
    std::filesystem::remove(path("z.md"));
    reportChanged({"z.md"});
    ASSERT_TRUE(shows({"docs", "a.md", "b.md", "c.md", "m.md"}));
    EXPECT_TRUE(choose(gone, "Rename"));
    // Still a single entry: choosing the item for the missing file neither renamed it nor fell
    // back to another row.
    EXPECT_EQ(renamed, Titles{"m.md"});
}

TEST_F(SidebarMenuViewTest, CopyPutsTheFileListOnTheClipboard) {
    ASSERT_TRUE(choose(menuFor("m.md"), "Copy"));
    // The formats belong to the clipboard and are not released here. Only what is on offer is
    // checked, not the content behind it.
    auto* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    auto* formats = gdk_clipboard_get_formats(clipboard);
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "text/uri-list"));
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "x-special/gnome-copied-files"));
}

TEST_F(SidebarMenuViewTest, TrashOfSeveralRowsIsOneUndoStep) {
    // keep.md sorts between a.md and m.md, so the chosen rows are not adjacent. The test thus also
    // shows that an unselected row in the middle is left alone.
    write("keep.md", "k");
    reportChanged({"keep.md"});
    ASSERT_TRUE(shows({"docs", "a.md", "keep.md", "m.md", "z.md"}));
    for (const char* name : {"a.md", "m.md", "z.md"}) outline_->selection()->select_item(rowTitled(name), false);
    ASSERT_TRUE(choose(menuFor("z.md"), "Move to Trash (3 items)"));
    EXPECT_TRUE(shows({"docs", "keep.md"}));
    // The undo step gets its name on a later turn of the main loop, so it is awaited. The count in
    // it covers the whole selection, not the row the menu was opened on.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return undo->undoActionName() == "Move 3 Items to Trash"; }, 30s));
    EXPECT_EQ(undo->groupingLevel(), 0);
    undo->undo();
    // A single undo has to return all three files, which it could not do if each had a step of its
    // own.
    EXPECT_TRUE(exists("a.md") && exists("m.md") && exists("z.md"));
}

TEST_F(SidebarMenuViewTest, NewFolderStartsItsRenameOnceItsRowExists) {
    ASSERT_TRUE(choose(menuFor("m.md"), "New Folder"));
    // The new folder has no row at first, and the rename can only start when the tree has given it
    // one.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !renamed.empty(); }, 30s));
    ASSERT_EQ(renamed.size(), 1u);
    // The recorded title is also the folder's name on disk, so the rename was started on the new
    // folder and not on a neighbouring row.
    EXPECT_TRUE(exists(renamed.front()));
    // The folder's group stays open for the rename; ending the rename closes it.
    service->endNewFolderUndoGroupAfterRename(url(renamed.front()));
    // The fixture only records the rename, so no field ever ends it. The test makes the closing
    // call itself and the group must then be shut.
    EXPECT_EQ(undo->groupingLevel(), 0);
}

namespace {

// The first widget of type T inside `widget` (itself included), or null.
template <class T>
T* findWidget(Gtk::Widget* widget) {
    // Searches depth first: the widget itself, then each child's whole subtree in order. The null
    // check also covers a starting widget that does not exist.
    if (!widget) return nullptr;
    if (auto* found = dynamic_cast<T*>(widget)) return found;
    for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findWidget<T>(child)) return found;
    }
    return nullptr;
}

} // namespace

// The dots of a row's menu show the colours every chosen file carries; a click on one writes it
// to the files and closes the menu.
TEST_F(SidebarMenuViewTest, TheTagRowShowsTheCommonColoursAndADotWritesTheTag) {
    const auto red = model::FileTagSet::systemLabelName(6);
    const auto green = model::FileTagSet::systemLabelName(2);
    ASSERT_TRUE(red && green);
    for (const char* name : {"m.md", "z.md"}) {
        // The attribute holds the tag names as a comma-separated list. "Project" is an ordinary
        // tag next to the colour and must survive the click.
        const std::string tags = *red + ",Project";
        if (setxattr(path(name).c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0) {
            // Not every file system supports user attributes. There the test is skipped, while any
            // other error is a real failure.
            if (errno == ENOTSUP || errno == EOPNOTSUPP) GTEST_SKIP() << "no user extended attributes here";
            FAIL() << "setxattr failed: " << errno;
        }
    }
    auto single = menuFor("m.md");
    ASSERT_TRUE(single.tagRow);
    // "Project" has no label number, so only the colour is reported as selected.
    EXPECT_EQ(single.tagRow->selectedLabelNumbers, std::set<int>{6});
    // Several rows: only what all of them carry.
    for (const char* name : {"a.md", "m.md", "z.md"}) outline_->selection()->select_item(rowTitled(name), false);
    auto several = menuFor("m.md");
    ASSERT_TRUE(several.tagRow);
    // a.md was given no tags, so the colours common to all three files are none, even though the
    // other two share one.
    EXPECT_EQ(several.tagRow->urls.size(), 3u);
    EXPECT_TRUE(several.tagRow->selectedLabelNumbers.empty());
    outline_->selection()->unselect_all();

    // This time the menu goes through the outline and opens a real popover, because the dots are
    // widgets that have to be found and clicked.
    ASSERT_TRUE(outline_->showContextMenu(rowTitled("m.md")));
    auto* popover = outline_->contextMenuPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return popover->get_visible(); }, 30s));
    auto* dots = findWidget<editing::FileTagColorMenuView>(popover);
    ASSERT_NE(dots, nullptr) << "the menu shows the colour dots";
    // The colour already on the file is drawn as chosen before any click.
    EXPECT_TRUE(dots->buttonForLabel(6)->isTagSelected());
    g_signal_emit_by_name(dots->buttonForLabel(2)->gobj(), "clicked");
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            // The new colour is appended after the existing tags, so both the earlier colour and
            // "Project" keep their places.
            return filetree::FileTagStore::read(path("m.md").string()).names() ==
                   std::vector<std::string>{*red, "Project", *green};
        },
        30s));
    // Closing is awaited separately, since the popover may still be visible when the tag has
    // already been written.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !popover->get_visible(); }, 30s));
    // The other file is untouched.
    EXPECT_EQ(filetree::FileTagStore::read(path("z.md").string()).names(), (std::vector<std::string>{*red, "Project"}));
}

} // namespace sidebarMenuViewTests
