/*
 * Checks the two halves of the sidebar's navigation without a window. `SidebarStateStep::decide`
 * takes a description of the current state and answers what to do: go to a pin, apply or reload
 * its tree, or return to the root list. `SidebarNavigation` keeps what the pane shows and returns
 * the slide to run for each request. It has to be told when a slide has ended, because requests
 * made during one are held back until then.
 */
#include "sidebar/SidebarNavigation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sidebarStateStepTests {

using namespace penvarro;
using model::PinnedLocation;
using platform::FileURL;
using sidebar::SidebarNavigation;
using sidebar::SidebarStateStep;
using sidebar::SidebarStateStepInput;
using Slide = SidebarNavigation::Slide;
using Tree = SidebarStateStep::Tree;

namespace {

// Each call draws a new id, so a test must keep the pin in a variable and reuse it: two calls with
// the same name give different pins.
PinnedLocation pin(const std::string& name) {
    PinnedLocation p;
    p.id = model::UUID::random();
    p.name = name;
    p.lastKnownPath = "/home/u/" + name;
    return p;
}

} // namespace

TEST(SidebarStateStepTest, ARevealIntoAPinNavigatesThereWithoutASlideOnlyTheFirstTime) {
    const auto notes = pin("Notes");
    SidebarStateStepInput input;
    // The matching pin comes second, so taking the first pin in the list would fail the test.
    input.pins = {pin("Other"), notes};
    input.revealURL = FileURL("/home/u/Notes/a.md");
    input.revealNavigationRoot = FileURL("/home/u/Notes/", true);
    auto first = SidebarStateStep::decide(input);
    ASSERT_TRUE(first.revealIntoPin);
    EXPECT_EQ(first.revealIntoPin->id, notes.id);
    EXPECT_FALSE(first.navigationAnimated);
    EXPECT_EQ(first.tree, Tree::applyTree);

    // The input is otherwise unchanged, so this flag alone decides whether the move is animated.
    input.hasHandledFirstStateChange = true;
    EXPECT_TRUE(SidebarStateStep::decide(input).navigationAnimated);
    // A reveal into a folder no pin has stays in the root list.
    // A pin stored in another spelling of the same folder is found too.
    input.pins[1].lastKnownPath = "/home/u//Notes/.";
    EXPECT_TRUE(SidebarStateStep::decide(input).revealIntoPin);
    input.revealNavigationRoot = FileURL("/elsewhere", true);
    auto elsewhere = SidebarStateStep::decide(input);
    EXPECT_FALSE(elsewhere.revealIntoPin);
    EXPECT_EQ(elsewhere.tree, Tree::none);
}

TEST(SidebarStateStepTest, TheTreeFollowsItsPinOrGoesBackToTheRootList) {
    const auto notes = pin("Notes");
    // The starting state shared by the cases: the pane shows the tree of "Notes", which is listed
    // and selected. `fileTreeRoot` is left empty, which is the "not loaded yet" case.
    SidebarStateStepInput input;
    input.viewState.treePin = notes.id;
    input.pins = {notes};
    input.selectedPin = notes;
    struct Case {
        const char* what;
        std::function<void(SidebarStateStepInput&)> change;
        Tree tree;
    };
    // Each case changes one thing about the starting state, at times with the root that goes with
    // it. A root matching the pin, or none yet, keeps the tree; a different root selects the pin
    // again; a pin that is no longer selected or listed leads back to the root list.
    const std::vector<Case> cases = {
        {"not loaded yet", [](SidebarStateStepInput&) {}, Tree::applyTree},
        {"rooted at the pin", [](SidebarStateStepInput& i) { i.fileTreeRoot = FileURL("/home/u/Notes", true); },
         Tree::applyTree},
        {"rooted elsewhere", [](SidebarStateStepInput& i) { i.fileTreeRoot = FileURL("/home/u", true); },
         Tree::reselectPin},
        {"the pin stored with a slash at the end",
         [](SidebarStateStepInput& i) {
             i.pins[0].lastKnownPath = "/home/u/Notes/";
             i.fileTreeRoot = FileURL("/home/u/Notes", true);
         },
         Tree::applyTree},
        {"the pin stored with a dot and a double slash",
         [](SidebarStateStepInput& i) {
             // Resolves step by step: "x/.." cancels out, the dot and the extra slash drop away,
             // and /home/u/Notes remains.
             i.pins[0].lastKnownPath = "/home/u/./x/..//Notes";
             i.fileTreeRoot = FileURL("/home/u/Notes", true);
         },
         Tree::applyTree},
        {"rooted in a folder whose name starts alike",
         [](SidebarStateStepInput& i) { i.fileTreeRoot = FileURL("/home/u/Notes2", true); }, Tree::reselectPin},
        {"no pin selected", [](SidebarStateStepInput& i) { i.selectedPin.reset(); }, Tree::showRoot},
        {"the pin removed", [](SidebarStateStepInput& i) { i.pins.clear(); }, Tree::showRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy, so that no case sees the changes of the one before.
        auto changed = input;
        c.change(changed);
        auto step = SidebarStateStep::decide(changed);
        EXPECT_EQ(step.tree, c.tree);
        if (c.tree == Tree::applyTree) {
            // Stops the test here if there is no pin, since the next line reads through it.
            ASSERT_TRUE(step.shownPin);
            EXPECT_EQ(step.shownPin->name, "Notes");
        }
    }
}

// A folder opened from outside selects its pin in the sidebar controller while the pane shows
// the root list or another pin's tree: the pane goes to that pin's tree.
TEST(SidebarStateStepTest, APinSelectedFromOutsideIsNavigatedToFromTheRootListOrAnotherTree) {
    const auto notes = pin("Notes"), other = pin("Other");
    struct Case {
        const char* what;
        std::optional<model::UUID> shown;
        std::optional<PinnedLocation> selected;
        std::vector<PinnedLocation> pins;
        bool first;
        std::optional<model::UUID> navigatedTo;
        Tree tree;
    };
    // A move happens only if the selected pin is listed and is not the one already shown. Where it
    // happens the tree is applied in the same step, and only the move at launch goes without a
    // slide.
    const std::vector<Case> cases = {
        {"the root list at launch", std::nullopt, notes, {other, notes}, true, notes.id, Tree::applyTree},
        {"the root list later", std::nullopt, notes, {other, notes}, false, notes.id, Tree::applyTree},
        {"another pin's tree", other.id, notes, {other, notes}, false, notes.id, Tree::applyTree},
        {"the shown pin itself", notes.id, notes, {other, notes}, false, std::nullopt, Tree::applyTree},
        {"no pin selected", std::nullopt, std::nullopt, {other, notes}, false, std::nullopt, Tree::none},
        {"a selected pin no longer listed", std::nullopt, notes, {other}, false, std::nullopt, Tree::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SidebarStateStepInput input;
        input.viewState.treePin = c.shown;
        input.selectedPin = c.selected;
        input.pins = c.pins;
        input.hasHandledFirstStateChange = !c.first;
        // The tree is already rooted at "Notes" in every case, so the results differ by pin and
        // selection and never by a root that does not match.
        input.fileTreeRoot = FileURL("/home/u/Notes", true);
        const auto step = SidebarStateStep::decide(input);
        // Must hold before the branch below, which reads `showSelectedPin` on the strength of
        // `navigatedTo` alone.
        ASSERT_EQ(step.showSelectedPin.has_value(), c.navigatedTo.has_value());
        if (c.navigatedTo) {
            EXPECT_EQ(step.showSelectedPin->id, *c.navigatedTo);
            EXPECT_EQ(step.navigationAnimated, !c.first);
        }
        // Nothing was asked to be revealed, so the move has to come from the selected pin and not
        // be reported as a reveal.
        EXPECT_FALSE(step.revealIntoPin);
        EXPECT_EQ(step.tree, c.tree);
    }
}

TEST(SidebarStateStepTest, PinsSlideInAndBackAndOnlyTheLastOfQuickClicksIsShown) {
    const auto a = pin("A"), b = pin("B"), c = pin("C");
    SidebarNavigation nav;
    // The second argument asks for an animation, the third says whether the pane has any width to
    // show it in.
    auto first = nav.navigateToPin(a, true, true);
    EXPECT_EQ(first.slide, Slide::forward);
    EXPECT_TRUE(first.animated);
    EXPECT_TRUE(nav.isTransitioning());
    // Two more clicks while it slides: they wait, the last one wins.
    EXPECT_TRUE(nav.navigateToPin(b, true, true).isNone());
    EXPECT_TRUE(nav.navigateToPin(c, true, true).isNone());
    // Hands out the waiting request: b was replaced by c, so c is the pin to select. As a tree is
    // already on show, it changes without a slide and the navigation is idle again afterwards.
    auto ended = nav.slideEnded(true);
    // Pin to pin: no slide.
    EXPECT_EQ(ended.slide, Slide::none);
    ASSERT_TRUE(ended.selectPin);
    EXPECT_EQ(ended.selectPin->id, c.id);
    EXPECT_EQ(nav.viewState().treePin, c.id);
    EXPECT_FALSE(nav.isTransitioning());
    // The shown pin removed: back with a slide.
    auto back = nav.showRoot(true);
    EXPECT_EQ(back.slide, Slide::back);
    EXPECT_TRUE(back.resumeAutoFollow);
    EXPECT_TRUE(nav.viewState().isRoot());
    // Completes the slide back; the tree counts as gone from here on.
    nav.slideEnded(true);
    EXPECT_FALSE(nav.showsTree());
    // A collapsed pane (no width) swaps at once.
    auto instant = nav.navigateToPin(a, true, false);
    EXPECT_EQ(instant.slide, Slide::forward);
    EXPECT_FALSE(instant.animated);
    // No slide was started, so there is no end to report and the next request would not have to
    // wait.
    EXPECT_FALSE(nav.isTransitioning());
}

// Two slide ends are needed here: the first finishes the slide towards the pin and answers with
// the slide back, the second finishes that one.
TEST(SidebarStateStepTest, BackDuringASlideEndsOnTheRootList) {
    const auto a = pin("A");
    SidebarNavigation nav;
    nav.navigateToPin(a, true, true);
    auto back = nav.showRoot(true);
    // The state is root at once; the running slide is not interrupted.
    EXPECT_EQ(back.slide, Slide::none);
    EXPECT_TRUE(back.resumeAutoFollow);
    // The state runs ahead of the picture: it is already root while the slide towards the tree is
    // still going.
    EXPECT_TRUE(nav.viewState().isRoot());
    auto ended = nav.slideEnded(true);
    EXPECT_EQ(ended.slide, Slide::back);
    nav.slideEnded(true);
    EXPECT_FALSE(nav.showsTree());
    EXPECT_TRUE(nav.viewState().isRoot());
    // A restored tree shows at once.
    auto restored = nav.showTreeAtOnce(a);
    // Reported as a forward slide without animation, the same answer as for a pane with no width,
    // and the tree shows without any slide end.
    EXPECT_EQ(restored.slide, Slide::forward);
    EXPECT_FALSE(restored.animated);
    EXPECT_TRUE(nav.showsTree());
}

} // namespace sidebarStateStepTests
