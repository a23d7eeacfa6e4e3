/*
 * Sends bridge messages to EditorMessageHandler and checks three results: the reply, the log, and
 * the calls that reach the modules' listeners. A message is a JSON object with a module name, a
 * method name, the parameters as a string holding JSON, and a sender token. Its shape and token
 * have to be right before the module and then the method are looked up and called. BridgeFixture
 * supplies a handler with its modules and an accepted token, and takeCalls returns the listener
 * calls made since it was last read. The later tests cover ownership, with parts of the bridge
 * released during or before a call.
 */
#include "BridgeFixture.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

namespace editorMessageHandlerTests {

using namespace penvarro;
using namespace penvarro::editor;
using nlohmann::json;
using penvarro::editor::test::BridgeFixture;
using penvarro::editor::test::CallbackListener;
using penvarro::editor::test::kBridgeToken;

TEST(EditorMessageHandler, MalformedBodiesAreInvalidMessages) {
    // One defect per body: not an object (twice), parameters missing, parameters given as an
    // object and not as a string, then a module name and a method name of the wrong type. Those
    // that name a module properly carry the right token, so the refusal comes from the shape.
    const json bodies[] = {
        json::array({1, 2}),
        json("core"),
        json{{"moduleName", "core"}, {"methodName", "notifyEditorReady"}, {"token", kBridgeToken}},
        json{{"moduleName", "core"},
             {"methodName", "notifyEditorReady"},
             {"parameters", json::object()},
             {"token", kBridgeToken}},
        json{{"moduleName", 1}, {"methodName", "notifyEditorReady"}, {"parameters", "{}"}, {"token", kBridgeToken}},
        json{{"moduleName", "core"}, {"methodName", nullptr}, {"parameters", "{}"}, {"token", kBridgeToken}},
    };
    for (const auto& body : bodies) {
        // A fresh fixture and log capture for each body keep one case's log lines from satisfying
        // the next one's expectations.
        BridgeFixture bridge;
        platform::LogCapture capture;
        BridgeReply reply = bridge.send(body);
        EXPECT_EQ(reply.errorText, std::optional<std::string>("Invalid message format")) << body.dump();
        EXPECT_FALSE(reply.value.has_value());
        EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Invalid message format: ")) << body.dump();
        EXPECT_EQ(bridge.takeCalls(), "");
    }
}

TEST(EditorMessageHandler, UnknownModuleAndMethod) {
    BridgeFixture bridge;
    platform::LogCapture capture;
    // The module is looked up first and exactly.
    EXPECT_EQ(bridge.send("Core", "whatever", "{}").errorText, std::optional<std::string>("Unknown module: Core"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Unknown module: Core"));
    // The diff module exists and core has a method of this name, so methods are looked up within
    // the named module and not across modules.
    EXPECT_EQ(bridge.send("diff", "notifyFocusChanged", "{}").errorText,
              std::optional<std::string>("Unknown method: diff.notifyFocusChanged"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Unknown method: diff.notifyFocusChanged"));
    EXPECT_EQ(bridge.takeCalls(), "");
}

TEST(EditorMessageHandler, FailureRepliesWithTheErrorDescription) {
    BridgeFixture bridge;
    platform::LogCapture capture;
    // The parameters are valid JSON but lack a key the method requires. The same description goes
    // into the reply as it is and into the log with the method's full name in front.
    BridgeReply reply = bridge.send("core", "notifyContentChanged", R"({"epoch":1})");
    EXPECT_EQ(reply.errorText, std::optional<std::string>("Bridge parameter missing required key: text"));
    EXPECT_TRUE(
        capture.contains(platform::LogLevel::Error,
                         "Method core.notifyContentChanged failed: Bridge parameter missing required key: text"));
}

TEST(EditorMessageHandler, SuccessLogsNothingAboveInfo) {
    BridgeFixture bridge;
    platform::LogCapture capture;
    // A default-constructed BridgeReply is the answer to a call that succeeded and has nothing to
    // return.
    EXPECT_EQ(bridge.send("core", "notifyFocusChanged", R"({"hasFocus":false})"), BridgeReply{});
    EXPECT_TRUE(capture.lines("MessageHandler").empty());
}

TEST(EditorMessageHandler, ForeignSenderTokensAreRefused) {
    struct Case {
        const char* name;
        std::optional<json> token; // absent: no "token" key
        std::string expected;
    };
    // The token must be a string equal to the expected one as a whole. An empty expected token
    // means that no page may speak yet, so it matches nothing, not even an empty token in the
    // message.
    const Case cases[] = {
        {"no token", std::nullopt, kBridgeToken},
        {"wrong token", json("sandbox-frame-guess"), kBridgeToken},
        {"prefix of the token", json(std::string(kBridgeToken).substr(0, 5)), kBridgeToken},
        {"token of another type", json(4711), kBridgeToken},
        {"no token expected yet", json(""), ""},
        {"right token but none expected yet", json(kBridgeToken), ""},
    };
    for (const auto& c : cases) {
        BridgeFixture bridge;
        // Replaces the token the fixture was set up with; for the last two cases this leaves the
        // handler expecting none.
        bridge.handler->setExpectedToken(c.expected);
        json body = bridge.body("core", "notifyFocusChanged", R"({"hasFocus":true})");
        if (c.token) {
            body["token"] = *c.token;
        } else {
            // The body built by the fixture already has a token, so the missing key has to be
            // produced by removing it.
            body.erase("token");
        }
        platform::LogCapture capture;
        BridgeReply reply = bridge.send(body);
        EXPECT_EQ(reply.errorText, std::optional<std::string>("Invalid message format")) << c.name;
        EXPECT_EQ(bridge.takeCalls(), "") << c.name;
        EXPECT_FALSE(capture.lines("MessageHandler").empty()) << c.name;
    }
    // The counterpart to the cases above: the same message with the fixture's own token goes
    // through, so the refusals were due to the token alone.
    BridgeFixture bridge;
    EXPECT_EQ(bridge.send("core", "notifyFocusChanged", R"({"hasFocus":true})"), BridgeReply{});
    EXPECT_EQ(bridge.takeCalls(), "onFocusChanged(true)");
}

TEST(EditorMessageHandler, MessagesOfReplacedPagesAreRefusedQuietlyAsStale) {
    BridgeFixture bridge;
    // Sends one otherwise valid message under the given token, so only the token decides between
    // accepted, stale and foreign.
    auto sendWith = [&](const std::string& token) {
        json body = bridge.body("core", "notifyFocusChanged", R"({"hasFocus":true})");
        body["token"] = token;
        return bridge.send(body);
    };
    // Each reload: the old page stops speaking, then the new page's answer sets its token.
    std::vector<std::string> pages;
    // Makes two pages more than the limit: the current one, as many replaced ones as are
    // remembered, and one too old. With a limit of 4 these would be pages 0 to 5, where 5 is
    // current, 4 down to 1 are remembered and 0 is forgotten. The empty token set in between takes
    // no place among those remembered.
    for (std::size_t i = 0; i <= EditorMessageHandler::retiredTokenLimit + 1; ++i) {
        pages.push_back("page-token-" + std::to_string(i));
        bridge.handler->setExpectedToken("");
        bridge.handler->setExpectedToken(pages.back());
    }
    platform::LogCapture capture;
    EXPECT_EQ(sendWith(pages.back()), BridgeReply{});
    EXPECT_EQ(bridge.takeCalls(), "onFocusChanged(true)");

    // A page replaced lately: refused, with no warning.
    const std::size_t recent = pages.size() - 2;
    // Both ends of the remembered range are tried, the page replaced last and the oldest one still
    // known. To the sender the reply is the same as for a foreign token; only the log differs.
    EXPECT_EQ(sendWith(pages[recent]).errorText, std::optional<std::string>("Invalid message format"));
    EXPECT_EQ(sendWith(pages[pages.size() - 1 - EditorMessageHandler::retiredTokenLimit]).errorText,
              std::optional<std::string>("Invalid message format"));
    EXPECT_EQ(bridge.takeCalls(), "");
    EXPECT_FALSE(capture.contains(platform::LogLevel::Error, "Refused"));
    // This check names no level, so the stale message may be logged at a lower one; the line
    // before has ruled out Error.
    EXPECT_TRUE(capture.contains("Refused a stale message of a replaced page: core.notifyFocusChanged"));

    // Older than the pages remembered, or never served: a foreign sender, with the warning.
    EXPECT_EQ(sendWith(pages.front()).errorText, std::optional<std::string>("Invalid message format"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Refused a message without this page's sender token"));
    // Without clearing, the warning from the forgotten page would already satisfy the next check.
    capture.clear();
    EXPECT_EQ(sendWith("sandbox-frame-guess").errorText, std::optional<std::string>("Invalid message format"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Refused a message without this page's sender token"));
    EXPECT_EQ(bridge.takeCalls(), "");
}

TEST(EditorMessageHandler, TextEntryToleratesLoneSurrogatesAndRejectsNonJson) {
    BridgeFixture bridge;
    BridgeReply reply;
    int replies = 0;
    // Counts the calls as well as keeping the reply, because the callback has to run exactly once
    // for each message, on failure too.
    auto record = [&](const BridgeReply& r) {
        reply = r;
        ++replies;
    };
    // The explicit string_view selects the overload that parses text; the other overload takes a
    // json value, to which a string literal would convert as well.
    bridge.handler->didReceiveMessage(std::string_view("{not json"), record);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(reply.errorText, std::optional<std::string>("Invalid message format"));

    // A body whose own fields hold a lone surrogate (escaped as JSON.stringify does).
    std::string text = std::string(R"({"moduleName":"core","methodName":"notifyContentCopy","token":")") +
                       kBridgeToken + R"(","parameters":"{\"markdown\":\"x\"}","extra":"\ud800"})";
    // The lone surrogate sits in a field the handler does not need. Its presence must not get the
    // whole message refused, so the copy still reaches the listener.
    bridge.handler->didReceiveMessage(std::string_view(text), record);
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(reply, BridgeReply{});
    EXPECT_EQ(bridge.takeCalls(), "onContentCopy(x)");
}

TEST(EditorMessageHandler, LaterModuleWithTheSameNameReplacesTheEarlier) {
    auto first = std::make_shared<EditorModuleSearch>();
    auto second = std::make_shared<EditorModuleSearch>();
    std::string reached;
    auto firstListener = std::make_shared<CallbackListener>();
    auto secondListener = std::make_shared<CallbackListener>();
    firstListener->counterChanged = [&](std::int64_t, std::int64_t) { reached += "first"; };
    secondListener->counterChanged = [&](std::int64_t, std::int64_t) { reached += "second"; };
    auto firstSubscription = first->events.subscribe(firstListener);
    auto secondSubscription = second->events.subscribe(secondListener);
    // Both modules report the name "search", so the registry ends up with a single entry, and the
    // order in this list decides which one it is.
    NativeModuleRegistry registry({first, second});
    EXPECT_EQ(registry.bridges.size(), 1u);
    EditorMessageHandler handler(std::move(registry));
    // A handler without a token refuses messages, so one has to be set before dispatching.
    handler.setExpectedToken("t");
    BridgeReply reply = handler.dispatchMessage({{"moduleName", "search"},
                                                 {"methodName", "notifySearchCounterChanged"},
                                                 {"parameters", R"({"count":1,"index":0})"},
                                                 {"token", "t"}});
    EXPECT_EQ(reply, BridgeReply{});
    // The exact text shows that the second module was called once and the first not at all.
    EXPECT_EQ(reached, "second");
}

TEST(EditorMessageHandler, MessagesReachModulesInArrivalOrder) {
    // Typing: each change set is applied and its callback has run before the next message is taken.
    BridgeFixture bridge;
    bridge.core->beginSyncEpoch(3);
    for (int seq = 0; seq < 50; ++seq) {
        // Each message inserts one character at the end of the text so far. For seq 2 that is an
        // insertion at 2 with a new length of 3, which fits only if the two earlier messages have
        // been applied.
        json parameters = {{"epoch", 3},
                           {"seq", seq},
                           {"newLength", seq + 1},
                           {"changes", json::array({{{"from", seq}, {"to", seq}, {"insert", "x"}}})}};
        EXPECT_EQ(bridge.send("core", "notifyContentChanged", parameters.dump()), BridgeReply{});
    }
    // Fifty characters, an unbroken chain and a last sequence number of 49 together show that no
    // message was lost, repeated or taken out of turn.
    EXPECT_EQ(bridge.core->currentContent().toUtf8(), std::string(50, 'x'));
    EXPECT_TRUE(bridge.core->isChainContinuous());
    EXPECT_EQ(bridge.core->lastAcceptedSeq(), 49);
}

TEST(EditorMessageHandler, CallbackMayReleaseTheWholeBridge) {
    // The editor's holder can drop the editor from inside a callback; the call finishes and replies.
    auto bridge = std::make_unique<BridgeFixture>();
    std::weak_ptr<EditorModuleCore> weakCore = bridge->core;
    // The handler is moved out of the fixture so that the callback can release the two separately,
    // first the handler whose call is still running and then the modules.
    auto handler = std::move(bridge->handler);
    bool reached = false;
    auto listener = std::make_shared<CallbackListener>();
    listener->focusChanged = [&](bool) {
        reached = true;
        handler.reset();
        bridge.reset();
    };
    auto subscription = bridge->core->events.subscribe(listener);
    // The callback empties the owning pointer during the call, so the call is started through a
    // raw one. What the handler needs to finish and reply has to be kept alive by the call itself.
    EditorMessageHandler* raw = handler.get();
    int replies = 0;
    raw->didReceiveMessage(json{{"moduleName", "core"},
                                {"methodName", "notifyFocusChanged"},
                                {"parameters", R"({"hasFocus":true})"},
                                {"token", kBridgeToken}},
                           [&](const BridgeReply& reply) {
                               ++replies;
                               EXPECT_EQ(reply, BridgeReply{});
                           });
    EXPECT_TRUE(reached);
    EXPECT_EQ(replies, 1);
    // Checked after the call has returned: whatever kept the module alive during the call must not
    // hold it any longer.
    EXPECT_TRUE(weakCore.expired());
}

TEST(EditorMessageHandler, HandlerOfAReleasedBridgeSucceedsAndCallsNothing) {
    auto core = std::make_shared<EditorModuleCore>();
    bool reached = false;
    auto listener = std::make_shared<CallbackListener>();
    listener->focusChanged = [&](bool) { reached = true; };
    auto subscription = core->events.subscribe(listener);
    auto bridge = core->nativeBridge();
    // The method is copied out of the table and so outlives the bridge released on the next line.
    // The module and its listener stay alive, so the silence checked below is due to the missing
    // bridge.
    NativeBridgeMethod method = bridge->methods().at("notifyFocusChanged");
    bridge.reset();
    auto outcome = method(R"({"hasFocus":true})");
    // Three layers are checked: there is an outcome, it is a value and not an error, and the value
    // itself is empty.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->hasValue());
    EXPECT_FALSE(outcome->value().has_value());
    EXPECT_FALSE(reached);
}

TEST(EditorMessageHandler, MethodTableIsBuiltOnceAndEachBridgeIsNew) {
    auto core = std::make_shared<EditorModuleCore>();
    auto one = core->nativeBridge();
    auto two = core->nativeBridge();
    EXPECT_NE(one, two);
    // Equal addresses mean that the table is kept in the bridge and not rebuilt on each call.
    EXPECT_EQ(&one->methods(), &one->methods());
    EXPECT_EQ(one->moduleName(), "core");
    // The counts are fixed numbers, so adding a method to a module or removing one means changing
    // the number here.
    EXPECT_EQ(one->methods().size(), 24u);
    EXPECT_EQ(std::make_shared<EditorModuleDiff>()->nativeBridge()->methods().size(), 3u);
    EXPECT_EQ(std::make_shared<EditorModuleSearch>()->nativeBridge()->methods().size(), 1u);
}

TEST(EditorMessageHandler, DeeplyNestedBodiesAreRefusedWithoutCrashing) {
    // Any frame of the page can post any value, also one nested far deeper than the stack allows to
    // walk recursively; it is refused like any other malformed body, and its log line stays short.
    const std::size_t depth = 200000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    // The nesting appears once as the whole body and once in an extra field beside valid names.
    // The second body is an object, but it lacks parameters and a token.
    const std::string bodies[] = {
        nested,
        R"({"moduleName":"core","methodName":"notifyEditorReady","extra":)" + nested + "}",
    };
    for (const auto& text : bodies) {
        BridgeFixture bridge;
        platform::LogCapture capture;
        BridgeReply reply;
        int replies = 0;
        bridge.handler->didReceiveMessage(std::string_view(text), [&](const BridgeReply& r) {
            reply = r;
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        // The body is not added to the failure text here, since dump() recurses once per level and
        // would itself run into the depth being tested.
        EXPECT_EQ(reply.errorText, std::optional<std::string>("Invalid message format"));
        EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Invalid message format: "));
        EXPECT_EQ(bridge.takeCalls(), "");

        // The entry that takes parsed JSON has to refuse the same body by itself, as it cannot
        // rely on a check made while reading the text.
        EXPECT_EQ(bridge.handler->dispatchMessage(json::parse(text)).errorText,
                  std::optional<std::string>("Invalid message format"));
    }
}

} // namespace editorMessageHandlerTests
