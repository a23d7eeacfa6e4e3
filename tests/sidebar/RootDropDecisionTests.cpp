/*
 * Decides, for a table of drags and the rows they are dropped on, whether a pin moves, items are
 * pinned or opened, files go into a folder or nothing happens, and checks the effect shown to the
 * user along with it. The URLs point at real files in a temporary directory. Each case is decided
 * from the raw drag and again after prepareRootDrag, with the same expectations, so preparing a
 * drag may not change its outcome. The payload parser is also tested by itself, because it accepts
 * numbers that the decision then refuses for lying outside the pin list.
 */
#include "sidebar/RootDropDecision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace rootDropDecisionTests {

using namespace penvarro;
using filetree::DragOperationMask;
using platform::FileURL;
using sidebar::decideRootDrop;
using sidebar::parsePinRowPayload;
using sidebar::prepareRootDrag;
using sidebar::RootDragInfo;
using sidebar::RootDropDecision;
using sidebar::RootDropTarget;
using Kind = RootDropTarget::Kind;
using Action = RootDropDecision::Action;
using Shown = RootDropDecision::Shown;

TEST(RootDropDecisionTest, EveryKindOfDragOntoEveryKindOfRow) {
    test::TempDir dir;
    // The two loose files and the folder start outside both drop folders, so dropping them there
    // is a real change. c.md already lies in the current location, which is what makes its drop on
    // that header come to nothing.
    dir.write("outside/a.md", "a");
    dir.write("outside/b.md", "b");
    dir.write("pin/old.md", "o");
    dir.write("current/c.md", "c");
    std::filesystem::create_directories(dir / "outside/folder");
    const FileURL a(dir / "outside/a.md");
    const FileURL b(dir / "outside/b.md");
    const FileURL folder(dir / "outside/folder", true);
    const FileURL pin(dir / "pin", true);
    const FileURL current(dir / "current", true);
    const FileURL inCurrent(dir / "current/c.md");
    // A pin row's drag is the window's own and carries a payload but no URLs.
    const auto pinDrag = [](std::string payload) {
        return RootDragInfo{true, std::move(payload), {}, DragOperationMask::copyAndMove(), {}};
    };
    // A missing payload is what marks a file drag. An empty payload string is still a pin drag,
    // and a refused one. With both copy and move offered, a drop into a folder moves; it copies
    // when only copy is offered.
    const auto files = [](std::vector<FileURL> urls, bool own = false,
                          DragOperationMask mask = DragOperationMask::copyAndMove()) {
        return RootDragInfo{own, std::nullopt, std::move(urls), mask, {}};
    };
    // Index -1 means the drop is on the row itself, not in a gap between its children. A pin
    // dropped here has no position to go to, while files are still taken.
    const RootDropTarget pinnedHeader{Kind::pinnedLocationsSection, -1, std::nullopt};
    // The index names the gap before the pin of that number, so three pins have the gaps 0 to 3.
    const auto between = [](std::int64_t index) { return RootDropTarget{Kind::pinnedLocationsSection, index, {}}; };
    const RootDropTarget ontoPin{Kind::pinRow, -1, pin};
    // A file row's target carries the folder that would receive the files, here the current
    // location.
    const RootDropTarget ontoFolderRow{Kind::fileRow, -1, current};
    const RootDropTarget browseHeader{Kind::browseSection, -1, std::nullopt};
    const RootDropTarget below{Kind::topLevel, -1, std::nullopt};

    struct Case {
        const char* what;
        RootDropTarget target;
        RootDragInfo drag;
        std::optional<FileURL> currentLocation;
        Action action;
        Shown shown;
        // Checked for pin moves only. The end position counts after the pin has left its old
        // place: pin 0 dropped in gap 3 ends at 2, since the others close up, while pin 2 dropped
        // in gap 0 ends at 0 with no shift. Pin 1 in gap 1 is still reported as a move, from 1 to
        // 1.
        std::int64_t from = 0, to = 0;
        // Left empty, the URLs are not compared, so a case that expects nothing says nothing about
        // them.
        std::vector<FileURL> urls = {};
    };
    // The foreign pin row also carries a file URL: the payload must win over it, or the drop would
    // pin that file. Repeated URLs keep the place of their first appearance, so a, b, a becomes a,
    // b.
    const std::vector<Case> cases = {
        // Reordering pins (three pins).
        {"first pin after the last", between(3), pinDrag("0"), current, Action::movePin, Shown::move, 0, 2},
        {"last pin to the top", between(0), pinDrag("2"), current, Action::movePin, Shown::move, 2, 0},
        {"middle pin between the first two", between(1), pinDrag("1"), current, Action::movePin, Shown::move, 1, 1},
        {"a signed payload", between(0), pinDrag("+2"), current, Action::movePin, Shown::move, 2, 0},
        {"pin onto a pin row", ontoPin, pinDrag("0"), current, Action::none, Shown::none},
        {"pin onto a file row", ontoFolderRow, pinDrag("0"), current, Action::none, Shown::none},
        {"pin onto the current-location header", browseHeader, pinDrag("0"), current, Action::none, Shown::none},
        {"pin onto the pinned header itself", pinnedHeader, pinDrag("0"), current, Action::none, Shown::none},
        // Bad payloads change nothing.
        {"payload not a number", between(1), pinDrag("one"), current, Action::none, Shown::none},
        {"payload with trailing text", between(1), pinDrag("1x"), current, Action::none, Shown::none},
        {"payload empty", between(1), pinDrag(""), current, Action::none, Shown::none},
        {"payload a lone sign", between(1), pinDrag("-"), current, Action::none, Shown::none},
        {"payload two signs", between(1), pinDrag("--1"), current, Action::none, Shown::none},
        {"payload negative", between(1), pinDrag("-1"), current, Action::none, Shown::none},
        {"payload beyond the list", between(1), pinDrag("3"), current, Action::none, Shown::none},
        {"payload beyond any number", between(1), pinDrag("99999999999999999999999"), current, Action::none,
         Shown::none},
        // A pin row of another window is no file drop.
        {"foreign pin row", pinnedHeader, RootDragInfo{false, "0", {a}, DragOperationMask::copyAndMove(), {}}, current,
         Action::none, Shown::none},
        // Pinning and opening.
        {"folder onto Pinned Locations",
         pinnedHeader,
         files({folder}),
         current,
         Action::pinOrOpen,
         Shown::copy,
         0,
         0,
         {folder}},
        {"file onto Pinned Locations", pinnedHeader, files({a}), current, Action::pinOrOpen, Shown::copy, 0, 0, {a}},
        {"folder between pins", between(1), files({folder}), current, Action::pinOrOpen, Shown::copy, 0, 0, {folder}},
        {"folder below the rows", below, files({folder}), std::nullopt, Action::pinOrOpen, Shown::copy, 0, 0, {folder}},
        {"own rows onto Pinned Locations", pinnedHeader, files({inCurrent}, true), current, Action::none, Shown::none},
        {"own rows below the rows", below, files({inCurrent}, true), current, Action::none, Shown::none},
        {"duplicates are dropped once",
         pinnedHeader,
         files({a, b, a}),
         current,
         Action::pinOrOpen,
         Shown::copy,
         0,
         0,
         {a, b}},
        {"nothing dropped", pinnedHeader, files({}), current, Action::none, Shown::none},
        // Into folders, by the drop policy.
        {"files onto a pin", ontoPin, files({a, b}), current, Action::fileDrop, Shown::move, 0, 0, {a, b}},
        {"files onto a pin, copy offered",
         ontoPin,
         files({a}, false, DragOperationMask{.copy = true}),
         current,
         Action::fileDrop,
         Shown::copy,
         0,
         0,
         {a}},
        {"files onto the current-location header",
         browseHeader,
         files({a}),
         current,
         Action::fileDrop,
         Shown::move,
         0,
         0,
         {a}},
        {"current-location header without a current location", browseHeader, files({a}), std::nullopt, Action::none,
         Shown::none},
        {"a file already in the folder", browseHeader, files({inCurrent}), current, Action::none, Shown::none},
        {"files onto a file row's folder",
         ontoFolderRow,
         files({a}),
         current,
         Action::fileDrop,
         Shown::move,
         0,
         0,
         {a}},
        {"a pin's folder into itself", ontoPin, files({pin}), current, Action::none, Shown::none},
        {"nothing offered", ontoPin, files({}, false, DragOperationMask{}), current, Action::none, Shown::none},
    };
    // Each drag as a drop reads it, and as pointer motions read it (prepared once).
    for (const auto& c : cases)
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (prepared ? ", prepared" : ""));
            // The drag is copied because prepareRootDrag changes it in place and the case is read
            // again in the other pass.
            auto drag = c.drag;
            if (prepared) prepareRootDrag(drag);
            // The 3 is the number of pins. It makes payload "3" too large, the last pin being 2,
            // while gap 3 is still a valid place to drop.
            auto decision = decideRootDrop(c.target, drag, 3, c.currentLocation);
            EXPECT_EQ(decision.action, c.action);
            EXPECT_EQ(decision.shown, c.shown);
            if (c.action == Action::movePin) {
                EXPECT_EQ(decision.pinFrom, c.from);
                EXPECT_EQ(decision.pinTo, c.to);
            }
            if (!c.urls.empty()) {
                EXPECT_EQ(decision.urls, c.urls);
            }
            // The assertion leaves the test before an empty destination could be dereferenced. A
            // pin or file row names its own folder; the current-location header names none, so the
            // current location is expected instead.
            if (c.action == Action::fileDrop) {
                ASSERT_TRUE(decision.destination);
                EXPECT_EQ(*decision.destination, c.target.folder ? *c.target.folder : *c.currentLocation);
            }
        }
}

// Zero is a valid pin, so bad text has to give no value at all; a parser that fell back to 0 would
// move the first pin. Negative numbers do parse, and it is the decision that turns them down.
// Spaces, hexadecimal, fractions and digits outside ASCII are refused.
TEST(RootDropDecisionTest, PinPayloadsAreSignedDecimalNumbersAndNothingElse) {
    EXPECT_EQ(parsePinRowPayload("0"), 0);
    EXPECT_EQ(parsePinRowPayload("12"), 12);
    EXPECT_EQ(parsePinRowPayload("+7"), 7);
    EXPECT_EQ(parsePinRowPayload("-3"), -3);
    for (const char* bad : {"", "+", "-", " 1", "1 ", "0x1", "1.0", "--1", "+-1", "١"})
        EXPECT_EQ(parsePinRowPayload(bad), std::nullopt) << bad;
}

} // namespace rootDropDecisionTests
