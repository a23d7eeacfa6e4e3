#include "windows/PenvarroWindow.h"
#include "windows/WindowTitle.h"

#include <gtest/gtest.h>

#include "model/FileItem.h"
#include "platform/FileURL.h"

namespace undoRedoTitleTests {

using penvarro::windows::PenvarroWindow;
using penvarro::windows::TabbingPreference;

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
