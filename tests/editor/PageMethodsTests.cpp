// Every page-to-program method: a well-formed call reaches its callback with the decoded values and
// succeeds; a malformed call gets the exact reply and reaches nothing.

#include "BridgeFixture.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

namespace pageMethodsTests {

using namespace penvarro;
using namespace penvarro::editor;
using penvarro::editor::test::BridgeFixture;

namespace {

// Reply text for parameters that don't parse, and also for many that parse but don't fit: a
// missing key, a fraction where a whole number is needed, an unknown word. Tests compare the whole
// text, so a change of wording shows up here first.
constexpr const char* kInvalid = "Bridge parameter data is not valid JSON";

// One row feeds both tests that walk the table. goodCalls is what the fixture records, and is ""
// where no callback is recorded, as for diagLog. badParameters is nullptr for a method that takes
// whatever it is sent. badLog must never be nullptr, because its first character is read to see
// whether it is empty.
struct MethodCase {
    const char* module;
    const char* method;
    const char* goodParameters;
    const char* goodCalls;
    const char* badParameters;
    const char* badError; // nullptr: the page's call still succeeds
    const char* badLog;   // a fault line of the module's category, or "" for none
};

// A bad row differs from the good one in as little as shows the rule: sourceFrom 3.0 is taken as 3
// but 3.5 is refused, and "redo" is known but "Redo" is not. For setDragSelectAutoScroll, 1 counts
// as true, while null counts as a missing key. A method added to a module needs its row here, or
// the coverage test below fails.
const MethodCase kCases[] = {
    {"core", "notifyEditorReady", "not json at all", "onEditorReady()", nullptr, nullptr, ""},
    {"core", "notifyImagePaste", "{}", "onImagePaste()", nullptr, nullptr, ""},
    {"core", "notifyEscapeToSidebar", "", "onEscapeToSidebar()", nullptr, nullptr, ""},
    {"core", "notifyImageContextMenu", R"({"imagePath":"img/a.png","sourceFrom":3.0,"sourceTo":9})",
     "onImageContextMenu(img/a.png,3,9)", R"({"imagePath":"img/a.png","sourceFrom":3.5,"sourceTo":9})", kInvalid,
     "notifyImageContextMenu: malformed parameters"},
    {"core", "notifyContentChanged", R"({"epoch":0,"seq":0,"changes":[{"from":0,"to":0,"insert":"hi"}],"newLength":2})",
     "onContentChanged(hi)", R"({"epoch":0,"seq":0})", "Bridge parameter missing required key: text",
     "notifyContentChanged: missing both 'changes' and 'text'"},
    {"core", "notifyFocusChanged", R"({"hasFocus":true})", "onFocusChanged(true)", "{}", nullptr,
     "notifyFocusChanged decode failed: Bridge parameter missing required key: hasFocus"},
    {"core", "notifyUndoStateChanged", R"({"canUndo":true,"canRedo":false})", "onUndoStateChanged(true,false)",
     R"({"canUndo":true})", kInvalid, "notifyUndoStateChanged decode failed"},
    {"core", "notifyEditorModeChanged", R"({"mode":"code","softWrap":true})", "onEditorModeChanged(code,true)",
     R"({"mode":"Markdown","softWrap":true})", kInvalid, "notifyEditorModeChanged decode failed"},
    {"core", "requestFileUndo", R"({"direction":"redo"})", "onFileUndoRequested(redo)", R"({"direction":"Redo"})",
     kInvalid, "requestFileUndo decode failed"},
    {"core", "notifyContentHeightChanged", R"({"height":120.5})", "onContentHeightChanged(120.5)",
     R"({"height":"120"})", nullptr,
     "notifyContentHeightChanged decode failed: Bridge parameter missing required key: height"},
    {"core", "notifyScrollPositionChanged", R"({"scrollTop":10})", "onScrollPositionChanged(10)", "[]", nullptr,
     "notifyScrollPositionChanged decode failed: Bridge parameter data is not valid JSON"},
    {"core", "requestContentScroll", R"({"scrollTop":-4.25})", "onContentScrollRequest(-4.25)", R"({"top":1})", nullptr,
     "requestContentScroll decode failed: Bridge parameter missing required key: scrollTop"},
    {"core", "requestContentReveal", R"({"top":1,"bottom":2.5})", "onContentRevealRequest(1,2.5)", R"({"top":1})",
     kInvalid, "requestContentReveal decode failed"},
    {"core", "notifyLinkTapped", R"({"url":"https://example.org","disposition":"newTab"})",
     "onLinkTapped(https://example.org,newTab)", R"({"disposition":"newTab"})", kInvalid,
     "notifyLinkTapped decode failed"},
    {"core", "notifyLinkHover", R"({"label":"L","rect":{"x":1,"y":2,"width":3,"height":4}})", "onLinkHover(1,2,3,4,L)",
     R"({"label":"L","rect":{"x":1,"y":2,"width":3}})", kInvalid, ""},
    {"core", "notifyLinkUnhover", "{}", "onLinkUnhover()", nullptr, nullptr, ""},
    {"core", "notifyPointerReleased", "", "onPointerReleased()", nullptr, nullptr, ""},
    {"core", "setDragSelectAutoScroll", R"({"active":1})", "onDragSelectAutoScroll(true)", R"({"active":null})",
     nullptr, "setDragSelectAutoScroll decode failed: Bridge parameter missing required key: active"},
    {"core", "notifyContentCopy", R"({"markdown":"**b**"})", "onContentCopy(**b**)", R"({"markdown":5})", nullptr,
     "notifyContentCopy decode failed: Bridge parameter missing required key: markdown"},
    {"core", "notifySelectionChanged", R"({"hasSelection":false})", "onSelectionChanged(false)", "oops", nullptr,
     "notifySelectionChanged decode failed: Bridge parameter data is not valid JSON"},
    {"core", "notifyWikilinkTapped", R"({"target":"Note"})", "onWikilinkTapped(Note,current)", R"({"target":7})",
     kInvalid, "notifyWikilinkTapped decode failed"},
    {"core", "notifyLinkContextMenu", R"({"kind":"wikilink","value":"Note"})", "onLinkContextMenu(wikilink,Note)",
     R"({"kind":"image","value":"x.png"})", kInvalid, "notifyLinkContextMenu unknown kind: image"},
    {"core", "notifyDiffIndicatorData", R"({"markers":[{"line":1,"type":"added"}]})",
     R"(onDiffIndicatorData([{"line":1,"type":"added"}]))", R"({"markers":[1]})", kInvalid, ""},
    {"core", "diagLog", R"({"d":"hello from the page"})", "", R"({"message":"x"})", nullptr, ""},
    {"diff", "notifyDiffModeEntered", R"({"mode":"inline"})", "onDiffModeEntered(inline)", "{}", kInvalid,
     "notifyDiffModeEntered decode failed"},
    {"diff", "notifyDiffModeExited", "{}", "onDiffModeExited()", nullptr, nullptr, ""},
    {"diff", "notifyCompareSessionChanged", R"({"kind":"timedOut"})", "onCompareSessionChanged(timedOut)", "nope",
     kInvalid, "notifyCompareSessionChanged decode failed"},
    {"search", "notifySearchCounterChanged", R"({"count":0,"index":-1,"generation":4})", "onCounterChanged(0,-1,4)",
     R"({"count":3})", kInvalid, "notifySearchCounterChanged decode failed"},
};

} // namespace

// Walks the methods the handler really has registered and looks each one up in the table, so a new
// method without a row is named in the failure.
TEST(PageMethods, TableCoversEveryMethodOfEveryModule) {
    BridgeFixture bridge;
    std::size_t methods = 0;
    for (const auto& [name, moduleBridge] : bridge.handler->modules().bridges) {
        for (const auto& [method, handler] : moduleBridge->methods()) {
            ++methods;
            bool listed = false;
            for (const auto& c : kCases) listed |= name == c.module && method == c.method;
            EXPECT_TRUE(listed) << name << "." << method;
        }
    }
    // The loop proves only that registered methods have rows. With 28 on both sides, and each
    // distinct method needing a row of its own, there is no room left for a duplicate row or one
    // whose method is gone. Both numbers change together with the table.
    EXPECT_EQ(methods, 28u);
    EXPECT_EQ(std::size(kCases), 28u);
}

// Each row gets its own fixture and log capture, so a call or a line left over from one method
// cannot satisfy or spoil the next.
TEST(PageMethods, WellFormedCallsReachTheirCallback) {
    for (const auto& c : kCases) {
        BridgeFixture bridge;
        platform::LogCapture capture;
        BridgeReply reply = bridge.send(c.module, c.method, c.goodParameters);
        // A default reply carries neither a value nor an error text, which is how a successful
        // notification looks to the page.
        EXPECT_EQ(reply, BridgeReply{}) << c.method << ": " << reply.errorText.value_or("");
        EXPECT_EQ(bridge.takeCalls(), c.goodCalls) << c.method;
        // Lines below Error are allowed, since some methods log their normal work, such as "Diff
        // mode entered" at Info.
        for (const auto& line : capture.lines()) {
            EXPECT_LT(line.level, platform::LogLevel::Error) << c.method << ": " << line.message;
        }
    }
}

// A bad call ends in one of several ways: refused with a fault line, refused without one, or
// answered as a success with the trouble seen only in the log. In every case no callback may run.
TEST(PageMethods, MalformedCallsGetTheExactReplyAndReachNothing) {
    for (const auto& c : kCases) {
        if (!c.badParameters) continue; // cannot be malformed
        BridgeFixture bridge;
        platform::LogCapture capture;
        BridgeReply reply = bridge.send(c.module, c.method, c.badParameters);
        EXPECT_FALSE(reply.value.has_value()) << c.method;
        // A nullptr badError expects no error text at all. notifyFocusChanged with {} is such a
        // row: the page is told nothing, and only the fault line names the missing hasFocus.
        EXPECT_EQ(reply.errorText, c.badError ? std::optional<std::string>(c.badError) : std::nullopt) << c.method;
        EXPECT_EQ(bridge.takeCalls(), "") << c.method;
        if (*c.badLog) {
            EXPECT_TRUE(capture.contains(platform::LogLevel::Fault, c.badLog)) << c.method;
        } else {
            // The rows that have bad parameters and an empty badLog are all core ones, so looking
            // at this one category is enough. For notifyLinkHover the "failed" line expected below
            // must therefore come under another category. A quiet row for another module would
            // need its own category checked here.
            EXPECT_TRUE(capture.lines("ModuleCore").empty()) << c.method;
        }
        // A refused call also leaves a general Error line, built from module, method and reply,
        // for example "Method core.requestContentReveal failed: Bridge parameter data is not valid
        // JSON".
        if (c.badError) {
            std::string failed = std::string("Method ") + c.module + "." + c.method + " failed: " + c.badError;
            EXPECT_TRUE(capture.contains(platform::LogLevel::Error, failed)) << c.method;
        }
    }
}

// The page's undo state says when its next steps took their place and what they did; a kind it
// does not know, or a time that is no whole number, reads as typing of no known time.
TEST(PageMethods, TheUndoStateCarriesTheStepsTimesAndKinds) {
    // The recorded call has its short form when both times are 0 and both kinds are typing. A
    // single known time, such as undoTime 5, brings out all four values, with 0 and typing
    // standing in for the absent redo ones. "Replace" is not "replace", so it falls back to
    // typing.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"canUndo":true,"canRedo":true,"undoTime":1797343387123,"redoTime":1797343388000,)"
         R"("undoKind":"replaceAll","redoKind":"replace"})",
         "onUndoStateChanged(true,true,1797343387123,1797343388000,replaceAll,replace)"},
        {R"({"canUndo":true,"canRedo":false,"undoTime":5,"undoKind":"typing"})",
         "onUndoStateChanged(true,false,5,0,typing,typing)"},
        {R"({"canUndo":true,"canRedo":false,"undoTime":"soon","undoKind":"Replace"})",
         "onUndoStateChanged(true,false)"},
        {R"({"canUndo":true,"canRedo":false,"undoTime":2.5,"undoKind":7})", "onUndoStateChanged(true,false)"},
    };
    // Odd times and kinds never refuse the call, unlike a missing canRedo, which the table expects
    // to fail.
    for (const auto& [parameters, calls] : cases) {
        BridgeFixture bridge;
        EXPECT_EQ(bridge.send("core", "notifyUndoStateChanged", parameters), BridgeReply{}) << parameters;
        EXPECT_EQ(bridge.takeCalls(), calls) << parameters;
    }
}

// Only the exact word "newTab" gives a new tab. A missing, null, numeric or differently cased
// disposition falls back to "current" and the call still succeeds; it is a missing url that
// refuses it.
TEST(PageMethods, DispositionRule) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"url":"u"})", "current"},
        {R"({"url":"u","disposition":"NewTab"})", "current"},
        {R"({"url":"u","disposition":null})", "current"},
        {R"({"url":"u","disposition":1})", "current"},
        {R"({"url":"u","disposition":"current"})", "current"},
        {R"({"url":"u","disposition":"newTab"})", "newTab"},
    };
    for (const auto& [parameters, disposition] : cases) {
        BridgeFixture bridge;
        EXPECT_EQ(bridge.send("core", "notifyLinkTapped", parameters), BridgeReply{});
        EXPECT_EQ(bridge.takeCalls(), std::string("onLinkTapped(u,") + disposition + ")") << parameters;
    }
}

// The first call is wrong in two ways, with an unknown kind and no value, so the fault that is
// logged tells which check ran first.
TEST(PageMethods, LinkContextMenuChecksValueBeforeKind) {
    BridgeFixture bridge;
    platform::LogCapture capture;
    EXPECT_EQ(bridge.send("core", "notifyLinkContextMenu", R"({"kind":"image"})").errorText, kInvalid);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Fault, "notifyLinkContextMenu decode failed"));
    EXPECT_FALSE(capture.contains("unknown kind"));
    EXPECT_EQ(bridge.send("core", "notifyLinkContextMenu", R"({"kind":"markdown","value":"https://x"})"),
              BridgeReply{});
    // The same fixture served both calls, so finding just the markdown one also shows that the
    // refused call recorded nothing.
    EXPECT_EQ(bridge.takeCalls(), "onLinkContextMenu(markdown,https://x)");
}

// The words are matched exactly, so "Inline" is refused although "inline" is known. Broken JSON, a
// number in place of a word and an array without the key all get the same reply.
TEST(PageMethods, DiffCallsTakeOnlyKnownWords) {
    struct Case {
        const char* method;
        const char* parameters;
        const char* calls; // "": refused
    };
    const Case cases[] = {
        {"notifyDiffModeEntered", R"({"mode":"split"})", "onDiffModeEntered(split)"},
        {"notifyDiffModeEntered", R"({"mode":"Inline"})", ""},
        {"notifyDiffModeEntered", R"({"mode":42})", ""},
        {"notifyDiffModeEntered", "{", ""},
        {"notifyDiffModeEntered", "not json", ""},
        {"notifyDiffModeEntered", "garbage", ""},
        {"notifyCompareSessionChanged", R"({"kind":"done"})", ""},
        {"notifyCompareSessionChanged", R"({"kind":3})", ""},
        {"notifyCompareSessionChanged", "{", ""},
        {"notifyCompareSessionChanged", "[]", ""},
        {"notifyCompareSessionChanged", R"({"kind":"partial"})", "onCompareSessionChanged(partial)"},
        {"notifyCompareSessionChanged", R"({"kind":"idle"})", "onCompareSessionChanged(idle)"},
    };
    for (const auto& c : cases) {
        BridgeFixture bridge;
        platform::LogCapture capture;
        BridgeReply reply = bridge.send("diff", c.method, c.parameters);
        // An empty calls field doubles as the mark of a refused row, which works because each
        // accepted row here records a callback.
        if (*c.calls) {
            EXPECT_EQ(reply, BridgeReply{}) << c.parameters;
        } else {
            EXPECT_EQ(reply.errorText, std::optional<std::string>(kInvalid)) << c.parameters;
            EXPECT_TRUE(capture.contains(platform::LogLevel::Fault, std::string(c.method) + " decode failed"))
                << c.parameters;
        }
        EXPECT_EQ(bridge.takeCalls(), c.calls) << c.parameters;
    }
}

TEST(PageMethods, DiffModeLogsAndDiagLogWritesThePageLine) {
    BridgeFixture bridge;
    platform::LogCapture capture;
    bridge.send("diff", "notifyDiffModeEntered", R"({"mode":"split"})");
    bridge.send("diff", "notifyDiffModeExited", "{}");
    bridge.send("core", "diagLog", R"({"d":"page says hi"})");
    bridge.send("core", "notifyEditorReady", "{}");
    auto diffLines = capture.lines("ModuleDiff");
    // This has to be an ASSERT: with fewer than two lines, going on would index past the end of
    // the vector.
    ASSERT_EQ(diffLines.size(), 2u);
    EXPECT_EQ(diffLines[0].message, "Diff mode entered: split");
    EXPECT_EQ(diffLines[0].level, platform::LogLevel::Info);
    EXPECT_EQ(diffLines[1].message, "Diff mode exited");
    auto pageLines = capture.lines("DiagJS");
    ASSERT_EQ(pageLines.size(), 1u);
    EXPECT_EQ(pageLines[0].subsystem, "com.penvarro.app");
    // The text under "d" is logged as it came, with no prefix, and in a category apart from the
    // module's own lines.
    EXPECT_EQ(pageLines[0].message, "page says hi");
    EXPECT_EQ(pageLines[0].level, platform::LogLevel::Default);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Info, "Editor ready"));
}

TEST(PageMethods, UnsetCallbacksDoNothingAndCallsStillSucceed) {
    BridgeFixture bridge;
    *bridge.core = EditorModuleCore(); // no callbacks
    // A fresh fan-out has none of the fixture's recording callbacks, so the calls below are
    // decoded and then have nowhere to go.
    bridge.diff->events = EditorEventFanOut();
    bridge.search->events = EditorEventFanOut();
    EXPECT_EQ(bridge.send("core", "notifyFocusChanged", R"({"hasFocus":true})"), BridgeReply{});
    EXPECT_EQ(bridge.send("diff", "notifyDiffModeEntered", R"({"mode":"inline"})"), BridgeReply{});
    // There is no generation here and the call still succeeds, so in the table's bad row
    // {"count":3} it is the missing index that counts.
    EXPECT_EQ(bridge.send("search", "notifySearchCounterChanged", R"({"count":1,"index":0})"), BridgeReply{});
    // Shows that the fixture's recorders really were detached; otherwise the three successes above
    // would say nothing about unset callbacks.
    EXPECT_EQ(bridge.takeCalls(), "");
}

} // namespace pageMethodsTests
