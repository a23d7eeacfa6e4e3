// Dragging, dropping and renaming in the file-tree outline over a real tree: what a dragged row
// offers, a drop of rows onto a folder, and the name edited in place.
#include "sidebar/SidebarFileTreeCoordinator.h"

#include "../../filetree/FileOperationFixture.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/KeyEvent.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "platform/gtk/ContentFileURLs.h"

namespace sidebarDragDropViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarFileTreeCoordinator;
using sidebar::SidebarOutlineView;

namespace {

// A drop value of `type` holding `text`, as the toolkit hands one over once it has read the drag.
void setTextValue(GValue* value, GType type, const std::string& text) {
    // The copy made by g_strndup passes to the value, so the later g_value_unset frees it through
    // the boxed type's own free function. `type` therefore has to be a boxed type whose content is
    // a string.
    g_value_init(value, type);
    g_value_take_boxed(value, g_strndup(text.data(), text.size()));
}

using Titles = std::vector<std::string>;

// Each test works on a real folder shown in a real window. The fixture's helpers run the main loop
// themselves wherever the outline or a file operation answers later, so a test reads as plain
// steps.
class SidebarDragDropViewTest : public test::FileOperationTest {
protected:
    static void SetUpTestSuite() {
        // GTK is started directly because no Gtk::Application runs here. The gtkmm call registers
        // the C++ wrapper types, without which wrapped widgets could not be created.
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // The base comes first because the files below are written under its `root`, and the
        // coordinator is built from its `sidebar` and `service`.
        FileOperationTest::SetUp();
        std::filesystem::create_directories(root / "sub");
        write("a.md", "a");
        write("b.md", "b");
        write("notes.txt", "n");
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(300, 500);
        // The widget is managed, so the window owns it once it is the child. `outline_` only
        // borrows it and must not be used after the window is destroyed.
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        window_->set_child(*outline_);
        window_->present();
        // The tree is loaded before the coordinator is created, and the wait on the next step ends
        // only when all four entries have their rows, folder first.
        ASSERT_NO_FATAL_FAILURE(showTree());
        coordinator_ = SidebarFileTreeCoordinator::create(*outline_, {sidebar, service, {}});
        ASSERT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
    }

    void TearDown() override {
        // The coordinator was built on the outline, so it goes before the window that owns that
        // outline.
        coordinator_.reset();
        window_->destroy();
        window_.reset();
    }

    Titles titles() const {
        Titles out;
        for (unsigned row = 0; row < outline_->rowCount(); ++row) out.push_back(outline_->itemAt(row)->title());
        return out;
    }
    // Compares the whole list, order included, and returns as soon as it matches. After 30 seconds
    // without a match the failure lists the titles actually on show.
    testing::AssertionResult shows(const Titles& expected) {
        if (test::runMainLoopUntil([&] { return titles() == expected; }, 30s)) return testing::AssertionSuccess();
        std::string shown;
        for (const auto& t : titles()) shown += " " + t;
        return testing::AssertionFailure() << "the outline shows:" << shown;
    }
    // Row numbers shift with every change of the tree, so tests look a title up right before using
    // its row. With equal titles the topmost row wins.
    std::optional<unsigned> rowTitled(const std::string& title) const {
        for (unsigned row = 0; row < outline_->rowCount(); ++row)
            if (outline_->itemAt(row)->title() == title) return row;
        return std::nullopt;
    }
    Titles selectedTitles() const {
        Titles out;
        for (unsigned row : outline_->selectedRows()) out.push_back(outline_->itemAt(row)->title());
        return out;
    }
    void select(const std::string& title) {
        auto row = rowTitled(title);
        // A fatal assertion leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(row) << title;
        outline_->selection()->select_item(*row, true);
    }
    void pressReturn() {
        // Hands the outline a key event directly, without passing through the toolkit's key
        // controller or depending on where the focus is.
        model::KeyEvent event;
        event.keyval = GDK_KEY_Return;
        outline_->handleKey(event);
    }
    // The cell whose name is being edited, once it edits.
    sidebar::SidebarItemCell* editingCell() {
        sidebar::SidebarItemCell* found = nullptr;
        // The result of the wait is not checked because a timeout shows in `found` staying null,
        // which callers assert on. Rows without a bound widget are skipped, since only a bound row
        // has a cell.
        test::runMainLoopUntil(
            [&] {
                for (unsigned row = 0; row < outline_->rowCount() && !found; ++row)
                    if (auto* bound = outline_->boundRow(row); bound && bound->itemCell().isEditing())
                        found = &bound->itemCell();
                return found != nullptr;
            },
            30s);
        return found;
    }
    // Return in the field, as the field itself takes it.
    static void commitField(sidebar::SidebarItemCell& cell) {
        // An editable label wraps an inner text widget, its delegate. Return is the "activate"
        // signal of that inner widget, so it is emitted there and not on the label.
        g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(cell.editableTitle()->gobj())), "activate");
    }

    // The centre of `title`'s row in the list's coordinates.
    std::optional<std::pair<double, double>> centreOf(const std::string& title) {
        // The row is looked up once, before waiting, so it must already be in the outline. An
        // unknown title keeps the condition false for the full 30 seconds and then gives nullopt.
        auto row = rowTitled(title);
        sidebar::SidebarHoverRow* widget = nullptr;
        // A height above zero means the row has been laid out. Before that its bounds would say
        // nothing about where a drop lands.
        test::runMainLoopUntil([&] { return row && (widget = outline_->boundRow(*row)) && widget->get_height() > 0; },
                               30s);
        graphene_rect_t bounds;
        if (!widget ||
            !gtk_widget_compute_bounds(GTK_WIDGET(widget->gobj()), GTK_WIDGET(outline_->listView().gobj()), &bounds))
            return std::nullopt;
        // A row starting at y 40 with height 24 gives y 52, well inside the row and away from its
        // neighbours.
        return std::make_pair(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);
    }
    // Emits the tree's drop target "drop" with a value of `type` holding `text` over `title`.
    bool dropText(GType type, const std::string& text, const std::string& title) {
        auto at = centreOf(title);
        EXPECT_TRUE(at) << title;
        // EXPECT only records the failure, so this return is what keeps the empty optional from
        // being dereferenced below.
        if (!at) return false;
        GValue value = G_VALUE_INIT;
        setTextValue(&value, type, text);
        // The signal's return value is written through the last argument of the emission. It tells
        // whether the handler accepted the drop, not whether a file has already moved.
        gboolean taken = FALSE;
        g_signal_emit_by_name(coordinator_->dropTarget().gobj(), "drop", &value, at->first, at->second, &taken);
        g_value_unset(&value);
        return taken;
    }
    // What `provider` writes for `mimeType`, read as another program would.
    static std::optional<std::string> written(GdkContentProvider* provider, const char* mimeType) {
        // The write is asynchronous and its callback fills this local through a pointer, so the
        // main loop has to run until `done` before the result is read.
        struct Read {
            bool done = false;
            GOutputStream* memory = g_memory_output_stream_new_resizable();
            std::optional<std::string> text;
        } state;
        gdk_content_provider_write_mime_type_async(
            provider, mimeType, state.memory, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* s = static_cast<Read*>(data);
                // A failed write leaves `text` unset, which keeps it apart from a successful write
                // of nothing and makes it unequal to any expected string.
                if (gdk_content_provider_write_mime_type_finish(GDK_CONTENT_PROVIDER(source), result, nullptr)) {
                    auto* m = G_MEMORY_OUTPUT_STREAM(s->memory);
                    // The stream's buffer is not zero-terminated, so the string is built from the
                    // number of bytes written.
                    s->text = std::string(static_cast<const char*>(g_memory_output_stream_get_data(m)),
                                          g_memory_output_stream_get_data_size(m));
                }
                s->done = true;
            },
            &state);
        test::runMainLoopUntil([&] { return state.done; }, 30s);
        g_object_unref(state.memory);
        return state.text;
    }

    std::unique_ptr<Gtk::Window> window_;
    // Owned by `window_` as its child.
    SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator_;
};

} // namespace

// Follows one rename from the key to the undo: Return opens the field in the row, Return in the
// field renames the file on disk, and the tree then catches up.
TEST_F(SidebarDragDropViewTest, ReturnEditsTheNameWithTheStemSelectedAndReturnRenames) {
    ASSERT_NO_FATAL_FAILURE(select("notes.txt"));
    pressReturn();
    auto* cell = editingCell();
    ASSERT_TRUE(cell);
    auto* field = cell->editableTitle();
    EXPECT_TRUE(field->get_editing());
    EXPECT_EQ(field->get_text(), "notes.txt");
    int first = -1, last = -1;
    ASSERT_TRUE(field->get_selection_bounds(first, last));
    EXPECT_EQ(first, 0);
    // The stem "notes" covers positions 0 to 5, so typing replaces it and leaves ".txt" in place.
    EXPECT_EQ(last, 5);
    // The adapter remembers the file by URL while its name is edited. The field being cleared
    // again is how the tests see that a rename has ended.
    EXPECT_EQ(coordinator_->adapter().renamingURL, url("notes.txt"));

    // The spaces around the name are deliberate: the file must end up as "ideas.txt" without them.
    field->set_text("  ideas.txt ");
    commitField(*cell);
    EXPECT_FALSE(coordinator_->adapter().renamingURL);
    // The keyboard is back with the list (so the window's Undo is the one that answers).
    auto* focus = window_->get_focus();
    // The field's text widget also sits inside the list, so being a descendant of the list is not
    // enough. The check for an editable rules out focus that stayed in the field.
    EXPECT_TRUE(focus && (focus == &outline_->listView() || focus->is_ancestor(outline_->listView())) &&
                !GTK_IS_EDITABLE(focus->gobj()))
        << (focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "no focus");
    // The file is checked without waiting, so the commit has to rename it before it returns. Only
    // the outline and its selection may follow later.
    EXPECT_TRUE(exists("ideas.txt"));
    EXPECT_FALSE(exists("notes.txt"));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "ideas.txt"}));
    // The selection has to follow the file to its new name, which may take another turn of the
    // main loop after the titles are right.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return selectedTitles() == Titles{"ideas.txt"}; }, 30s));

    // One undo brings the old name back.
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_TRUE(exists("notes.txt"));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, EscapeAndRefusedNamesRestoreTheName) {
    // Two ways of ending an edit without a rename: a valid name that is given up, and a name with
    // a slash that is submitted but cannot name a single file.
    for (const char* typed : {"changed.md", "a/b"}) {
        SCOPED_TRACE(typed);
        coordinator_->adapter().beginRename(*rowTitled("a.md"));
        auto* cell = editingCell();
        ASSERT_TRUE(cell);
        cell->editableTitle()->set_text(typed);
        // The boolean given to "editing.stop" says whether to commit, so false throws the typed
        // text away just as Escape does.
        if (std::string(typed) == "a/b")
            commitField(*cell);
        else // the field's own Escape
            cell->editableTitle()->activate_action("editing.stop", Glib::Variant<bool>::create(false));
        EXPECT_FALSE(cell->isEditing());
        EXPECT_FALSE(coordinator_->adapter().renamingURL);
        EXPECT_EQ(cell->titleLabel().get_text(), "a.md");
        EXPECT_TRUE(exists("a.md"));
        // Checked in both rounds, because an abandoned or refused rename must not leave an empty
        // step that a later undo would use up.
        EXPECT_FALSE(undo->canUndo());
    }
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, ANewFolderIsNamedInPlaceAndOneUndoRemovesIt) {
    auto folder = service->createNewFolder(url(""));
    ASSERT_TRUE(folder);
    // The rename is only requested here. Applying the snapshot gives the folder its row and then
    // carries out the pending action, so the request has to be set first.
    coordinator_->adapter().pendingAction.setRename(*folder);
    coordinator_->applySnapshot();
    auto* cell = editingCell();
    ASSERT_TRUE(cell);
    int first = -1, last = -1;
    ASSERT_TRUE(cell->editableTitle()->get_selection_bounds(first, last));
    // For a folder the whole name is selected, with no extension held back as for "notes.txt". The
    // difference of the bounds must equal the full length of the name.
    EXPECT_EQ(last - first, static_cast<int>(folder->lastPathComponent().size()));
    cell->editableTitle()->set_text("Projects");
    commitField(*cell);
    EXPECT_TRUE(exists("Projects"));
    // Level 0 means that the undo group holding the creation and the naming has been closed. Were
    // it still open, later changes would join it.
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoActionName(), "New Folder");
    EXPECT_TRUE(shows({"Projects", "sub", "a.md", "b.md", "notes.txt"}));
    undo->undo();
    EXPECT_FALSE(exists("Projects"));
    // The default name must not come back either: undoing the rename alone would leave the folder
    // under it.
    EXPECT_FALSE(exists(folder->lastPathComponent()));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, ADraggedRowOffersItsFilesInFourForms) {
    ASSERT_NO_FATAL_FAILURE(select("a.md"));
    // Passing false adds the row to the selection, while true, as in select(), would replace it.
    outline_->selection()->select_item(*rowTitled("b.md"), false);
    // A drag from a selected row carries the selection.
    auto content = coordinator_->dragContent(*rowTitled("b.md"));
    ASSERT_TRUE(content);
    GdkContentProvider* provider = content->gobj();
    // This returns a reference of its own, released below once the formats have been checked.
    GdkContentFormats* formats = gdk_content_provider_ref_formats(provider);
    EXPECT_TRUE(gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST));
    for (const char* mime : {"com.penvarro.sidebar.fileMove", "text/uri-list", "text/plain;charset=utf-8"})
        EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, mime)) << mime;
    gdk_content_formats_unref(formats);

    // The dragged row is b.md, yet a.md comes first: the files are listed in row order. Each URL
    // ends with a carriage return and line feed, the last one included.
    const std::string list = url("a.md").absoluteString() + "\r\n" + url("b.md").absoluteString() + "\r\n";
    EXPECT_EQ(written(provider, "com.penvarro.sidebar.fileMove"), list);
    EXPECT_EQ(written(provider, "text/uri-list"), list);
    // Plain text carries paths instead of URLs, separated by a line feed with none after the last.
    EXPECT_EQ(written(provider, "text/plain;charset=utf-8"), path("a.md").string() + "\n" + path("b.md").string());
    // Asks for the in-process form, where the value's type selects what the provider fills in. No
    // stream or main loop is involved.
    GValue files = G_VALUE_INIT;
    g_value_init(&files, GDK_TYPE_FILE_LIST);
    ASSERT_TRUE(gdk_content_provider_get_value(provider, &files, nullptr));
    std::vector<std::string> names;
    for (const auto& file : platform::gtk::fileURLsOfURIs(platform::gtk::contentValueURIs(&files)))
        names.push_back(file.lastPathComponent());
    g_value_unset(&files);
    EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.md"}));

    // An unselected row drags alone.
    auto single = coordinator_->dragContent(*rowTitled("notes.txt"));
    ASSERT_TRUE(single);
    EXPECT_EQ(written(single->gobj(), "text/uri-list"), url("notes.txt").absoluteString() + "\r\n");
}

TEST_F(SidebarDragDropViewTest, ARowDroppedOnAFolderMovesAndOneUndoBringsItBack) {
    const auto fileMove = sidebar::SidebarDragContent::fileMoveValueType();
    EXPECT_TRUE(dropText(fileMove, url("b.md").absoluteString() + "\r\n", "sub"));
    // The drop is accepted at once but the move finishes later, so both ends are awaited: the file
    // in the folder and gone from its old place.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return exists("sub/b.md") && !exists("b.md"); }, 30s));
    EXPECT_TRUE(shows({"sub", "a.md", "notes.txt"}));
    // The undo step may be registered after the file has moved, so it gets its own wait before it
    // is used.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return undo->canUndo(); }, 30s));
    undo->undo();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return exists("b.md") && !exists("sub/b.md"); }, 30s));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, DropsThatNameNoUsableFileOrTheirOwnFolderAreRefused) {
    // The first URL below holds a path that exists here, so its foreign host alone must be enough
    // to refuse it.
    const auto uriList = sidebar::SidebarDragContent::uriListTextValueType();
    // Another host's file, another scheme: nothing local to drop.
    EXPECT_FALSE(dropText(uriList, "file://otherhost" + path("a.md").string() + "\r\nhttp://example.com/x.md", "sub"));
    // Onto a file beside it: its own folder.
    EXPECT_FALSE(dropText(sidebar::SidebarDragContent::fileMoveValueType(), url("a.md").absoluteString(), "b.md"));
    // A refused drop gives no event to wait for. Running the loop briefly lets a move that was
    // started by mistake show up before the checks.
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(exists("a.md"));
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(SidebarDragDropViewTest, TheFolderRowADropGoesIntoIsMarkedUntilTheDrop) {
    // Waits for the row to be bound and laid out, because the helper below treats a row without a
    // widget as unmarked.
    ASSERT_TRUE(centreOf("sub"));
    auto sub = outline_->itemAt(*rowTitled("sub"));
    auto marked = [&](const std::string& title) {
        auto* row = outline_->boundRow(*rowTitled(title));
        // The class is set on the list's own row widget, which is the parent of the bound content,
        // so it is looked up there.
        GtkWidget* listRow = row ? gtk_widget_get_parent(GTK_WIDGET(row->gobj())) : nullptr;
        return listRow && gtk_widget_has_css_class(listRow, "sidebar-drop-target");
    };
    // The target is set as an item and not as a row number, so it does not depend on where the row
    // stands.
    outline_->setDropTargetItem(sub.get());
    EXPECT_TRUE(marked("sub"));
    EXPECT_FALSE(marked("a.md"));
    // The drop itself takes the mark away.
    EXPECT_TRUE(dropText(sidebar::SidebarDragContent::fileMoveValueType(), url("a.md").absoluteString(), "sub"));
    EXPECT_EQ(outline_->dropTargetItem(), nullptr);
    EXPECT_FALSE(marked("sub"));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return exists("sub/a.md"); }, 30s));
}

TEST_F(SidebarDragDropViewTest, AFoldedChainOfFoldersIsNotRenamedInPlace) {
    std::filesystem::create_directories(root / "chain" / "inner");
    write("chain/inner/x.md", "x");
    filetree::SidebarController::URLSet changed{url("chain")};
    // The folders were made directly on disk, so the change is reported by hand in place of a file
    // watcher.
    sidebar->handleFileSystemChange(changed);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rowTitled("chain").has_value(); }, 30s))
        << testing::PrintToString(titles());
    // Opening the folder reads it, and its sole subfolder folds into its row.
    outline_->rowAt(*rowTitled("chain"))->set_expanded(true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rowTitled("chain/inner").has_value(); }, 30s))
        << testing::PrintToString(titles());
    // This one row stands for two folders, so a single name field could not tell which one is
    // meant. The request has to be ignored without any edit starting.
    coordinator_->adapter().beginRename(*rowTitled("chain/inner"));
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(coordinator_->adapter().renamingURL);
    for (unsigned row = 0; row < outline_->rowCount(); ++row)
        if (auto* bound = outline_->boundRow(row)) {
            EXPECT_FALSE(bound->itemCell().isEditing());
        }
}

} // namespace sidebarDragDropViewTests
