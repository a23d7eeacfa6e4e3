/*
 * Sends messages through a real EditorMessageHandler and lets a test compare the events they cause
 * as one string. The constructor registers the three modules, sets the expected token and
 * subscribes a Recorder to the event source the modules share. send() delivers a message and hands
 * back its reply; each recorded event passes through add() into calls, and takeCalls() joins and
 * empties that list. Events pile up until takeCalls() runs, so a test calls it between steps it
 * wants to check apart.
 */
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
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace penvarro::editor::test {

// Used both as the handler's expected token and by body(), so the two agree; a test of a wrong
// token has to change the message it gets from body().
inline constexpr const char* kBridgeToken = "bootstrap-nonce-4711";

// A listener for a test's own reactions to a few events (each optional).
struct CallbackListener : EditorEventListener {
    std::function<void(bool)> focusChanged;
    std::function<void(std::int64_t, std::int64_t)> counterChanged;
    std::function<void()> chainBroken;
    void onFocusChanged(bool v) override {
        if (focusChanged) focusChanged(v);
    }
    void onSearchCounterChanged(std::int64_t n, std::int64_t i, std::int64_t) override {
        if (counterChanged) counterChanged(n, i);
    }
    void onChainBroken() override {
        if (chainBroken) chainBroken();
    }
};

class BridgeFixture {
public:
    BridgeFixture() {
        // Lets tests read the private arguments of log lines.
        setenv("PENVARRO_LOG_PRIVATE", "1", 1);
        // The registry gets the same shared modules that the fixture exposes, so a test can look
        // into a module after a message has gone through it.
        handler = std::make_unique<EditorMessageHandler>(NativeModuleRegistry({core, diff, search}));
        handler->setExpectedToken(kBridgeToken);
        record();
    }

    // parameters is text that itself holds JSON, not a nested object, so it reaches the message as
    // a JSON string.
    nlohmann::json body(const std::string& module, const std::string& method, const std::string& parameters) const {
        return {{"moduleName", module}, {"methodName", method}, {"parameters", parameters}, {"token", kBridgeToken}};
    }

    // Sends one message and checks that the reply came exactly once, before the call returned.
    BridgeReply send(const nlohmann::json& message) {
        // The callback writes to these locals by reference, so it has to run before
        // didReceiveMessage returns.
        BridgeReply reply;
        int replies = 0;
        handler->didReceiveMessage(message, [&](const BridgeReply& r) {
            reply = r;
            ++replies;
        });
        // ASSERT_EQ would not compile here, because it returns without a value. With no reply the
        // test is marked failed and a default BridgeReply comes back.
        EXPECT_EQ(replies, 1);
        return reply;
    }
    BridgeReply send(const std::string& module, const std::string& method, const std::string& parameters) {
        return send(body(module, method, parameters));
    }

    // Two recorded events give, for example, "onEditorReady();onFocusChanged(true)", and a second
    // call right after gives an empty string.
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
    // Builds the text name(a,b) from streamable arguments. boolalpha writes bools as words, so
    // ("onUndoStateChanged", true, false) becomes onUndoStateChanged(true,false); a double of 12.0
    // prints as 12.
    template <class... Args>
    void add(const char* name, const Args&... args) {
        std::ostringstream s;
        s << std::boolalpha << name << "(";
        // Turns false after the first argument, which puts commas only between arguments; with
        // none the fold does nothing and the text ends in ().
        bool first = true;
        ((s << (first ? "" : ",") << args, first = false), ...);
        s << ")";
        calls.push_back(s.str());
    }

    // Records every event the modules deliver, with the numbers the core module keeps for its
    // sync faults and the diff layout the diff module keeps.
    class Recorder final : public EditorEventListener {
    public:
        explicit Recorder(BridgeFixture& f) : f_(f) {}
        void onEditorReady() override { f_.add("onEditorReady"); }
        void onContentChanged(const model::EditorContentChange& c) override {
            f_.add("onContentChanged", c.text.toUtf8());
        }
        void onFocusChanged(bool v) override { f_.add("onFocusChanged", v); }
        void onEscapeToSidebar() override { f_.add("onEscapeToSidebar"); }
        // A non-zero time or a kind other than typing selects the long form with six values;
        // otherwise only the two flags are written, so expected texts differ in length.
        void onUndoStateChanged(EditorUndoState s) override {
            // When and what the steps were, where the page said.
            if (s.undoTime || s.redoTime || s.undoKind != EditorEditKind::typing ||
                s.redoKind != EditorEditKind::typing)
                f_.add("onUndoStateChanged", s.canUndo, s.canRedo, s.undoTime, s.redoTime, rawValue(s.undoKind),
                       rawValue(s.redoKind));
            else
                f_.add("onUndoStateChanged", s.canUndo, s.canRedo);
        }
        void onEditorModeChanged(EditorModeState s) override {
            f_.add("onEditorModeChanged", rawValue(s.mode), s.softWrap);
        }
        void onFileUndoRequested(EditorUndoDirection d) override { f_.add("onFileUndoRequested", rawValue(d)); }
        void onContentHeightChanged(double v) override { f_.add("onContentHeightChanged", v); }
        void onScrollPositionChanged(double v) override { f_.add("onScrollPositionChanged", v); }
        void onContentScrollRequest(double v) override { f_.add("onContentScrollRequest", v); }
        void onContentRevealRequest(double a, double b) override { f_.add("onContentRevealRequest", a, b); }
        void onLinkTapped(const std::string& u, LinkOpenDisposition d) override {
            f_.add("onLinkTapped", u, rawValue(d));
        }
        void onLinkHover(EditorRect r, const std::string& l) override {
            f_.add("onLinkHover", r.x, r.y, r.width, r.height, l);
        }
        void onLinkUnhover() override { f_.add("onLinkUnhover"); }
        void onPointerReleased() override { f_.add("onPointerReleased"); }
        void onDragSelectAutoScroll(bool v) override { f_.add("onDragSelectAutoScroll", v); }
        void onContentCopy(const std::string& m) override { f_.add("onContentCopy", m); }
        void onSelectionChanged(bool v) override { f_.add("onSelectionChanged", v); }
        void onWikilinkTapped(const std::string& t, LinkOpenDisposition d) override {
            f_.add("onWikilinkTapped", t, rawValue(d));
        }
        void onLinkContextMenu(const EditorLinkContextMenuTarget& t) override {
            f_.add("onLinkContextMenu",
                   t.kind() == EditorLinkContextMenuTarget::Kind::markdown ? "markdown" : "wikilink", t.value());
        }
        void onImagePaste() override { f_.add("onImagePaste"); }
        void onImageContextMenu(const std::string& p, std::int64_t a, std::int64_t b) override {
            f_.add("onImageContextMenu", p, a, b);
        }
        void onDiffIndicatorData(const DiffIndicatorMarkers& m) override {
            f_.add("onDiffIndicatorData", nlohmann::json(m).dump());
        }
        // Recorded as onDriftDetected, not under the method's own name, and onSearchCounterChanged
        // likewise as onCounterChanged; expected texts must use the recorded names.
        void onContentDrift() override { f_.add("onDriftDetected"); }
        void onChainBroken() override { f_.add("onChainBroken"); }
        // The event has no arguments, so the mode is read from the diff module as it stands during
        // the call; an empty mode is written as none.
        void onDiffModeEntered() override {
            const auto mode = f_.diff->mode.peek();
            f_.add("onDiffModeEntered", mode ? rawValue(*mode) : std::string_view("none"));
        }
        void onDiffModeExited() override { f_.add("onDiffModeExited"); }
        void onCompareSessionChanged(CompareSessionKind k) override { f_.add("onCompareSessionChanged", rawValue(k)); }
        void onSearchCounterChanged(std::int64_t n, std::int64_t i, std::int64_t g) override {
            f_.add("onCounterChanged", n, i, g);
        }

    private:
        // Refers back to the fixture, which must therefore stay at its address while subscribed.
        BridgeFixture& f_;
    };

    void record() {
        // The three modules share their listeners, as a view's do.
        diff->events = core->events;
        search->events = core->events;
        recorder_ = std::make_shared<Recorder>(*this);
        subscription_ = core->events.subscribe(recorder_);
    }

    // Being declared last, the subscription and then the recorder are destroyed first, while calls
    // and the modules still exist.
    std::shared_ptr<Recorder> recorder_;
    EditorEventSubscription subscription_;
};

} // namespace penvarro::editor::test
