/*
 * Checks the document window title: "New Tab" without a file item, "Untitled.md" for an untitled
 * one, and otherwise the file's name without its folders, so /tmp/notes/plan.md gives "plan.md".
 */
#include "windows/PenvarroWindow.h"
#include "windows/WindowTitle.h"

#include <gtest/gtest.h>

#include "model/FileItem.h"
#include "platform/FileURL.h"

namespace undoRedoTitleTests {

TEST(UndoRedoTitleTest, WindowTitleRule) {
    using penvarro::model::FileItem;
    using penvarro::windows::documentWindowTitle;
    EXPECT_EQ(documentWindowTitle(std::nullopt), "New Tab");
    EXPECT_EQ(documentWindowTitle(FileItem::untitled()), "Untitled.md");
    EXPECT_EQ(documentWindowTitle(FileItem::forFile(penvarro::platform::FileURL::fromPath("/tmp/notes/plan.md"))),
              "plan.md");
}

} // namespace undoRedoTitleTests
