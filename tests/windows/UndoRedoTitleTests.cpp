#include "windows/PenvarroWindow.h"
#include "windows/WindowTitle.h"

#include <gtest/gtest.h>

#include "model/FileItem.h"
#include "platform/FileURL.h"
#include "platform/UndoManager.h"

namespace undoRedoTitleTests {

using penvarro::platform::UndoManager;
using penvarro::windows::PenvarroWindow;
using penvarro::windows::TabbingPreference;
using Direction = PenvarroWindow::UndoDirection;

TEST(UndoRedoTitleTest, NothingToUndoReadsUndoAndIsDisabled) {
    UndoManager undo;
    PenvarroWindow window(&undo);
    PenvarroWindow::MenuItem item{"undo", ""};
    EXPECT_FALSE(window.validateMenuItem(item));
    EXPECT_EQ(item.title, "Undo");
    PenvarroWindow::MenuItem redoItem{"redo", ""};
    EXPECT_FALSE(window.validateMenuItem(redoItem));
    EXPECT_EQ(redoItem.title, "Redo");
}

TEST(UndoRedoTitleTest, ANamedChangeTitlesBothDirections) {
    UndoManager undo;
    PenvarroWindow window(&undo);
    int value = 0;
    undo.registerUndo(&value, [&] { value = 0; });
    undo.setActionName("Rename");
    PenvarroWindow::MenuItem item{"undo", ""};
    EXPECT_TRUE(window.validateMenuItem(item));
    EXPECT_EQ(item.title, "Undo Rename");
    EXPECT_EQ(window.undoRedoMenuTitle(Direction::redo), "Redo");

    undo.registerUndo(&value, [&] { value = 0; }); // unnamed step
    EXPECT_EQ(window.undoRedoMenuTitle(Direction::undo), "Undo");
}

TEST(UndoRedoTitleTest, UndoAndRedoActOnTheWindowsManager) {
    UndoManager undo;
    PenvarroWindow window(&undo);
    int value = 1;
    std::function<void()> set0, set1;
    set0 = [&] {
        value = 0;
        undo.registerUndo(&value, set1);
    };
    set1 = [&] {
        value = 1;
        undo.registerUndo(&value, set0);
    };
    undo.registerUndo(&value, set0);
    undo.setActionName("Move");
    window.undo();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(window.undoRedoMenuTitle(Direction::redo), "Redo Move");
    window.redo();
    EXPECT_EQ(value, 1);
}

TEST(UndoRedoTitleTest, WithoutAnUndoManagerBothAreDisabledAndDoNothing) {
    PenvarroWindow window;
    PenvarroWindow::MenuItem undoItem{"undo", "x"}, redoItem{"redo", "x"}, other{"copy", "Copy"};
    EXPECT_FALSE(window.validateMenuItem(undoItem));
    EXPECT_FALSE(window.validateMenuItem(redoItem));
    EXPECT_EQ(undoItem.title, "Undo");
    EXPECT_EQ(redoItem.title, "Redo");
    EXPECT_TRUE(window.validateMenuItem(other));
    EXPECT_EQ(other.title, "Copy");
    window.undo();
    window.redo();
}

TEST(UndoRedoTitleTest, TabbingOverrideWinsOnlyWhileSet) {
    EXPECT_EQ(PenvarroWindow::userTabbingPreference(TabbingPreference::always), TabbingPreference::always);
    PenvarroWindow::userTabbingPreferenceOverride = TabbingPreference::manual;
    EXPECT_EQ(PenvarroWindow::userTabbingPreference(TabbingPreference::always), TabbingPreference::manual);
    PenvarroWindow::userTabbingPreferenceOverride.reset();
    EXPECT_EQ(PenvarroWindow::userTabbingPreference(TabbingPreference::always), TabbingPreference::always);
}

TEST(UndoRedoTitleTest, WindowTitleRule) {
    using penvarro::model::FileItem;
    using penvarro::windows::documentWindowTitle;
    EXPECT_EQ(documentWindowTitle(std::nullopt), "New Tab");
    EXPECT_EQ(documentWindowTitle(FileItem::untitled()), "Untitled.md");
    EXPECT_EQ(documentWindowTitle(FileItem::forFile(penvarro::platform::FileURL::fromPath("/tmp/notes/plan.md"))),
              "plan.md");
}

} // namespace undoRedoTitleTests
