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
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarFileTreeCoordinator;
using sidebar::SidebarOutlineView;

namespace {

using Titles = std::vector<std::string>;

class SidebarDragDropViewTest : public test::FileOperationTest {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        FileOperationTest::SetUp();
        std::filesystem::create_directories(root / "sub");
        write("a.md", "a");
        write("b.md", "b");
        write("notes.txt", "n");
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(300, 500);
        outline_ = Gtk::make_managed<SidebarOutlineView>();
        window_->set_child(*outline_);
        window_->present();
        ASSERT_NO_FATAL_FAILURE(showTree());
        coordinator_ = SidebarFileTreeCoordinator::create(*outline_, {sidebar, service, {}});
        ASSERT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
    }

    void TearDown() override {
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
        if (test::runMainLoopUntil([&] { return titles() == expected; }, 30s)) return testing::AssertionSuccess();
        std::string shown;
        for (const auto& t : titles()) shown += " " + t;
        return testing::AssertionFailure() << "the outline shows:" << shown;
    }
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
        ASSERT_TRUE(row) << title;
        outline_->selection()->select_item(*row, true);
    }
    void pressReturn() {
        model::KeyEvent event;
        event.keyval = GDK_KEY_Return;
        outline_->handleKey(event);
    }
    // The cell whose name is being edited, once it edits.
    sidebar::SidebarItemCell* editingCell() {
        sidebar::SidebarItemCell* found = nullptr;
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
        g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(cell.editableTitle()->gobj())), "activate");
    }

    std::unique_ptr<Gtk::Window> window_;
    SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator_;
};

} // namespace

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
    EXPECT_EQ(last, 5);
    EXPECT_EQ(coordinator_->adapter().renamingURL, url("notes.txt"));

    field->set_text("  ideas.txt ");
    commitField(*cell);
    EXPECT_FALSE(coordinator_->adapter().renamingURL);
    EXPECT_TRUE(exists("ideas.txt"));
    EXPECT_FALSE(exists("notes.txt"));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "ideas.txt"}));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return selectedTitles() == Titles{"ideas.txt"}; }, 30s));

    // One undo brings the old name back.
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_TRUE(exists("notes.txt"));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, EscapeAndRefusedNamesRestoreTheName) {
    for (const char* typed : {"changed.md", "a/b"}) {
        SCOPED_TRACE(typed);
        coordinator_->adapter().beginRename(*rowTitled("a.md"));
        auto* cell = editingCell();
        ASSERT_TRUE(cell);
        cell->editableTitle()->set_text(typed);
        if (std::string(typed) == "a/b")
            commitField(*cell);
        else // the field's own Escape
            cell->editableTitle()->activate_action("editing.stop", Glib::Variant<bool>::create(false));
        EXPECT_FALSE(cell->isEditing());
        EXPECT_FALSE(coordinator_->adapter().renamingURL);
        EXPECT_EQ(cell->titleLabel().get_text(), "a.md");
        EXPECT_TRUE(exists("a.md"));
        EXPECT_FALSE(undo->canUndo());
    }
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}

TEST_F(SidebarDragDropViewTest, ANewFolderIsNamedInPlaceAndOneUndoRemovesIt) {
    auto folder = service->createNewFolder(url(""));
    ASSERT_TRUE(folder);
    coordinator_->adapter().pendingAction.setRename(*folder);
    coordinator_->applySnapshot();
    auto* cell = editingCell();
    ASSERT_TRUE(cell);
    int first = -1, last = -1;
    ASSERT_TRUE(cell->editableTitle()->get_selection_bounds(first, last));
    EXPECT_EQ(last - first, static_cast<int>(folder->lastPathComponent().size()));
    cell->editableTitle()->set_text("Projects");
    commitField(*cell);
    EXPECT_TRUE(exists("Projects"));
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoActionName(), "New Folder");
    EXPECT_TRUE(shows({"Projects", "sub", "a.md", "b.md", "notes.txt"}));
    undo->undo();
    EXPECT_FALSE(exists("Projects"));
    EXPECT_FALSE(exists(folder->lastPathComponent()));
    EXPECT_TRUE(shows({"sub", "a.md", "b.md", "notes.txt"}));
}
