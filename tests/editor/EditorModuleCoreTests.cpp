/*
 * Exercises the module that keeps a native copy of the page's text, fed by notifyContentChanged
 * messages that carry either a change set or the whole text. Most tests send JSON through a bridge
 * fixture, then compare the recorded listener calls, the stored text and the captured log lines.
 * Two separate checks run through them: epoch and sequence number decide whether a numbered
 * message is taken in, while newLength, counted in UTF-16 code units, shows that the copy has
 * drifted. A failed sequence check ends the chain until beginSyncEpoch starts a new one; drift
 * leaves the chain alone.
 */
#include "BridgeFixture.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

namespace editorModuleCoreTests {

using namespace penvarro;
using namespace penvarro::editor;
using nlohmann::json;
using penvarro::editor::test::BridgeFixture;
using penvarro::editor::test::CallbackListener;

namespace {

// An absent epoch or seq is left out of the object rather than written as null, so the module sees
// a message that lacks the key. The changes go in exactly as given, so ranges that are negative,
// reversed or past the end reach the module untouched.
std::string changeSet(std::optional<std::int64_t> epoch, std::optional<std::int64_t> seq, const json& changes,
                      std::int64_t newLength) {
    // The JSON library turns this list into an object because each element is a pair that starts
    // with a string.
    json parameters = {{"changes", changes}, {"newLength", newLength}};
    if (epoch) parameters["epoch"] = *epoch;
    if (seq) parameters["seq"] = *seq;
    return parameters.dump();
}

// Equal from and to make a pure insertion that replaces nothing. The offset counts UTF-16 code
// units, so offset 1 in a text made of one emoji falls between the halves of its surrogate pair.
json insertAt(std::int64_t at, const std::string& text) {
    return json::array({{{"from", at}, {"to", at}, {"insert", text}}});
}

} // namespace

// A last accepted number of -1 makes 0 the next one expected, which is why a fresh module can take
// epoch 0 seq 0 without a call to beginSyncEpoch.
TEST(EditorModuleCore, StartsEmptyAndContinuous) {
    EditorModuleCore core;
    EXPECT_TRUE(core.currentContent().empty());
    EXPECT_EQ(core.currentEpoch(), 0);
    EXPECT_EQ(core.lastAcceptedSeq(), -1);
    EXPECT_TRUE(core.isChainContinuous());
}

TEST(EditorModuleCore, SequenceGateDecisionTable) {
    // Shared by two kinds of row: both numbers missing, and seq missing while the epoch is right.
    constexpr const char* kUnnumbered = "a change without epoch or sequence number ended the chain";
    // Each step: (epoch, seq) of a one-character change set and what must follow. Steps run in order on
    // one module; beginSyncEpoch is written as a step with seq "begin".
    struct Step {
        std::optional<std::int64_t> epoch;
        // An empty value leaves the key out of the message. Either key missing makes the whole
        // change unnumbered.
        std::optional<std::int64_t> seq;
        bool begin; // beginSyncEpoch(epoch) instead of a change
        // Independent of brokenLog: an unnumbered change is applied and still ends the chain,
        // while a wrongly numbered one ends it and is dropped.
        bool applied;
        const char* brokenLog; // the error line of a reported break, or ""
        // Checked after begin steps too, where it shows that a new epoch mends a broken chain.
        bool continuousAfter;
    };
    // Each row builds on the state left by the rows before it, so none can be moved or removed
    // alone. For example, epoch 8 accepts seq 0 and 1, which makes 2 the next expected; seq 3 is
    // then refused and ends the chain. After that only the begin row for epoch 9 gets numbered
    // changes accepted again, starting from seq 0.
    const Step steps[] = {
        {0, 0, false, true, "", true}, // fresh: epoch 0 seq 0 applies
        {0, 0, false, false, "by epoch 0 seq 0 (current epoch 0, expected seq 1)", false}, // repeated seq breaks once
        {0, 1, false, false, "", false},                                                   // then refused silently
        {7, {}, true, false, "", true},                                                    // new epoch
        {6, 0, false, false, "by epoch 6 seq 0 (current epoch 7, expected seq 0)", false}, // foreign epoch
        {8, {}, true, false, "", true},
        {8, 0, false, true, "", true},
        {8, 1, false, true, "", true},
        {8, 3, false, false, "by epoch 8 seq 3 (current epoch 8, expected seq 2)", false}, // skipped seq
        {9, {}, true, false, "", true},
        {9, 0, false, true, "", true},
        {9, 0, false, false, "by epoch 9 seq 0 (current epoch 9, expected seq 1)", false}, // going back
        {10, {}, true, false, "", true},
        {{}, {}, false, true, kUnnumbered, false}, // unnumbered: applied, ends the chain
        {10, 0, false, false, "", false},          // right numbers, still refused
        {{}, {}, false, true, "", false},          // unnumbered again: applied, no second report
        {11, {}, true, false, "", true},
        {11, {}, false, true, kUnnumbered, false}, // seq missing counts as unnumbered
    };
    BridgeFixture bridge;
    // Counts the applied changes. As each adds one x, it is also the length of the text and the
    // offset at which the next x goes in.
    std::int64_t length = 0;
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.begin) {
            // The dereference relies on each begin row giving an epoch.
            bridge.core->beginSyncEpoch(*step.epoch);
        } else {
            // A new capture for each step keeps the error count below to the lines of this step.
            platform::LogCapture capture;
            // A refused row also claims length + 1, which does not match the unchanged copy. No
            // drift may be reported for it, since the sequence check comes before any length
            // check.
            auto reply = bridge.send("core", "notifyContentChanged",
                                     changeSet(step.epoch, step.seq, insertAt(length, "x"), length + 1));
            // A refused change gets the same plain reply as an accepted one; the break is reported
            // through the listener and the log instead.
            EXPECT_EQ(reply, BridgeReply{});
            std::string calls = bridge.takeCalls();
            const std::string broken = *step.brokenLog ? "onChainBroken()" : "";
            if (step.applied) {
                ++length;
                std::string expected = "onContentChanged(" + std::string(static_cast<std::size_t>(length), 'x') + ")";
                // The content call must come first, so that a listener told of the break already
                // finds the new text in place.
                if (!broken.empty()) expected += ";" + broken;
                EXPECT_EQ(calls, expected);
            } else {
                EXPECT_EQ(calls, broken);
            }
            int errors = 0;
            for (const auto& line : capture.lines("ModuleCore")) errors += line.level == platform::LogLevel::Error;
            // Counting the errors as well as matching the text catches a second report of the same
            // break, and a drift error logged beside it.
            EXPECT_EQ(errors, *step.brokenLog ? 1 : 0);
            if (*step.brokenLog) {
                EXPECT_TRUE(capture.contains(platform::LogLevel::Error, step.brokenLog));
            }
        }
        // Runs after begin steps as well, which shows that starting an epoch leaves the text as it
        // was.
        EXPECT_EQ(bridge.core->currentContent().length(), length);
        EXPECT_EQ(bridge.core->isChainContinuous(), step.continuousAfter);
    }
}

TEST(EditorModuleCore, FullTextIsGatedLikeAChangeSet) {
    BridgeFixture bridge;
    bridge.core->beginSyncEpoch(2);
    EXPECT_EQ(bridge.send("core", "notifyContentChanged", R"({"epoch":2,"seq":0,"text":"whole"})"), BridgeReply{});
    EXPECT_EQ(bridge.takeCalls(), "onContentChanged(whole)");
    platform::LogCapture capture;
    // A whole text could stand on its own, yet seq 5 where 1 is expected is still refused, and the
    // copy keeps its earlier content.
    EXPECT_EQ(bridge.send("core", "notifyContentChanged", R"({"epoch":2,"seq":5,"text":"other"})"), BridgeReply{});
    EXPECT_EQ(bridge.takeCalls(), "onChainBroken()");
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "by epoch 2 seq 5 (current epoch 2, expected seq 1)"));
    EXPECT_EQ(bridge.core->currentContent().toUtf8(), "whole");
    // No length check on this path.
    bridge.core->beginSyncEpoch(3);
    // A change set claiming 99 for a three-character text would be reported as drift. With no
    // changes key the number is ignored.
    bridge.send("core", "notifyContentChanged", R"({"epoch":3,"seq":0,"text":"abc","newLength":99})");
    EXPECT_EQ(bridge.takeCalls(), "onContentChanged(abc)");
}

// Each case runs on its own module and sends one change set as epoch 0 seq 0, so the sequence
// check passes and only the editing and the length check are tested.
TEST(EditorModuleCore, IncrementalApplyCases) {
    struct Case {
        const char* name;
        const char* start; // UTF-8
        // Offsets refer to the text as it was before the set, in UTF-16 code units.
        json changes;
        // The length claimed by the sender. A mismatch is reported but does not undo the edit.
        std::int64_t newLength;
        // Expected text as UTF-8, where each lone surrogate half shows as U+FFFD, the bytes EF BF
        // BD.
        const char* result;
        const char* extraCalls; // before onContentChanged
        const char* errorLog;   // "" for none
    };
    // In the first case, working from the back turns abc into abc! and then aXYc!. From the front,
    // abc would become aXYc, and the second insertion at 3 would then give aXY!c. An emoji takes
    // two units, so in the fourth text below, a, emoji, b, the letter b is the range 3 to 4.
    // Deleting 2 to 3 from a plus emoji removes only the low half and leaves two units where three
    // were claimed, hence the drift.
    const Case cases[] = {
        {"applied last to first", "abc",
         json::array({{{"from", 1}, {"to", 2}, {"insert", "XY"}}, {{"from", 3}, {"to", 3}, {"insert", "!"}}}), 5,
         "aXYc!", "", ""},
        {"invalid range skipped", "abc", json::array({{{"from", 2}, {"to", 9}, {"insert", ""}}}), 3, "abc", "",
         "Incremental sync: invalid range [2..9] for length 3"},
        {"negative range skipped", "abc", json::array({{{"from", -1}, {"to", 1}, {"insert", "z"}}}), 3, "abc", "",
         "Incremental sync: invalid range [-1..1] for length 3"},
        {"reversed range skipped", "abc", json::array({{{"from", 2}, {"to", 1}, {"insert", "z"}}}), 3, "abc", "",
         "Incremental sync: invalid range [2..1] for length 3"},
        {"drift reported, text kept", "abc", json::array({{{"from", 0}, {"to", 1}, {"insert", ""}}}), 3, "bc",
         "onDriftDetected()", "Incremental sync drift: got 2, expected 3"},
        {"empty set", "abc", json::array(), 3, "abc", "", ""},
        {"empty insertion changes nothing", "abc", json::array({{{"from", 1}, {"to", 1}, {"insert", ""}}}), 3, "abc",
         "", ""},
        {"pure insertion", "abc", json::array({{{"from", 1}, {"to", 1}, {"insert", "-"}}}), 4, "a-bc", "", ""},
        {"emoji counts two",
         "a\xF0\x9F\x98\x80"
         "b",
         json::array({{{"from", 3}, {"to", 4}, {"insert", "c"}}}), 4,
         "a\xF0\x9F\x98\x80"
         "c",
         "", ""},
        {"emoji deleted whole",
         "a\xF0\x9F\x98\x80"
         "b",
         json::array({{{"from", 1}, {"to", 3}, {"insert", ""}}}), 2, "ab", "", ""},
        {"emoji inserted", "ab", json::array({{{"from", 1}, {"to", 1}, {"insert", "\xF0\x9F\x8E\x89"}}}), 4,
         "a\xF0\x9F\x8E\x89"
         "b",
         "", ""},
        {"CRLF counts two", "a\r\nb", json::array({{{"from", 3}, {"to", 3}, {"insert", "\r\n"}}}), 6, "a\r\n\r\nb", "",
         ""},
        {"CRLF half deleted", "a\r\nb", json::array({{{"from", 1}, {"to", 2}, {"insert", ""}}}), 3, "a\nb", "", ""},
        {"split surrogate pair, lengths agree", "a\xF0\x9F\x98\x80",
         json::array({{{"from", 2}, {"to", 2}, {"insert", "|"}}}), 4, "a\xEF\xBF\xBD|\xEF\xBF\xBD", "", ""},
        {"split surrogate pair, drift still seen", "a\xF0\x9F\x98\x80",
         json::array({{{"from", 2}, {"to", 3}, {"insert", ""}}}), 3, "a\xEF\xBF\xBD", "onDriftDetected()",
         "Incremental sync drift: got 2, expected 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeFixture bridge;
        // Seeding this way neither reaches the listener nor uses up a sequence number, so the
        // message below can still be seq 0.
        bridge.core->setCurrentContent(std::string_view(c.start));
        platform::LogCapture capture;
        EXPECT_EQ(bridge.send("core", "notifyContentChanged", changeSet(0, 0, c.changes, c.newLength)), BridgeReply{});
        // onContentChanged is expected even where the text stays the same, as with an empty set or
        // a skipped range. A drift report comes before it.
        std::string expected = std::string(c.extraCalls) + (*c.extraCalls ? ";" : "") + "onContentChanged(" + c.result +
                               ")";
        EXPECT_EQ(bridge.takeCalls(), expected);
        EXPECT_EQ(bridge.core->currentContent().toUtf8(), c.result);
        if (*c.errorLog) {
            EXPECT_TRUE(capture.contains(platform::LogLevel::Error, c.errorLog));
        } else {
            // Only the line that says when the change came in.
            for (const auto& line : capture.lines("ModuleCore")) {
                EXPECT_EQ(line.level, platform::LogLevel::Debug) << line.message;
            }
        }
        // Drift never touches the chain.
        EXPECT_TRUE(bridge.core->isChainContinuous());
    }
}

TEST(EditorModuleCore, SplitPairRejoinsExactly) {
    // Lone halves are kept in the copy, so an edit that later rejoins them restores the character.
    BridgeFixture bridge;
    bridge.core->setCurrentContent(std::string_view("\xF0\x9F\x98\x80"));
    // The emoji is units 0 and 1, so x at 1 gives high half, x, low half: three units. Deleting 1
    // to 2 then puts the halves side by side again, and they encode as one four-byte character.
    bridge.send("core", "notifyContentChanged", changeSet(0, 0, insertAt(1, "x"), 3));
    bridge.send("core", "notifyContentChanged",
                changeSet(0, 1, json::array({{{"from", 1}, {"to", 2}, {"insert", ""}}}), 2));
    EXPECT_EQ(bridge.core->currentContent().toUtf8(), "\xF0\x9F\x98\x80");
}

TEST(EditorModuleCore, LoneSurrogateEscapeInChangeSetIsNotInvalidJson) {
    // JSON.stringify("\ud800") is "\"\\ud800\"": the set must apply, with U+FFFD for the half,
    // keeping one code unit so the length check agrees.
    BridgeFixture bridge;
    bridge.core->setCurrentContent(std::string_view("ab"));
    // The raw literal keeps the escape as six characters of JSON text. The JSON library's own
    // parser rejects an unpaired surrogate escape as a syntax error.
    std::string parameters = R"({"epoch":0,"seq":0,"newLength":3,"changes":[{"from":1,"to":1,"insert":"\ud800"}]})";
    EXPECT_EQ(bridge.send("core", "notifyContentChanged", parameters), BridgeReply{});
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter b would count as one.
    EXPECT_EQ(bridge.takeCalls(), "onContentChanged(a\xEF\xBF\xBD"
                                  "b)");
    // A full text with a lone low surrogate as well.
    bridge.send("core", "notifyContentChanged", R"({"epoch":0,"seq":1,"text":"x\udc00y"})");
    EXPECT_EQ(bridge.core->currentContent().length(), 3);
    EXPECT_EQ(bridge.core->currentContent().toUtf8(), "x\xEF\xBF\xBDy");
}

// The change set is used only if changes is an array of objects and newLength is a whole number;
// otherwise text is tried. Once the change set is chosen, a bad element is an error, even if a
// usable text is present.
TEST(EditorModuleCore, DecodingChoosesBetweenChangesAndText) {
    struct Case {
        const char* name;
        const char* parameters;
        // Empty where the plain reply without an error is expected.
        std::optional<std::string> error;
        const char* calls;
    };
    const Case cases[] = {
        {"newLength missing, text used", R"({"epoch":0,"seq":0,"changes":[],"text":"T"})", std::nullopt,
         "onContentChanged(T)"},
        {"newLength not an integer, text used", R"({"epoch":0,"seq":0,"changes":[],"newLength":1.5,"text":"T"})",
         std::nullopt, "onContentChanged(T)"},
        {"changes not objects, text used", R"({"epoch":0,"seq":0,"changes":[1],"newLength":1,"text":"T"})",
         std::nullopt, "onContentChanged(T)"},
        {"element without insert", R"({"epoch":0,"seq":0,"changes":[{"from":0,"to":0}],"newLength":1,"text":"T"})",
         "Bridge parameter data is not valid JSON", ""},
        {"element with fractional offset",
         R"({"epoch":0,"seq":0,"changes":[{"from":0.5,"to":1,"insert":""}],"newLength":1})",
         "Bridge parameter data is not valid JSON", ""},
        {"neither", R"({"epoch":0,"seq":0,"changes":"x"})", "Bridge parameter missing required key: text", ""},
        {"not an object", R"([])", "Bridge parameter data is not valid JSON", ""},
        {"epoch of another type counts as absent", R"({"epoch":"0","seq":0,"text":"T"})", std::nullopt,
         "onContentChanged(T);onChainBroken()"},
        {"whole-number offsets as floats",
         R"({"epoch":0,"seq":0,"changes":[{"from":0.0,"to":0,"insert":"Z"}],"newLength":3.0})", std::nullopt,
         "onContentChanged(Zab)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeFixture bridge;
        // Gives the failing rows a text that must survive, and the last row something to put its Z
        // in front of.
        bridge.core->setCurrentContent(std::string_view("ab"));
        platform::LogCapture capture;
        BridgeReply reply = bridge.send("core", "notifyContentChanged", c.parameters);
        EXPECT_EQ(reply.errorText, c.error);
        EXPECT_EQ(bridge.takeCalls(), c.calls);
        if (c.error) {
            // A message that cannot be decoded touches neither the chain nor the text.
            EXPECT_TRUE(bridge.core->isChainContinuous());
            EXPECT_EQ(bridge.core->currentContent().toUtf8(), "ab");
        }
        // The string_view makes this compare characters; two plain char pointers would be compared
        // by address.
        if (std::string_view(c.name) == "element without insert") {
            EXPECT_TRUE(
                capture.contains(platform::LogLevel::Fault, "notifyContentChanged: partial change decode failure"));
        }
    }
}

TEST(EditorModuleCore, ChainEndReportedAfterTheTextIsTakenIn) {
    // An owner that resends the document on a break must see the text that includes this change.
    BridgeFixture bridge;
    bridge.core->setCurrentContent(std::string_view("ab"));
    std::string seen;
    auto listener = std::make_shared<CallbackListener>();
    listener->chainBroken = [&] { seen = bridge.core->currentContent().toUtf8(); };
    // The subscription is held in a local so that it is still in force when the message is sent.
    auto subscription = bridge.core->events.subscribe(listener);
    // With no epoch or seq the change is applied and ends the chain in one message, which is the
    // case where the order of the two reports matters.
    bridge.send("core", "notifyContentChanged", R"({"changes":[{"from":2,"to":2,"insert":"c"}],"newLength":3})");
    EXPECT_EQ(seen, "abc");
}

// The first message reaches the first listener, which swaps in the second while its own callback
// is still running. The second listener must miss that message and get the next, so each counter
// ends at 1; a count of 2 for the second would mean that it joined the delivery under way.
TEST(EditorModuleCore, CallbackMayReplaceItself) {
    BridgeFixture bridge;
    int first = 0;
    int second = 0;
    auto one = std::make_shared<CallbackListener>();
    auto two = std::make_shared<CallbackListener>();
    two->focusChanged = [&](bool) { ++second; };
    EditorEventSubscription subscription = bridge.core->events.subscribe(one);
    one->focusChanged = [&](bool) {
        ++first;
        // Assigning here ends the subscription through which this very callback is being called.
        subscription = bridge.core->events.subscribe(two);
    };
    bridge.send("core", "notifyFocusChanged", R"({"hasFocus":true})");
    bridge.send("core", "notifyFocusChanged", R"({"hasFocus":false})");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(EditorModuleCore, SetCurrentContentChangesNothingElse) {
    EditorModuleCore core;
    core.beginSyncEpoch(4);
    // The arguments after the changes are new length 1, epoch 4 and seq 0. Accepting a change
    // first moves the module off its starting values, epoch 0 and seq -1, so a reset by
    // setCurrentContent would show.
    core.applyIncrementalChanges({model::TextChange{0, 0, "q"}}, 1, 4, 0);
    core.setCurrentContent(std::string_view("replaced"));
    EXPECT_EQ(core.currentContent().toUtf8(), "replaced");
    EXPECT_EQ(core.currentEpoch(), 4);
    EXPECT_EQ(core.lastAcceptedSeq(), 0);
    EXPECT_TRUE(core.isChainContinuous());
}

} // namespace editorModuleCoreTests
