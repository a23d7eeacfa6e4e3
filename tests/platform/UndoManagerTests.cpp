#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace undoManagerTests {

using namespace penvarro::platform;

namespace {

// A tiny document whose edits register their own inverses, as real targets do.
struct Doc {
    UndoManager& undo;
    std::string text;
    void set(std::string value) {
        std::string old = text;
        undo.registerUndo(this, [this, old] { set(old); });
        text = std::move(value);
    }
};

} // namespace

TEST(UndoManager, GroupUndoesInReverseAndRedoes) {
    UndoManager undo;
    std::vector<int> order;
    undo.beginUndoGrouping();
    undo.registerUndo(nullptr, [&] { order.push_back(1); });
    undo.beginUndoGrouping(); // nested groups merge into the top-level step
    undo.registerUndo(nullptr, [&] { order.push_back(2); });
    undo.endUndoGrouping();
    undo.registerUndo(nullptr, [&] { order.push_back(3); });
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo()); // the actions registered no inverse
}

TEST(UndoManager, RegistrationsDuringUndoBecomeRedoAndBack) {
    UndoManager undo;
    Doc doc{undo, "a"};
    undo.beginUndoGrouping();
    doc.set("b");
    doc.set("c");
    undo.endUndoGrouping();
    undo.setActionName("Typing"); // named after the group has ended
    EXPECT_EQ(undo.undoActionName(), "Typing");

    undo.undo();
    EXPECT_EQ(doc.text, "a");
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Typing");
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    EXPECT_EQ(doc.text, "c");
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), "Typing");

    undo.undo();
    EXPECT_EQ(doc.text, "a");
    undo.redo();
    EXPECT_EQ(doc.text, "c");
}

TEST(UndoManager, FreshRegistrationClearsRedo) {
    UndoManager undo;
    Doc doc{undo, "a"};
    doc.set("b");
    doc.set("c"); // ungrouped registrations are steps of their own
    undo.undo();
    EXPECT_EQ(doc.text, "b");
    EXPECT_TRUE(undo.canRedo());
    doc.set("x");
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(doc.text, "b");
    undo.undo();
    EXPECT_EQ(doc.text, "a");
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, UndoClosesAnOpenGroupFirst) {
    UndoManager undo;
    Doc doc{undo, "a"};
    undo.beginUndoGrouping();
    doc.set("b");
    undo.setActionName("New Folder");
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "New Folder");
    undo.undo();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(doc.text, "a");
    EXPECT_EQ(undo.redoActionName(), "New Folder");
}

TEST(UndoManager, EmptyGroupsLeaveNoStep) {
    UndoManager undo;
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping(); // unbalanced end is ignored
    EXPECT_FALSE(undo.canUndo());
    undo.setActionName("Nothing");
    EXPECT_EQ(undo.undoActionName(), "");
    undo.undo(); // nothing to undo
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, RemoveAllActionsWithTarget) {
    UndoManager undo;
    Doc a{undo, "a0"}, b{undo, "b0"};
    a.set("a1");
    b.set("b1");
    undo.beginUndoGrouping();
    a.set("a2");
    b.set("b2");
    undo.endUndoGrouping();
    undo.removeAllActions(&a);
    undo.undo(); // the mixed step keeps only b's action
    EXPECT_EQ(b.text, "b1");
    EXPECT_EQ(a.text, "a2");
    undo.undo();
    EXPECT_EQ(b.text, "b0");
    EXPECT_FALSE(undo.canUndo()); // a's lone step disappeared
    undo.removeAllActions(&b);
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, RemoveAllActionsEmptiesBothStacks) {
    UndoManager undo;
    Doc doc{undo, ""};
    undo.beginUndoGrouping();
    doc.set("loaded");
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    doc.set("edited");
    undo.endUndoGrouping();
    undo.undo();
    ASSERT_TRUE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, UndoingAndRedoingFlagsAndChangeNotifications) {
    UndoManager undo;
    int changes = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(UndoManager::didChangeNotification, &undo,
                                                                    [&](const Notification&) { ++changes; });
    bool sawUndoing = false;
    undo.registerUndo(nullptr, [&] { sawUndoing = undo.isUndoing(); });
    EXPECT_EQ(changes, 1);
    undo.undo();
    EXPECT_TRUE(sawUndoing);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(changes, 2);
}

// Menus revalidate Undo and Redo on this notice alone, so every step that changes what they show
// announces itself, and steps that change nothing stay quiet.
TEST(UndoManager, EveryChangeOfTheStepsIsAnnounced) {
    UndoManager undo;
    int changes = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(UndoManager::didChangeNotification, &undo,
                                                                    [&](const Notification&) { ++changes; });
    struct Case {
        const char* what;
        std::function<void()> step;
        int announced;
    };
    int value = 0;
    std::function<void()> setOne;
    setOne = [&] {
        const int old = value;
        value = 1;
        undo.registerUndo(nullptr, [&, old] {
            value = old;
            undo.registerUndo(nullptr, setOne);
        });
    };
    const Case cases[] = {
        {"opening a group", [&] { undo.beginUndoGrouping(); }, 0},
        {"registering inside the group", [&] { undo.registerUndo(nullptr, [] {}); }, 1},
        {"naming the open group", [&] { undo.setActionName("Move to Trash"); }, 1},
        {"closing the group", [&] { undo.endUndoGrouping(); }, 1},
        {"renaming the last step", [&] { undo.setActionName("Move 1 Item to Trash"); }, 1},
        {"closing an empty group",
         [&] {
             undo.beginUndoGrouping();
             undo.endUndoGrouping();
         },
         0},
        {"a lone registration", setOne, 1},
        {"undo", [&] { undo.undo(); }, 1},
        {"redo", [&] { undo.redo(); }, 1},
        {"removing a target's actions", [&] { undo.removeAllActions(nullptr); }, 1},
        {"removing everything", [&] { undo.removeAllActions(); }, 1},
    };
    for (const auto& c : cases) {
        const int before = changes;
        c.step();
        EXPECT_EQ(changes - before, c.announced) << c.what;
    }
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, AThrowingActionLeavesTheManagerUsable) {
    UndoManager undo;
    Doc doc{undo, "a"};
    undo.beginUndoGrouping();
    undo.registerUndo(nullptr, [] { throw std::runtime_error("action failed"); });
    doc.set("b"); // undone first, before the failing action
    undo.endUndoGrouping();
    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(doc.text, "a");
    EXPECT_TRUE(undo.canRedo()); // what was reverted before the failure can be redone
    // Later registrations and undo work as usual.
    doc.set("c");
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(doc.text, "a");
    undo.redo();
    EXPECT_EQ(doc.text, "c");
}

TEST(UndoManager, RemovingATargetDuringUndoDropsItsRemainingAndInverseActions) {
    UndoManager undo;
    Doc a{undo, "a0"}, b{undo, "b0"};
    int closer = 0;
    auto closeA = [&] { undo.removeAllActions(&a); };

    // The removal runs before a's action in the step: a's action is skipped.
    undo.beginUndoGrouping();
    a.set("a1");
    b.set("b1");
    undo.registerUndo(&closer, closeA);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(a.text, "a1");
    EXPECT_EQ(b.text, "b0");
    undo.redo();
    EXPECT_EQ(b.text, "b1");
    EXPECT_EQ(a.text, "a1");
    undo.removeAllActions();

    // The removal runs after a's action: a's inverse does not reach the redo stack.
    undo.beginUndoGrouping();
    undo.registerUndo(&closer, closeA);
    a.set("a2");
    b.set("b2");
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(a.text, "a1");
    EXPECT_EQ(b.text, "b1");
    a.text = "changed elsewhere";
    undo.redo();
    EXPECT_EQ(b.text, "b2");
    EXPECT_EQ(a.text, "changed elsewhere");
}

// A step that does not show where Undo is asked is not offered and not taken, also when it is
// an open group; its subjects are those of every action registered into it, the inverse's its
// own actions'.
TEST(UndoManager, AStepThatDoesNotShowIsNeitherOfferedNorTaken) {
    UndoManager undo;
    std::vector<std::string> shown = {"/notes/a.md"};
    std::vector<std::vector<std::string>> asked;
    undo.setStepShown([&](const std::vector<std::string>& subjects) {
        asked.push_back(subjects);
        for (const auto& subject : subjects)
            if (std::find(shown.begin(), shown.end(), subject) != shown.end()) return true;
        return subjects.empty();
    });
    int undone = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(&undone, [&] { ++undone; }, {"/notes/b.md"});
    EXPECT_FALSE(undo.canUndo()) << "an open group that does not show";
    undo.registerUndo(&undone, [&] { undo.registerUndo(&undone, [&] { --undone; }, {"/notes/c.md"}); },
                      {"/notes/a.md"});
    undo.endUndoGrouping();
    EXPECT_TRUE(undo.canUndo());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), (std::vector<std::string>{"/notes/b.md", "/notes/a.md"}));

    shown = {"/elsewhere.md"};
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.hasUndoStep());
    undo.undo();
    EXPECT_EQ(undone, 0) << "a step that does not show was undone";

    shown = {"/notes/a.md"};
    undo.undo();
    EXPECT_EQ(undone, 1);
    // The redo step acts on c.md only, which does not show.
    EXPECT_TRUE(undo.hasRedoStep());
    EXPECT_FALSE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(undone, 1);
    shown = {"/notes/c.md"};
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(undone, 0);

    // A step that names nothing shows wherever it is.
    undo.registerUndo(&undone, [&] { ++undone; });
    shown = {};
    EXPECT_TRUE(undo.canUndo());
}

// A window's last step moved to another window's manager: its actions run there for the new
// target, the step named as before and, without its subjects, shown wherever it is; an undo
// step moved clears the receiving manager's redo steps, a redo step joins its redo stack.
TEST(UndoManager, ALastStepMovesToAnotherManagerForAnotherTarget) {
    UndoManager from, to;
    const int closingWindow = 0, nextWindow = 0;
    std::vector<const void*> ranFor;
    to.registerUndo(&nextWindow, [&] { to.registerUndo(&nextWindow, [] {}); });
    to.undo();
    ASSERT_TRUE(to.hasRedoStep());
    from.setStepShown([](const std::vector<std::string>& subjects) { return subjects.empty(); });
    to.setStepShown([](const std::vector<std::string>& subjects) { return subjects.empty(); });
    from.registerUndo(&closingWindow,
                      [&] {
                          ranFor.push_back(UndoManager::runningTarget());
                          to.registerUndo(UndoManager::runningTarget(),
                                          [&] { ranFor.push_back(UndoManager::runningTarget()); });
                      },
                      {"/notes/a.md"});
    from.setActionName("Move 1 Item to Trash");
    EXPECT_FALSE(from.canUndo());

    EXPECT_FALSE(from.moveLastStep(to, true, &closingWindow, &nextWindow, false)) << "no redo step to move";
    ASSERT_TRUE(from.moveLastStep(to, false, &closingWindow, &nextWindow, false));
    EXPECT_FALSE(from.hasUndoStep());
    EXPECT_FALSE(to.hasRedoStep()) << "a step moved in is a new step";
    EXPECT_EQ(to.undoActionName(), "Move 1 Item to Trash");
    ASSERT_TRUE(to.canUndo());
    to.undo();
    EXPECT_EQ(ranFor, (std::vector<const void*>{&nextWindow}));
    EXPECT_EQ(UndoManager::runningTarget(), nullptr);
    EXPECT_EQ(to.redoActionName(), "Move 1 Item to Trash");

    // Back to the first manager as its redo step.
    ASSERT_TRUE(to.moveLastStep(from, true, &nextWindow, &closingWindow, true));
    EXPECT_FALSE(to.hasRedoStep());
    ASSERT_TRUE(from.canRedo());
    from.redo();
    EXPECT_EQ(ranFor, (std::vector<const void*>{&nextWindow, &closingWindow}));
}

// Each step knows when it took its place: made, undone (on the redo stack) or redone (back on the
// undo stack); moved to another manager it keeps its time. Another history beside the manager
// compares it with its own steps' times.
TEST(UndoManager, AStepKnowsWhenItTookItsPlace) {
    using Clock = std::chrono::system_clock;
    UndoManager undo, other;
    Doc doc{undo, "a"};
    EXPECT_EQ(undo.undoStepTime(), std::nullopt);
    EXPECT_EQ(undo.redoStepTime(), std::nullopt);
    const auto beforeMade = Clock::now();
    doc.set("b");
    const auto made = undo.undoStepTime();
    ASSERT_TRUE(made);
    EXPECT_GE(*made, beforeMade);
    EXPECT_LE(*made, Clock::now());

    // An open group is being made now.
    undo.beginUndoGrouping();
    doc.set("c");
    const auto open = undo.undoStepTime();
    ASSERT_TRUE(open);
    EXPECT_GE(*open, *made);
    undo.endUndoGrouping();

    const auto beforeUndo = Clock::now();
    undo.undo();
    ASSERT_TRUE(undo.redoStepTime());
    EXPECT_GE(*undo.redoStepTime(), beforeUndo);
    EXPECT_EQ(undo.undoStepTime(), made) << "the step below keeps its own time";
    const auto beforeRedo = Clock::now();
    undo.redo();
    ASSERT_TRUE(undo.undoStepTime());
    EXPECT_GE(*undo.undoStepTime(), beforeRedo);
    EXPECT_EQ(undo.redoStepTime(), std::nullopt);

    const auto placed = undo.undoStepTime();
    ASSERT_TRUE(undo.moveLastStep(other, false, &doc, &doc, true));
    EXPECT_EQ(other.undoStepTime(), placed) << "a moved step keeps its time";
}

} // namespace undoManagerTests
