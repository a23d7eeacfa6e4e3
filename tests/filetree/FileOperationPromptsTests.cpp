/*
 * Builds the alerts for a drop clash and for a refused undo and compares each with the exact text,
 * style, buttons and window it should carry. One table holds a finished alert beside its expected
 * values, and one loop checks the rows field by field, so nothing is shown and no disk or undo
 * state is involved.
 */
#include "filetree/FileOperationPrompts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fileOperationPromptsTests {

using namespace penvarro;
using documents::Alert;
using documents::AlertStyle;
using filetree::FileOperationPrompts;

// Each question and notice of the file operations as the user reads it, its buttons, its
// weight and the window it attaches to.
TEST(FileOperationPrompts, EachNoticeAndQuestionReadsAsWritten) {
    // The two undo notices must hand back this very pointer, since shared_ptr equality compares
    // the object pointed to. The drop questions are given no window, so their rows expect null.
    const auto window = std::make_shared<platform::DocumentWindowController>();
    struct Case {
        const char* what;
        Alert alert;
        AlertStyle style;
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
        std::shared_ptr<platform::DocumentWindowController> window;
    };
    const std::vector<std::string> ok = {"OK"};
    // The count decides the wording: with 1 the message quotes a.md, while with 2 the same name is
    // passed but the text gives the number instead.
    const Case cases[] = {
        {"one clash on drop",
         FileOperationPrompts::dropConflictQuestion(1, "a.md"),
         AlertStyle::warning,
         "An item named \u201Ca.md\u201D already exists in this location.",
         "Do you want to replace it with the one you\u2019re moving, or keep both?",
         {"Replace", "Keep Both", "Stop"},
         nullptr},
        {"clashes on drop",
         FileOperationPrompts::dropConflictQuestion(2, "a.md"),
         AlertStyle::warning,
         "2 items already exist in this location.",
         "Do you want to replace them with the ones you\u2019re moving, or keep both?",
         {"Replace", "Keep Both", "Stop"},
         nullptr},
        {"undo rename refused", FileOperationPrompts::undoRenameRefusedNotice("a.md", window), AlertStyle::warning,
         "Cannot Undo Rename", "A file named \"a.md\" already exists at the original location.", ok, window},
        {"undo move refused", FileOperationPrompts::undoMoveRefusedNotice("b.md", window), AlertStyle::warning,
         "Cannot Undo Move", "A file named \"b.md\" already exists at the original location.", ok, window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.alert.style, c.style);
        EXPECT_EQ(c.alert.messageText, c.message);
        EXPECT_EQ(c.alert.informativeText, c.information);
        EXPECT_EQ(c.alert.buttons, c.buttons);
        EXPECT_EQ(c.alert.window, c.window);
        EXPECT_EQ(c.alert.defaultButton, 0);
    }
}

} // namespace fileOperationPromptsTests
