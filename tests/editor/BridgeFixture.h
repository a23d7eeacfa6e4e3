#pragma once
// A view's bridge without a view: the three modules, their registry and the message handler, with
// every module callback recording its call as text.

#include "editor/EditorMessageHandler.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorModuleDiff.h"
#include "editor/EditorModuleSearch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace penvarro::editor::test {

inline constexpr const char* kBridgeToken = "bootstrap-nonce-4711";

class BridgeFixture {
public:
    BridgeFixture() {
        // Lets tests read the private arguments of log lines.
        setenv("PENVARRO_LOG_PRIVATE", "1", 1);
        handler = std::make_unique<EditorMessageHandler>(
            NativeModuleRegistry({core, diff, search}));
        handler->setExpectedToken(kBridgeToken);
        record();
    }

    nlohmann::json body(const std::string& module, const std::string& method, const std::string& parameters) const {
        return {{"moduleName", module}, {"methodName", method}, {"parameters", parameters}, {"token", kBridgeToken}};
    }

    // Sends one message and checks that the reply came exactly once, before the call returned.
    BridgeReply send(const nlohmann::json& message) {
        BridgeReply reply;
        int replies = 0;
        handler->didReceiveMessage(message, [&](const BridgeReply& r) {
            reply = r;
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        return reply;
    }
    BridgeReply send(const std::string& module, const std::string& method, const std::string& parameters) {
        return send(body(module, method, parameters));
    }

    std::string takeCalls() {
        std::string joined;
        for (const auto& call : calls) joined += (joined.empty() ? "" : ";") + call;
        calls.clear();
        return joined;
    }

    std::shared_ptr<EditorModuleCore> core = std::make_shared<EditorModuleCore>();
    std::shared_ptr<EditorModuleDiff> diff = std::make_shared<EditorModuleDiff>();
    std::shared_ptr<EditorModuleSearch> search = std::make_shared<EditorModuleSearch>();
    std::unique_ptr<EditorMessageHandler> handler;
    std::vector<std::string> calls;

private:
    template <class... Args>
    void add(const char* name, const Args&... args) {
        std::ostringstream s;
        s << std::boolalpha << name << "(";
        bool first = true;
        ((s << (first ? "" : ",") << args, first = false), ...);
        s << ")";
        calls.push_back(s.str());
    }

    void record() {
        auto& c = *core;
        c.onEditorReady = [this] { add("onEditorReady"); };
        c.onContentChanged = [this](const Utf16Text& t) { add("onContentChanged", t.toUtf8()); };
        c.onFocusChanged = [this](bool v) { add("onFocusChanged", v); };
        c.onEscapeToSidebar = [this] { add("onEscapeToSidebar"); };
        c.onUndoStateChanged = [this](EditorUndoState s) { add("onUndoStateChanged", s.canUndo, s.canRedo); };
        c.onEditorModeChanged = [this](EditorModeState s) { add("onEditorModeChanged", rawValue(s.mode), s.softWrap); };
        c.onFileUndoRequested = [this](EditorUndoDirection d) { add("onFileUndoRequested", rawValue(d)); };
        c.onContentHeightChanged = [this](double v) { add("onContentHeightChanged", v); };
        c.onScrollPositionChanged = [this](double v) { add("onScrollPositionChanged", v); };
        c.onContentScrollRequest = [this](double v) { add("onContentScrollRequest", v); };
        c.onContentRevealRequest = [this](double a, double b) { add("onContentRevealRequest", a, b); };
        c.onLinkTapped = [this](const std::string& u, LinkOpenDisposition d) { add("onLinkTapped", u, rawValue(d)); };
        c.onLinkHover = [this](EditorRect r, const std::string& l) {
            add("onLinkHover", r.x, r.y, r.width, r.height, l);
        };
        c.onLinkUnhover = [this] { add("onLinkUnhover"); };
        c.onDragSelectAutoScroll = [this](bool v) { add("onDragSelectAutoScroll", v); };
        c.onContentCopy = [this](const std::string& m) { add("onContentCopy", m); };
        c.onSelectionChanged = [this](bool v) { add("onSelectionChanged", v); };
        c.onWikilinkTapped = [this](const std::string& t, LinkOpenDisposition d) {
            add("onWikilinkTapped", t, rawValue(d));
        };
        c.onLinkContextMenu = [this](const EditorLinkContextMenuTarget& t) {
            add("onLinkContextMenu", t.kind() == EditorLinkContextMenuTarget::Kind::markdown ? "markdown" : "wikilink",
                t.value());
        };
        c.onImagePaste = [this] { add("onImagePaste"); };
        c.onImageContextMenu = [this](const std::string& p, std::int64_t a, std::int64_t b) {
            add("onImageContextMenu", p, a, b);
        };
        c.onDiffIndicatorData = [this](const DiffIndicatorMarkers& m) {
            add("onDiffIndicatorData", nlohmann::json(m).dump());
        };
        c.onDriftDetected = [this](std::int64_t got, std::int64_t expected) { add("onDriftDetected", got, expected); };
        c.onChainBroken = [this](std::int64_t e, std::int64_t ce, std::int64_t s, std::int64_t es) {
            add("onChainBroken", e, ce, s, es);
        };
        diff->onDiffModeEntered = [this](DiffModeType m) { add("onDiffModeEntered", rawValue(m)); };
        diff->onDiffModeExited = [this] { add("onDiffModeExited"); };
        diff->onCompareSessionChanged = [this](CompareSessionKind k) { add("onCompareSessionChanged", rawValue(k)); };
        search->onCounterChanged = [this](std::int64_t n, std::int64_t i) { add("onCounterChanged", n, i); };
    }
};

}  // namespace penvarro::editor::test
