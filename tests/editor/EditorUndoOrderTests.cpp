#include "editor/EditorUndoOrder.h"

#include "platform/UndoManager.h"

#include <gtest/gtest.h>

#include <chrono>

namespace editorUndoOrderTests {

using namespace penvarro;
using editor::EditorEditKind;
using editor::EditorUndoOrder;
using editor::EditorUndoState;
using Taker = EditorUndoOrder::Taker;

namespace {

// The page's state with one step each way, placed at the times given (milliseconds).
EditorUndoState pageWith(std::int64_t undoTime, std::int64_t redoTime = 0) {
    EditorUndoState state;
    state.canUndo = undoTime != 0;
    state.undoTime = undoTime;
    state.canRedo = redoTime != 0;
    state.redoTime = redoTime;
    return state;
}

// A window step (Move to Trash, say) that re-registers its inverse, as file operations do.
struct WindowStep {
    platform::UndoManager manager;
    void take() {
        manager.registerUndo(this, [this] { take(); });
    }
};

} // namespace

// The user's last action first, whichever history holds it: the text's typing, or the window's
// step made after it (and, for Redo, the one undone last).
TEST(EditorUndoOrder, TheLaterStepOfTheTwoHistoriesGoesFirst) {
    WindowStep window;
    window.take();
    const auto placed = EditorUndoOrder::millisecondsOf(*window.manager.undoStepTime());

    const auto typedBefore = pageWith(placed - 5000);
    const auto typedAfter = pageWith(placed + 5000);
    EXPECT_EQ(EditorUndoOrder::taker(&typedBefore, &window.manager, false), Taker::window);
    EXPECT_EQ(EditorUndoOrder::taker(&typedAfter, &window.manager, false), Taker::page);

    // Nothing in the one history: the other; nothing in either: none.
    const auto nothing = pageWith(0);
    EXPECT_EQ(EditorUndoOrder::taker(&nothing, &window.manager, false), Taker::window);
    EXPECT_EQ(EditorUndoOrder::taker(&typedBefore, nullptr, false), Taker::page);
    EXPECT_EQ(EditorUndoOrder::taker(&nothing, nullptr, false), Taker::none);
    // A text that does not take undo now (no keyboard): the window's steps alone.
    EXPECT_EQ(EditorUndoOrder::taker(nullptr, &window.manager, false), Taker::window);
    // A page step of no known time goes first, as before times were known.
    auto unknown = pageWith(1);
    unknown.undoTime = 0;
    EXPECT_EQ(EditorUndoOrder::taker(&unknown, &window.manager, false), Taker::page);

    // Redo: the step undone last.
    window.manager.undo();
    const auto undone = EditorUndoOrder::millisecondsOf(*window.manager.redoStepTime());
    const auto pageUndoneBefore = pageWith(0, undone - 5000);
    const auto pageUndoneAfter = pageWith(0, undone + 5000);
    EXPECT_EQ(EditorUndoOrder::taker(&pageUndoneBefore, &window.manager, true), Taker::window);
    EXPECT_EQ(EditorUndoOrder::taker(&pageUndoneAfter, &window.manager, true), Taker::page);
    EXPECT_EQ(EditorUndoOrder::taker(&pageUndoneAfter, &window.manager, false), Taker::none);
}

// A window step that does not show where Undo is asked is neither taken nor offered.
TEST(EditorUndoOrder, AWindowStepThatDoesNotShowIsNotTaken) {
    WindowStep window;
    window.take();
    window.manager.setStepShown([](const std::vector<std::string>&) { return false; });
    const auto typedBefore = pageWith(EditorUndoOrder::millisecondsOf(*window.manager.undoStepTime()) - 5000);
    EXPECT_EQ(EditorUndoOrder::taker(&typedBefore, &window.manager, false), Taker::page);
    EXPECT_EQ(EditorUndoOrder::taker(nullptr, &window.manager, false), Taker::none);
}

TEST(EditorUndoOrder, ThePagesStepsAreNamedForWhatTheyDid) {
    EXPECT_EQ(EditorUndoOrder::pageStepName(EditorEditKind::typing), "Typing");
    EXPECT_EQ(EditorUndoOrder::pageStepName(EditorEditKind::replace), "Replace");
    EXPECT_EQ(EditorUndoOrder::pageStepName(EditorEditKind::replaceAll), "Replace All");
    EXPECT_EQ(EditorUndoOrder::millisecondsOf(std::chrono::system_clock::time_point(std::chrono::seconds(2))), 2000);
}

} // namespace editorUndoOrderTests
