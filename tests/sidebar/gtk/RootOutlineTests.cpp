// The root list of a sidebar on a real window: rows from a real store and controller, what a
// dragged row carries, and drops sent through the drop target's own signal with real files.

#include "sidebar/SidebarRootOutline.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../SidebarRootSupport.h"
#include "ScriptedFileOperationWindow.h"
#include "editing/FileTagPick.h"
#include "platform/UndoManager.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineView.h"

namespace rootOutlineTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarRootOutline;
using test::runMainLoopUntil;
namespace fs = std::filesystem;

namespace {

// A drop value of `type` holding `text`, as the toolkit hands one over once it has read the drag.
void setTextValue(GValue* value, GType type, const std::string& text) {
    // `type` has to be a boxed type whose value is a g_malloc'd, NUL-terminated string, because
    // the copy made by g_strndup is handed over here and freed with the value. The value must be
    // zeroed or unset beforehand, as g_value_init rejects one that already holds a type.
    g_value_init(value, type);
    g_value_take_boxed(value, g_strndup(text.data(), text.size()));
}

// Goes through GFile so that escaping matches what GLib writes for a file, for example a space as
// %20. Both the string and the GFile are owned here, hence the copy into `out` before they are
// released.
std::string uriOf(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri;
    g_free(uri);
    g_object_unref(file);
    return out;
}

// Puts a SidebarRootOutline in a presented window, with two pins already in the list. `dir`,
// `store`, `source`, `service` and `controller` come from SidebarRootFixture. Changes reach the
// rows through the main loop, so tests wait with runMainLoopUntil for a row count or a mapped row
// before they use row numbers or positions.
class RootOutlineTest : public testing::Test, public test::SidebarRootFixture {
protected:
    static void SetUpTestSuite() {
        // No Gtk::Application runs here, so GTK and gtkmm's type wrappers are set up by hand, once
        // for the suite and before any test creates a widget.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // The window shares the fixture's undo manager, which lets a test inspect and undo the
        // steps that file operations register through it.
        window->undo = undo;
        service->setDelegate(window);
        // Keeps just the last path component, so a test compares "a.md" rather than a path inside
        // the temporary directory.
        source->onOpenFile = [this](const FileURL& url) { opened.push_back(url.lastPathComponent()); };
        // Pinned before the outline is created, which gives each test the same starting rows: 0
        // the "Pinned Locations" header, 1 Alpha, 2 Beta.
        pin({"Alpha", "Beta"});
        root_ = SidebarRootOutline::create(source);
        root_->startFollowing();
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(260, 400);
        window_->set_child(root_->outline());
        window_->present();
        // Row 2 is the last of the starting rows. Once it is mapped with a height the list has
        // been laid out, which centreOf needs for real bounds.
        ASSERT_TRUE(runMainLoopUntil([&] { return rowMapped(2); }, 10s));
    }

    void TearDown() override {
        // The window goes first because it shows the outline that `root_` owns. The short main
        // loop run at the end lets work already queued by the teardown be dispatched before the
        // next test begins.
        window_->destroy();
        window_.reset();
        root_.reset();
        test::runMainLoopFor(10ms);
    }

    // A bound widget alone is not enough: it can exist before GTK has mapped it or given it a
    // size, and its centre would then be meaningless. Returns false for a row with no bound
    // widget, so it can be polled while the list is still filling.
    bool rowMapped(unsigned row) {
        auto* widget = root_->outline().boundRow(row);
        return widget && widget->get_mapped() && widget->get_height() > 0 &&
               root_->outline().listView().get_height() > 0;
    }

    // Reads the model items, not the row widgets, so the result includes rows that have no widget
    // bound at the moment.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        auto& outline = root_->outline();
        for (unsigned r = 0; r < outline.rowCount(); ++r) out.push_back(outline.itemAt(r)->title());
        return out;
    }

    // The point is in the list view's own coordinates, which the drop target, click gesture and
    // dragMotion calls below are given. A row starting at y 30 with height 20 gives y 40. With no
    // bound widget the expectation fails and the point is (0, 0).
    graphene_point_t centreOf(unsigned row) {
        auto* widget = root_->outline().boundRow(row);
        graphene_rect_t bounds{};
        EXPECT_TRUE(widget && gtk_widget_compute_bounds(GTK_WIDGET(widget->gobj()),
                                                        GTK_WIDGET(root_->outline().listView().gobj()), &bounds));
        return GRAPHENE_POINT_INIT(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);
    }

    // A file list of `paths`, as a drop target reads it.
    static void fileList(GValue* value, const std::vector<fs::path>& paths) {
        // Appending keeps the order of `paths`. The GdkFileList takes its own references, so this
        // list and its GFiles are still released below, while the value becomes the owner of the
        // boxed file list.
        GSList* files = nullptr;
        for (const auto& path : paths) files = g_slist_append(files, g_file_new_for_path(path.c_str()));
        g_value_init(value, GDK_TYPE_FILE_LIST);
        g_value_take_boxed(value, gdk_file_list_new_from_list(files));
        g_slist_free_full(files, g_object_unref);
    }

    // Emits the drop target's "drop" with `value` over `row`.
    bool dropValue(GValue* value, unsigned row) {
        // The position is worked out at the time of the drop, so the row must be bound and laid
        // out by then.
        auto point = centreOf(row);
        gboolean handled = FALSE;
        // `handled` receives the signal's return value, that is, whether the drop was accepted.
        // Emission is synchronous, so the handler has returned by the next line, though file moves
        // it started may still be running.
        g_signal_emit_by_name(root_->dropTarget().gobj(), "drop", value, double(point.x), double(point.y), &handled);
        // Takes over the caller's value: its content is gone after this call, and the zeroed
        // GValue may be initialised again for another drop.
        g_value_unset(value);
        return handled;
    }

    // Emits the drop target's "drop" with a file list of `paths` over `row`.
    bool dropFiles(const std::vector<fs::path>& paths, unsigned row) {
        GValue value = G_VALUE_INIT;
        fileList(&value, paths);
        return dropValue(&value, row);
    }

    // Gives the first row with this title. A missing title gives the row count, one past the last
    // row: with three rows, 3.
    unsigned rowTitled(const std::string& title) {
        const auto all = titles();
        return static_cast<unsigned>(std::find(all.begin(), all.end(), title) - all.begin());
    }

    // The text `content` gives for `mimeType`.
    static std::string contentText(const Glib::RefPtr<Gdk::ContentProvider>& content, const char* mimeType) {
        // Written to memory because the provider can only write asynchronously to a stream. The
        // reference is released at the end, whether or not the write succeeded.
        GOutputStream* stream = g_memory_output_stream_new_resizable();
        bool done = false;
        bool ok = false;
        // The callback is a plain C function pointer and cannot capture, so it reaches the two
        // locals through this struct.
        struct Wait {
            bool* done;
            bool* ok;
        } wait{&done, &ok};
        gdk_content_provider_write_mime_type_async(
            content->gobj(), mimeType, stream, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                *w->ok = gdk_content_provider_write_mime_type_finish(GDK_CONTENT_PROVIDER(source), result, nullptr);
                *w->done = true;
            },
            &wait);
        // The callback writes into this stack frame, so the main loop runs here until it has
        // reported back.
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }));
        // Stays empty if the write failed, which then shows up as a mismatch with the text the
        // caller expects.
        std::string text;
        if (ok) {
            g_output_stream_close(stream, nullptr, nullptr);
            auto* memory = G_MEMORY_OUTPUT_STREAM(stream);
            // Copied by length, since the stream's buffer is not NUL-terminated.
            text.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                        g_memory_output_stream_get_data_size(memory));
        }
        g_object_unref(stream);
        return text;
    }

    // One manager shared with `window`, so canUndo() here tells whether a file operation has
    // registered its step.
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
    std::shared_ptr<SidebarRootOutline> root_;
    std::unique_ptr<Gtk::Window> window_;
    // Names of the files the outline asked to open, in the order it asked.
    std::vector<std::string> opened;
};

} // namespace

TEST_F(RootOutlineTest, APinRowsDragCarriesItsPositionItsURIAndItsPath) {
    ASSERT_EQ(titles(), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta"}));
    // Row 2 is Beta. Its position among the pins is 1, because the header takes row 0 and pins
    // count from zero, and that position is the "1" expected below.
    auto content = root_->dragContent(2);
    ASSERT_TRUE(content);
    auto formats = content->ref_formats();
    EXPECT_TRUE(formats->contain_mime_type("com.penvarro.sidebar.pinnedLocationRow"));
    EXPECT_TRUE(formats->contain_mime_type("text/uri-list"));
    EXPECT_TRUE(formats->contain_mime_type("text/plain;charset=utf-8"));
    EXPECT_EQ(contentText(content, "com.penvarro.sidebar.pinnedLocationRow"), "1");
    // A text/uri-list ends each entry with CR LF, even when there is just one. The plain text form
    // is the bare path with no line ending.
    EXPECT_EQ(contentText(content, "text/uri-list"), uriOf(dir / "Beta") + "\r\n");
    EXPECT_EQ(contentText(content, "text/plain;charset=utf-8"), (dir / "Beta").string());
    EXPECT_TRUE(root_->isOwnDragContent(content->gobj()));
    // Section headers cannot be dragged.
    EXPECT_FALSE(root_->dragContent(0));
}

TEST_F(RootOutlineTest, AFolderDroppedOnPinnedLocationsIsPinnedAndShowsAsARow) {
    folder("outside/Gamma");
    dir.write("outside/readme.md", "x");
    // One drop on the header with a folder and a file: the folder becomes a pin, while the file
    // cannot be one and is opened instead. The drop counts as handled for both.
    EXPECT_TRUE(dropFiles({dir / "outside/Gamma", dir / "outside/readme.md"}, 0));
    // The store has changed by the time the drop returns, so this needs no wait. The row for Gamma
    // follows through the main loop and is waited for further down.
    ASSERT_EQ(store->pinnedLocations().size(), 3u);
    EXPECT_EQ(store->pinnedLocations().back().name, "Gamma");
    EXPECT_EQ(opened, std::vector<std::string>{"readme.md"});
    EXPECT_TRUE(runMainLoopUntil([&] { return titles().size() == 4; }, 10s));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Gamma"}));
}

TEST_F(RootOutlineTest, AFileDroppedOntoAPinRowMovesIntoItsFolderAsOneUndoStep) {
    dir.write("outside/note.md", "n");
    dir.write("outside/other.md", "o");
    EXPECT_TRUE(dropFiles({dir / "outside/note.md", dir / "outside/other.md"}, 1));
    // Waits for the second file of the drop. The checks on note.md right after it rely on the
    // files being moved in the order they were dropped.
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Alpha/other.md"); }, 10s));
    EXPECT_TRUE(fs::exists(dir / "Alpha/note.md"));
    EXPECT_FALSE(fs::exists(dir / "outside/note.md"));
    ASSERT_TRUE(undo->canUndo());
    // A single undo has to bring both files back and leave nothing more to undo, which is what
    // shows that the two moves form one step.
    undo->undo();
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "outside/other.md"); }, 10s));
    EXPECT_TRUE(fs::exists(dir / "outside/note.md"));
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(RootOutlineTest, ClicksSelectPinsOpenFilesAndTheCurrentLocationFollowsTheController) {
    dir.write("Browsed/a.md", "a");
    std::vector<std::string> pins;
    source->onSelectPin = [&](const model::PinnedLocation& pin) { pins.push_back(pin.name); };
    ASSERT_TRUE(root("Browsed"));
    // Browsing adds two rows to the starting three: the "Current Location" header at 3 and a.md at
    // 4. Row 4 must be mapped as it is clicked below.
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 5 && rowMapped(4); }, 10s));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "a.md"}));

    auto* click = root_->clickGesture().gobj();
    // Row 2 is the pin Beta and row 4 the file a.md. Each must reach its own callback, and the
    // expectations compare whole lists, so an extra or doubled call fails too.
    for (unsigned row : {2u, 4u}) {
        auto point = centreOf(row);
        // Press and release go to the same point with a press count of 1, which makes a plain
        // single click.
        g_signal_emit_by_name(click, "pressed", 1, double(point.x), double(point.y));
        g_signal_emit_by_name(click, "released", 1, double(point.x), double(point.y));
    }
    EXPECT_EQ(pins, std::vector<std::string>{"Beta"});
    EXPECT_EQ(opened, std::vector<std::string>{"a.md"});

    // The file the controller asks to reveal is selected, and the request is done.
    controller->setPendingReveal(
        filetree::SidebarController::RevealRequest{FileURL(dir / "Browsed/a.md"), model::UUID::random(), std::nullopt});
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->pendingReveal(); }, 10s));
    EXPECT_EQ(root_->outline().selectedRows(), std::vector<unsigned>{4});

    // A selected pin hides the current location.
    controller->setSelectedPin(store->pinnedLocations().front());
    // The header and file of the current location go away, so the five rows drop back to the pin
    // header, Alpha and Beta.
    EXPECT_TRUE(runMainLoopUntil([&] { return titles().size() == 3; }, 10s));
}

TEST_F(RootOutlineTest, DeleteTrashesTheSelectedFileRowsButNeverAPin) {
    dir.write("Browsed/a.md", "a");
    dir.write("Browsed/b.md", "b");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 6; }, 10s));
    ASSERT_EQ(titles(),
              (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "a.md", "b.md"}));
    auto& outline = root_->outline();
    // The second argument of select_item says whether to clear the rest of the selection first:
    // Alpha is selected alone, then a.md is added. The Delete key thus meets a pin and a file
    // together.
    outline.selection()->select_item(1, true);
    outline.selection()->select_item(4, false);
    outline.handleKey({GDK_KEY_Delete, model::KeyModifiers::none});
    // The file leaving the folder and the undo step being registered are separate events, so both
    // are awaited before the undo below. Alpha's folder and both pins must survive.
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(dir / "Browsed/a.md") && undo->canUndo(); }, 30s));
    EXPECT_TRUE(runMainLoopUntil([&] { return titles().size() == 5; }, 10s));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "b.md"}));
    EXPECT_TRUE(fs::exists(dir / "Alpha"));
    EXPECT_EQ(store->pinnedLocations().size(), 2u);
    // Level 0 means the undo group opened for the deletion has been closed again; a group left
    // open would swallow later steps.
    EXPECT_EQ(undo->groupingLevel(), 0);
    undo->undo();
    EXPECT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Browsed/a.md"); }, 30s));
}

TEST_F(RootOutlineTest, PinAndFileRowsGetTheirMenusAndAStaleItemDoesNothing) {
    dir.write("Browsed/a.md", "a");
    dir.write("Browsed/sub/c.md", "c");
    dir.write("Browsed/sub/d.md", "d");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 6; }, 10s));
    // Rows are looked up by title at each use because their numbers shift during the test: once
    // Beta is unpinned, everything below it moves up by one.
    const auto rowTitled = [&](const std::string& title) {
        const auto all = titles();
        return static_cast<unsigned>(std::find(all.begin(), all.end(), title) - all.begin());
    };
    // Keeps the entries that act as plain or batch Trash items, so front() and back() below are
    // not thrown off by entries of other types. A row without a menu gives an empty list.
    const auto itemTitles = [&](unsigned row) {
        std::vector<std::string> out;
        if (auto entries = root_->menuEntries(row))
            for (const auto& entry : *entries)
                if (entry.type == sidebar::SidebarMenuEntry::Type::item ||
                    entry.type == sidebar::SidebarMenuEntry::Type::batchTrash)
                    out.push_back(entry.title);
        return out;
    };
    // Returns a copy of the entry, which lets the test hold on to it after the row it was made for
    // has gone.
    const auto entryTitled = [&](unsigned row, const std::string& title) {
        auto entries = root_->menuEntries(row);
        EXPECT_TRUE(entries);
        // value_or turns a missing menu into an empty list, so that case also ends in the failure
        // below instead of reading an empty optional.
        for (const auto& entry : entries.value_or(sidebar::SidebarMenuTable::Entries{}))
            if (entry.title == title) return entry;
        ADD_FAILURE() << "no " << title;
        return sidebar::SidebarMenuEntry{};
    };
    // Headers have none; a pin row ends with unpinning; a folder can be pinned; a file opens
    // elsewhere.
    EXPECT_FALSE(root_->menuEntries(rowTitled("Pinned Locations")));
    EXPECT_FALSE(root_->contextMenu(root_->outline(), rowTitled("Current Location")));
    EXPECT_EQ(itemTitles(rowTitled("Alpha")).back(), "Unpin from Sidebar");
    EXPECT_EQ(itemTitles(rowTitled("sub")).front(), "Pin to Sidebar");
    EXPECT_EQ(itemTitles(rowTitled("a.md")).front(), "Open in New Tab");
    EXPECT_EQ(itemTitles(rowTitled("a.md")).back(), "Show in File Manager");
    // A file row's menu has the colour dots; a pick tags the file.
    auto fileMenu = root_->contextMenu(root_->outline(), rowTitled("a.md"));
    ASSERT_TRUE(fileMenu);
    ASSERT_TRUE(fileMenu->tagRow);
    EXPECT_EQ(fileMenu->tagRow->urls, std::vector<FileURL>{FileURL(dir / "Browsed/a.md")});
    // Picks label 2, and the file must then carry exactly the set {2}. The labels are read back
    // from the file itself, not from the menu.
    fileMenu->tagRow->pick(2);
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return editing::commonFileTagLabelNumbers({FileURL(dir / "Browsed/a.md")}) == std::set<int>{2}; }, 10s));
    // Several selected file rows: one Trash item for them all.
    root_->outline().selection()->select_item(rowTitled("a.md"), true);
    // Added to the selection instead of replacing it, so a.md and sub are both selected. Asking
    // for the menu of one selected row then gives the batch item, with the count 2.
    root_->outline().selection()->select_item(rowTitled("sub"), false);
    EXPECT_EQ(itemTitles(rowTitled("sub")), std::vector<std::string>{"Move to Trash (2 items)"});
    // Cleared so that the later menu of a.md is the one for a single row, with a plain "Move to
    // Trash" instead of the batch title.
    root_->outline().selection()->unselect_all();

    // "Unpin from Sidebar" of Beta unpins it; chosen again once Beta is gone, it does nothing.
    const auto unpin = entryTitled(rowTitled("Beta"), "Unpin from Sidebar");
    root_->performMenuEntry(unpin);
    ASSERT_EQ(store->pinnedLocations().size(), 1u);
    EXPECT_EQ(store->pinnedLocations().front().name, "Alpha");
    EXPECT_TRUE(runMainLoopUntil([&] { return titles().size() == 5; }, 10s));
    root_->performMenuEntry(unpin);
    EXPECT_EQ(store->pinnedLocations().size(), 1u);

    // "Move to Trash" of a file; the same item again, with the file gone from the list, does
    // nothing more.
    const auto trash = entryTitled(rowTitled("a.md"), "Move to Trash");
    root_->performMenuEntry(trash);
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(dir / "Browsed/a.md") && undo->canUndo(); }, 30s));
    root_->performMenuEntry(trash);
    undo->undo();
    EXPECT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Browsed/a.md"); }, 30s));
    // One undo restored the file and emptied the stack, so the repeated Trash item added no step
    // of its own.
    EXPECT_FALSE(undo->canUndo());
}

// The section headers' buttons: "+" on the pinned locations', "Up one level" on the current
// location's, both shown only while the pointer is over the sidebar.
TEST_F(RootOutlineTest, SectionButtonsShowWhileTheSidebarIsHoveredAndUpOneLevelBrowsesUp) {
    dir.write("Browsed/a.md", "a");
    bool hovered = false;
    int browsedUp = 0;
    // The outline asks for the hover state through this provider. Changing `hovered` has no effect
    // by itself; sidebarHoverChanged() has to be called afterwards, as done twice below.
    source->sidebarHoverProvider = [&] { return hovered; };
    source->onBrowseUp = [&] { ++browsedUp; };
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 5 && rowMapped(3); }, 10s));
    // Rows 0 and 3 are the two section headers. Both had to be bound before this point, since
    // boundRow gives null for a row without a widget and the result is dereferenced here.
    auto& pinned = root_->outline().boundRow(0)->sectionCell();
    auto& browse = root_->outline().boundRow(3)->sectionCell();
    EXPECT_FALSE(pinned.buttons().get_visible());
    EXPECT_FALSE(browse.buttons().get_visible());

    hovered = true;
    root_->sidebarHoverChanged();
    // Waits for full opacity on both headers, not just visibility, so the checks that follow see
    // the buttons in their final state.
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return pinned.buttons().get_opacity() == 1.0 && browse.buttons().get_opacity() == 1.0; }, 10s));
    EXPECT_TRUE(pinned.buttons().get_visible() && pinned.button().get_visible());
    EXPECT_TRUE(browse.buttons().get_visible() && browse.button().get_visible());
    EXPECT_EQ(pinned.button().get_tooltip_text(), "Pin Location");
    EXPECT_EQ(browse.button().get_tooltip_text(), "Up one level");
    g_signal_emit_by_name(browse.button().gobj(), "clicked");
    EXPECT_EQ(browsedUp, 1);

    hovered = false;
    root_->sidebarHoverChanged();
    EXPECT_TRUE(
        runMainLoopUntil([&] { return !pinned.buttons().get_visible() && !browse.buttons().get_visible(); }, 10s));
}

// "Rename" on a file row of the current location edits its name in place: the part before the
// extension is selected, the typed name renames the file on disk as one undo step, and the row
// follows.
TEST_F(RootOutlineTest, AFileRowIsRenamedInPlaceAsOneUndoStep) {
    dir.write("Browsed/a.md", "a");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 5 && rowMapped(4); }, 10s));
    // beginRename is a callable member that may be empty, so it is checked before being called
    // with row 4, the file a.md.
    ASSERT_TRUE(root_->beginRename);
    root_->beginRename(4);
    // Set by the polling below and null until row 4's cell is in editing mode. The row is fetched
    // again on each try, because editing starts through the main loop and the bound widget may
    // differ by then.
    sidebar::SidebarItemCell* cell = nullptr;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto* row = root_->outline().boundRow(4);
            cell = row && row->itemCell().isEditing() ? &row->itemCell() : nullptr;
            return cell != nullptr;
        },
        10s));
    auto* field = cell->editableTitle();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->get_text(), "a.md");
    int start = 0, end = 0;
    ASSERT_TRUE(field->get_selection_bounds(start, end));
    // Selection bounds are character offsets with the end excluded: in "a.md", 0 to 1 covers just
    // "a", so typing would keep ".md".
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 1));

    field->set_text("renamed.md");
    // Passing true commits the text in the field. The rename on disk and the new row title both
    // follow later, hence the two waits.
    cell->endEditing(true);
    EXPECT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Browsed/renamed.md"); }, 10s));
    EXPECT_FALSE(fs::exists(dir / "Browsed/a.md"));
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return titles() ==
                   std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "renamed.md"};
        },
        10s));
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Browsed/a.md"); }, 10s));
}

// A file row's and a pin row's menus (the ones with the colour dots) open tall enough for every
// item: once the menu has put in the lines between its sections, its last item shows without
// scrolling.
TEST_F(RootOutlineTest, RowMenusOpenTallEnoughForEveryItem) {
    dir.write("Browsed/a.md", "a");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 5 && rowMapped(4); }, 10s));
    // Collects the widget itself and everything beneath it, using an explicit stack. It goes
    // through GTK's child and sibling links, which also reach internal children such as a
    // popover's scrolled window.
    const auto descendants = [](Gtk::Widget& top) {
        std::vector<GtkWidget*> out;
        std::vector<GtkWidget*> pending{GTK_WIDGET(top.gobj())};
        while (!pending.empty()) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            out.push_back(widget);
            for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
                 child = gtk_widget_get_next_sibling(child))
                pending.push_back(child);
        }
        return out;
    };
    // Row 4 is the file a.md and row 1 the pin Alpha; the trace names the row, so a failure tells
    // which menu was too short.
    for (unsigned row : {4u, 1u}) {
        SCOPED_TRACE(titles()[row]);
        ASSERT_TRUE(root_->outline().showContextMenu(row));
        auto* popover = root_->outline().contextMenuPopover();
        ASSERT_NE(popover, nullptr);
        GtkScrolledWindow* scroller = nullptr;
        for (GtkWidget* widget : descendants(*popover))
            if (GTK_IS_SCROLLED_WINDOW(widget) && !scroller) scroller = GTK_SCROLLED_WINDOW(widget);
        ASSERT_NE(scroller, nullptr);
        GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(scroller);
        // Up, with a line between each two of its sections.
        const auto lines = static_cast<std::size_t>(popover->get_menu_model()->get_n_items() - 1);
        // The top-level entries of the menu model are its sections, so four sections need three
        // lines. Requiring at least two keeps the check meaningful: a menu without lines would
        // count as complete as soon as it was mapped.
        ASSERT_GE(lines, 2u);
        // Walks the popover afresh on each poll, because the separators are put in after it opens.
        // A separator counts once it is mapped and has a height, so the menu has its full content
        // before its size is judged.
        const auto complete = [&] {
            std::size_t shown = 0;
            for (GtkWidget* widget : descendants(*popover))
                if (GTK_IS_SEPARATOR(widget) && gtk_widget_get_mapped(widget) && gtk_widget_get_height(widget) > 0)
                    ++shown;
            return popover->get_mapped() && shown == lines;
        };
        ASSERT_TRUE(runMainLoopUntil(complete, 10s));
        // The whole content in view.
        EXPECT_TRUE(runMainLoopUntil(
            [&] {
                const double page = gtk_adjustment_get_page_size(vertical);
                // Nothing needs scrolling when the content's upper bound fits in one page. The
                // half pixel absorbs rounding: a page of 300 accepts 300.4 but not 301. A page of
                // 0 means there is no layout yet.
                return page > 0 && gtk_adjustment_get_upper(vertical) <= page + 0.5;
            },
            10s))
            << "content " << gtk_adjustment_get_upper(vertical) << ", shown " << gtk_adjustment_get_page_size(vertical);
        // Closed before the next round opens the menu of another row on the same outline.
        popover->popdown();
    }
}

// A drag of files over the list: the row that takes it is marked (a folder itself, the header
// above the current location's files, a pin, "Pinned Locations" for pinning), and a closed
// folder it rests on opens after a wait, as in the folder outline.
TEST_F(RootOutlineTest, ADragOverTheListMarksItsTargetAndOpensAClosedFolderItRestsOn) {
    dir.write("Browsed/a.md", "a");
    dir.write("Browsed/sub/inner.md", "i");
    dir.write("Browsed/sub/other.md", "o");
    dir.write("outside/new.md", "n");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 6 && rowMapped(5); }, 10s));
    ASSERT_EQ(titles(),
              (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "sub", "a.md"}));
    auto& outline = root_->outline();
    // The wrapper unsets its GValue when it goes out of scope, so one value serves several motions
    // here without the explicit unset that dropValue does.
    Glib::ValueBase dragged;
    fileList(dragged.gobj(), {dir / "outside/new.md"});
    // The centre is computed anew for each motion, since opening "sub" pushes a.md down by two
    // rows. The result is the action offered, with 0 meaning refused.
    const auto over = [&](const std::string& title) {
        auto point = centreOf(rowTitled(title));
        return root_->dragMotion(dragged, point.x, point.y);
    };
    // An empty string stands for no marked row, so it never equals one of the titles expected
    // below.
    const auto marked = [&]() -> std::string {
        const auto* item = outline.dropTargetItem();
        return item ? item->title() : "";
    };

    // a.md lies directly in the browsed folder, so that folder would receive the file, and its
    // header carries the mark.
    EXPECT_EQ(over("a.md"), Gdk::DragAction::MOVE);
    EXPECT_EQ(marked(), "Current Location");
    EXPECT_EQ(over("Alpha"), Gdk::DragAction::MOVE);
    EXPECT_EQ(marked(), "Alpha");
    // COPY here, unlike the MOVE of the other targets: pinning leaves the dragged item where it
    // is.
    EXPECT_EQ(over("Pinned Locations"), Gdk::DragAction::COPY);
    EXPECT_EQ(marked(), "Pinned Locations");
    // Resting on the closed folder opens it after the wait.
    EXPECT_EQ(over("sub"), Gdk::DragAction::MOVE);
    EXPECT_EQ(marked(), "sub");
    // No further motion is sent; the pointer merely rests while the main loop runs. The six rows
    // become eight with the folder's two files.
    EXPECT_TRUE(runMainLoopUntil([&] { return titles().size() == 8; }, 10s));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta", "Current Location", "sub",
                                                  "inner.md", "other.md", "a.md"}));
    // Leaving takes the mark away.
    g_signal_emit_by_name(root_->dropTarget().gobj(), "leave");
    EXPECT_EQ(outline.dropTargetItem(), nullptr);

    // Over a file of the opened folder, the folder takes it; a file dragged onto its own
    // folder is refused and marks nothing.
    EXPECT_EQ(over("inner.md"), Gdk::DragAction::MOVE);
    EXPECT_EQ(marked(), "sub");
    auto point = centreOf(rowTitled("other.md"));
    Glib::ValueBase inSub;
    fileList(inSub.gobj(), {dir / "Browsed/sub/inner.md"});
    // The pointer is over other.md, whose folder is "sub", and the dragged inner.md is already in
    // "sub". The move would change nothing, so no action is offered and the mark from the previous
    // motion is cleared.
    EXPECT_EQ(root_->dragMotion(inSub, point.x, point.y), Gdk::DragAction(0));
    EXPECT_EQ(outline.dropTargetItem(), nullptr);
}

// Rows dragged from the folder outline (the sidebar's own representation) or from this list
// drop as they do there: the files move into the folder, and the list's file rows carry the
// selected rows.
TEST_F(RootOutlineTest, SidebarRowsDropIntoTheCurrentLocationAndDragTheSelectedRows) {
    dir.write("Browsed/a.md", "a");
    dir.write("Browsed/b.md", "b");
    dir.write("outside/moved.md", "m");
    ASSERT_TRUE(root("Browsed"));
    ASSERT_TRUE(runMainLoopUntil([&] { return titles().size() == 6 && rowMapped(5); }, 10s));

    auto& outline = root_->outline();
    outline.selection()->select_item(rowTitled("a.md"), true);
    outline.selection()->select_item(rowTitled("b.md"), false);
    // The drag starts on b.md, but as that row is part of the selection the content carries a.md
    // as well, in list order.
    auto content = root_->dragContent(rowTitled("b.md"));
    ASSERT_TRUE(content);
    EXPECT_TRUE(root_->isOwnDragContent(content->gobj()));
    EXPECT_EQ(contentText(content, "com.penvarro.sidebar.fileMove"),
              FileURL(dir / "Browsed/a.md").absoluteString() + "\r\n" + FileURL(dir / "Browsed/b.md").absoluteString() +
                  "\r\n");
    EXPECT_TRUE(content->ref_formats()->contain_gtype(GDK_TYPE_FILE_LIST));
    // The drag content is already built, and the drops below should not depend on the selection.
    outline.selection()->unselect_all();

    GValue value = G_VALUE_INIT;
    // The same form as the content checked above: absolute URIs, each ended by CR LF, under the
    // sidebar's own value type instead of a file list.
    setTextValue(&value, sidebar::SidebarDragContent::fileMoveValueType(),
                 FileURL(dir / "outside/moved.md").absoluteString() + "\r\n");
    // Dropping on the header means the browsed folder itself, so moved.md lands directly in
    // Browsed.
    EXPECT_TRUE(dropValue(&value, rowTitled("Current Location")));
    EXPECT_TRUE(runMainLoopUntil([&] { return fs::exists(dir / "Browsed/moved.md"); }, 10s));
    EXPECT_FALSE(fs::exists(dir / "outside/moved.md"));
    EXPECT_TRUE(runMainLoopUntil([&] { return undo->canUndo(); }, 10s));

    // A list naming nothing local is refused.
    setTextValue(&value, sidebar::SidebarDragContent::uriListTextValueType(), "http://example.com/x.md\r\n");
    EXPECT_FALSE(dropValue(&value, rowTitled("Alpha")));
}

} // namespace rootOutlineTests
