/*
 * Turns the page's messages for the core module into calls on NativeModuleCore. The method table
 * maps a method name to a handler, which decodes the raw parameter bytes and then goes through
 * reach, where the weak bridge is locked and the operation runs on its module, in most cases
 * emitting an event to the module's listeners. Small builders make handlers for the common shapes:
 * no parameters, one key, several keys. They treat bad input differently: a one-key handler
 * reports success and delivers nothing, while a several-key handler fails the call. Content
 * changes have a decoder of their own, since they come as a change list or as full text.
 */
#include "editor/NativeBridgeCore.h"

#include "editor/BridgeDecode.h"
#include "platform/Log.h"
#include <nlohmann/json.hpp>

namespace penvarro::editor {

namespace {

using WeakBridge = std::weak_ptr<NativeBridgeCore>;
using Outcome = std::optional<NativeBridgeOutcome>;

const platform::Logger& nativeBridgeCoreLog() {
    static const platform::Logger log{"com.penvarro.editor", "ModuleCore"};
    return log;
}

// Calls the module operation when the bridge still exists. The bridge (and with it the module) is
// held until the operation returns, even if a callback releases the editor meanwhile.
template <class Operation>
Outcome reach(const WeakBridge& weak, Operation&& operation) {
    if (auto bridge = weak.lock()) operation(*bridge->module);
    // Also the answer when the bridge is already gone: a late message from the page of a released
    // editor is dropped without an error.
    return bridgeSuccess();
}

// A malformed call of a method that reads several keys: logged (where the method has a line) and
// failed as invalid JSON whatever the defect.
Outcome malformed(std::string_view logLine) {
    if (!logLine.empty()) nativeBridgeCoreLog().fault(logLine);
    return bridgeFailure(BridgeDecodeError::invalidJSON().description());
}

// The disposition rule: "newTab" exactly opens a new tab; anything else, or nothing, the current one.
LinkOpenDisposition disposition(const nlohmann::json& parameters) {
    auto text = bridgeString(parameters, "disposition");
    return text && *text == "newTab" ? LinkOpenDisposition::newTab : LinkOpenDisposition::current;
}

// A method without parameters; any bytes are accepted.
template <class Operation>
NativeBridgeMethod noParameters(WeakBridge weak, Operation operation) {
    return [weak = std::move(weak), operation](std::string_view) { return reach(weak, operation); };
}

// A method of one key read with a single-key reader. A decode failure is logged (when `logLine` is
// not empty) and swallowed: the page's call succeeds and nothing is called.
template <class Reader, class Operation>
NativeBridgeMethod singleKey(WeakBridge weak, std::string key, std::string logLine, Reader reader,
                             Operation operation) {
    // The key and log line are moved into the handler because it stays in the method table long
    // after this call has returned.
    return [weak = std::move(weak), key = std::move(key), logLine = std::move(logLine), reader,
            operation](std::string_view parameters) -> Outcome {
        auto value = reader(parameters, key);
        if (!value) {
            // Here the log line is a format whose {} takes the decode error's description; the
            // lines given to severalKeys and malformed are logged without arguments, so they carry
            // no placeholder.
            if (!logLine.empty()) nativeBridgeCoreLog().fault(logLine, platform::pub(value.error().description()));
            return bridgeSuccess();
        }
        // Capturing by reference works because reach runs the operation before it returns, while
        // `value` still exists.
        return reach(weak, [&](NativeModuleCore& module) { operation(module, *value); });
    };
}

// A method that reads several keys itself: `decode` gives the call to make, or nothing when the
// parameters are malformed.
template <class Decode>
NativeBridgeMethod severalKeys(WeakBridge weak, std::string logLine, Decode decode) {
    return [weak = std::move(weak), logLine = std::move(logLine), decode](std::string_view bytes) -> Outcome {
        auto parameters = parseBridgeParameters(bytes);
        if (!parameters) return malformed(logLine);
        auto call = decode(*parameters);
        if (!call) return malformed(logLine);
        return reach(weak, *call);
    };
}

using Call = std::optional<std::function<void(NativeModuleCore&)>>;
using L = EditorEventListener;

// Delivers a page event with the decoded values to the module's listeners.
template <class... Params>
auto deliver(void (EditorEventListener::*event)(Params...)) {
    // The value pack fits whatever the handler passes on: nothing from noParameters, one decoded
    // value from singleKey. The event's own parameter list must match that count.
    return [event](NativeModuleCore& m, const auto&... values) { m.events.emit(event, values...); };
}

} // namespace

std::optional<model::TextChange> NativeBridgeCore::decodeTextChange(const nlohmann::json& element) {
    auto from = bridgeInteger(element, "from");
    auto to = bridgeInteger(element, "to");
    auto insert = bridgeString(element, "insert");
    // Tests presence, not value: a `from` of 0 or an empty `insert` is accepted. For example from
    // 2, to 5 and insert "" gives TextChange{2, 5, ""}.
    if (!from || !to || !insert) return std::nullopt;
    return model::TextChange{*from, *to, std::move(*insert)};
}

// Tries the change list first and needs `newLength` with it; otherwise it falls back to the full
// text, and fails when neither can be used. `epoch` and `seq` are optional and reach the module as
// they were read, so the module has to cope with their absence.
Outcome NativeBridgeCore::handleNotifyContentChanged(const WeakBridge& weak, std::string_view bytes) {
    auto parsed = parseBridgeParameters(bytes);
    // Unlike the severalKeys handlers, this returns the parser's own error description and logs
    // nothing.
    if (!parsed) return bridgeFailure(parsed.error().description());
    const nlohmann::json& parameters = *parsed;
    auto epoch = bridgeInteger(parameters, "epoch");
    auto seq = bridgeInteger(parameters, "seq");
    auto newLength = bridgeInteger(parameters, "newLength");
    // Noted before the content is looked at, so the count reaches the module even when the change
    // set is refused further down. Without the key the module is not told anything.
    if (auto keys = bridgeInteger(parameters, "keys"))
        reach(weak, [&](NativeModuleCore& module) { module.noteKeysTaken(*keys); });
    auto changesIt = parameters.find("changes");
    // Only the shape is checked here: an array holding nothing but objects. An element that is not
    // an object sends the call to the full text fallback, whereas an object with bad fields fails
    // the whole call below. An empty array counts as usable.
    bool changesUsable = changesIt != parameters.end() && changesIt->is_array();
    if (changesUsable) {
        for (const auto& element : *changesIt) {
            if (!element.is_object()) {
                changesUsable = false;
                break;
            }
        }
    }
    // A good change list without `newLength` is not applied; the message then depends on its
    // `text`.
    if (changesUsable && newLength) {
        std::vector<model::TextChange> changes;
        changes.reserve(changesIt->size());
        for (const auto& element : *changesIt) {
            if (auto change = decodeTextChange(element)) changes.push_back(std::move(*change));
        }
        // All or nothing: with three elements of which one lacks "to", two are decoded, 2 < 3, and
        // the call fails before the module sees any of them. Applying the two alone would leave
        // the module's text different from the page's.
        if (changes.size() < changesIt->size()) {
            nativeBridgeCoreLog().fault("notifyContentChanged: partial change decode failure");
            return bridgeFailure(BridgeDecodeError::invalidJSON().description());
        }
        return reach(
            weak, [&](NativeModuleCore& module) { module.applyIncrementalChanges(changes, *newLength, epoch, seq); });
    }
    auto textIt = parameters.find("text");
    if (textIt != parameters.end() && textIt->is_string()) {
        // A reference into `parsed`, which outlives the reach call, so a long document is not
        // copied here.
        const auto& text = textIt->get_ref<const std::string&>();
        return reach(weak, [&](NativeModuleCore& module) { module.applyFullText(text, epoch, seq); });
    }
    // Also reached when "changes" is there but cannot be used, for instance because `newLength` is
    // missing, and no "text" string came with it.
    nativeBridgeCoreLog().fault("notifyContentChanged: missing both 'changes' and 'text'");
    return bridgeFailure(BridgeDecodeError::missingKey("text").description());
}

const NativeBridgeMethodTable& NativeBridgeCore::methods() {
    // Built on the first call and kept, so later calls return a reference to the same table, which
    // lives as long as the bridge.
    if (methods_) return *methods_;
    // The handlers hold the bridge weakly because the bridge owns the table they sit in; a strong
    // pointer would form a cycle and keep both alive for good. weak_from_this gives an empty
    // pointer until a shared_ptr owns the bridge, so the first call must come after that, or the
    // cached handlers would never reach the module.
    WeakBridge weak = weak_from_this();
    NativeBridgeMethodTable table;

    table["notifyEditorReady"] = noParameters(weak, [](NativeModuleCore& m) { m.handleEditorReady(); });
    table["notifyImagePaste"] = noParameters(weak, deliver(&L::onImagePaste));
    table["notifyEscapeToSidebar"] = noParameters(weak, deliver(&L::onEscapeToSidebar));
    table["notifyImageContextMenu"] = severalKeys(
        weak, "notifyImageContextMenu: malformed parameters", [](const nlohmann::json& p) -> Call {
            auto imagePath = bridgeString(p, "imagePath");
            if (!imagePath) return std::nullopt;
            auto sourceFrom = bridgeInteger(p, "sourceFrom");
            if (!sourceFrom) return std::nullopt;
            auto sourceTo = bridgeInteger(p, "sourceTo");
            if (!sourceTo) return std::nullopt;
            // The optionals themselves are copied into the call; each was checked above, which is
            // what allows the dereferences when it runs.
            return
                [=](NativeModuleCore& m) { m.events.emit(&L::onImageContextMenu, *imagePath, *sourceFrom, *sourceTo); };
        });
    // Bypasses severalKeys because this handler has two accepted forms and picks its error and log
    // line by the defect.
    table["notifyContentChanged"] = [weak](std::string_view parameters) {
        return handleNotifyContentChanged(weak, parameters);
    };
    table["notifyFocusChanged"] = singleKey(weak, "hasFocus", "notifyFocusChanged decode failed: {}",
                                            bridgeParameterBool, deliver(&L::onFocusChanged));
    table["notifyUndoStateChanged"] = severalKeys(
        weak, "notifyUndoStateChanged decode failed", [](const nlohmann::json& p) -> Call {
            // Only the two flags are required; a message without times or kinds is still
            // delivered.
            auto canUndo = bridgeBool(p, "canUndo");
            if (!canUndo) return std::nullopt;
            auto canRedo = bridgeBool(p, "canRedo");
            if (!canRedo) return std::nullopt;
            EditorUndoState state{*canUndo, *canRedo};
            // When and what the steps were: absent or unknown, a step of typing of no known time.
            state.undoTime = bridgeInteger(p, "undoTime").value_or(0);
            state.redoTime = bridgeInteger(p, "redoTime").value_or(0);
            const auto kind = [&](std::string_view key) {
                auto text = bridgeString(p, key);
                return text ? fromRawValue<EditorEditKind>(*text).value_or(EditorEditKind::typing)
                            : EditorEditKind::typing;
            };
            state.undoKind = kind("undoKind");
            state.redoKind = kind("redoKind");
            return [=](NativeModuleCore& m) { m.events.emit(&L::onUndoStateChanged, state); };
        });
    table["notifyEditorModeChanged"] = severalKeys(
        weak, "notifyEditorModeChanged decode failed", [](const nlohmann::json& p) -> Call {
            auto modeText = bridgeString(p, "mode");
            if (!modeText) return std::nullopt;
            // An unknown word refuses the call here, unlike the undo kinds above, which fall back
            // to typing: no mode is assumed in its place.
            auto mode = fromRawValue<EditorRenderMode>(*modeText);
            if (!mode) return std::nullopt;
            auto softWrap = bridgeBool(p, "softWrap");
            if (!softWrap) return std::nullopt;
            return [=](NativeModuleCore& m) {
                m.events.emit(&L::onEditorModeChanged, EditorModeState{*mode, *softWrap});
            };
        });
    table["requestFileUndo"] = severalKeys(weak, "requestFileUndo decode failed", [](const nlohmann::json& p) -> Call {
        auto directionText = bridgeString(p, "direction");
        if (!directionText) return std::nullopt;
        auto direction = fromRawValue<EditorUndoDirection>(*directionText);
        if (!direction) return std::nullopt;
        return [=](NativeModuleCore& m) { m.events.emit(&L::onFileUndoRequested, *direction); };
    });
    table["notifyContentHeightChanged"] = singleKey(weak, "height", "notifyContentHeightChanged decode failed: {}",
                                                    bridgeParameterDouble, deliver(&L::onContentHeightChanged));
    table["notifyScrollPositionChanged"] = singleKey(weak, "scrollTop", "notifyScrollPositionChanged decode failed: {}",
                                                     bridgeParameterDouble, deliver(&L::onScrollPositionChanged));
    table["requestContentScroll"] = singleKey(weak, "scrollTop", "requestContentScroll decode failed: {}",
                                              bridgeParameterDouble, deliver(&L::onContentScrollRequest));
    table["requestContentReveal"] = severalKeys(
        weak, "requestContentReveal decode failed", [](const nlohmann::json& p) -> Call {
            auto top = bridgeDouble(p, "top");
            if (!top) return std::nullopt;
            auto bottom = bridgeDouble(p, "bottom");
            if (!bottom) return std::nullopt;
            return [=](NativeModuleCore& m) { m.events.emit(&L::onContentRevealRequest, *top, *bottom); };
        });
    table["notifyLinkTapped"] = severalKeys(
        weak, "notifyLinkTapped decode failed", [](const nlohmann::json& p) -> Call {
            auto url = bridgeString(p, "url");
            if (!url) return std::nullopt;
            // Cannot fail, so "url" is the only required key: {"url": "a.md"} is delivered with
            // the current disposition, and so is one whose disposition word is unknown.
            auto how = disposition(p);
            return [=](NativeModuleCore& m) { m.events.emit(&L::onLinkTapped, *url, how); };
        });
    // With an empty log line a malformed hover still fails the call, but leaves nothing in the
    // log.
    table["notifyLinkHover"] = severalKeys(weak, "", [](const nlohmann::json& p) -> Call {
        auto label = bridgeString(p, "label");
        if (!label) return std::nullopt;
        const nlohmann::json* rect = bridgeObject(p, "rect");
        if (!rect) return std::nullopt;
        auto x = bridgeDouble(*rect, "x");
        auto y = bridgeDouble(*rect, "y");
        auto width = bridgeDouble(*rect, "width");
        auto height = bridgeDouble(*rect, "height");
        // Checks that all four numbers were read, not their values, so a box at x 0 and y 0
        // passes. They are copied into `box`, since `rect` points into the parsed parameters,
        // which do not outlive the handler.
        if (!x || !y || !width || !height) return std::nullopt;
        EditorRect box{*x, *y, *width, *height};
        return [=](NativeModuleCore& m) { m.events.emit(&L::onLinkHover, box, *label); };
    });
    table["notifyLinkUnhover"] = noParameters(weak, deliver(&L::onLinkUnhover));
    table["notifyPointerReleased"] = noParameters(weak, deliver(&L::onPointerReleased));
    table["setDragSelectAutoScroll"] = singleKey(weak, "active", "setDragSelectAutoScroll decode failed: {}",
                                                 bridgeParameterBool, deliver(&L::onDragSelectAutoScroll));
    table["notifyContentCopy"] = singleKey(weak, "markdown", "notifyContentCopy decode failed: {}",
                                           bridgeParameterString, deliver(&L::onContentCopy));
    table["notifySelectionChanged"] = singleKey(weak, "hasSelection", "notifySelectionChanged decode failed: {}",
                                                bridgeParameterBool, deliver(&L::onSelectionChanged));
    table["notifyWikilinkTapped"] = severalKeys(
        weak, "notifyWikilinkTapped decode failed", [](const nlohmann::json& p) -> Call {
            auto target = bridgeString(p, "target");
            if (!target) return std::nullopt;
            auto how = disposition(p);
            return [=](NativeModuleCore& m) { m.events.emit(&L::onWikilinkTapped, *target, how); };
        });
    // Written out rather than built with severalKeys so that an unknown kind gets its own log line
    // naming the word. The page receives the same invalid JSON failure in either case.
    table["notifyLinkContextMenu"] = [weak](std::string_view bytes) -> Outcome {
        auto parameters = parseBridgeParameters(bytes);
        if (!parameters) return malformed("notifyLinkContextMenu decode failed");
        auto kind = bridgeString(*parameters, "kind");
        if (!kind) return malformed("notifyLinkContextMenu decode failed");
        auto value = bridgeString(*parameters, "value");
        if (!value) return malformed("notifyLinkContextMenu decode failed");
        // Stays empty until the kind picks a factory; the unknown kind returns early, so it holds
        // a value by the time it is emitted.
        std::optional<EditorLinkContextMenuTarget> target;
        if (*kind == "markdown") {
            target = EditorLinkContextMenuTarget::markdown(std::move(*value));
        } else if (*kind == "wikilink") {
            target = EditorLinkContextMenuTarget::wikilink(std::move(*value));
        } else {
            nativeBridgeCoreLog().fault("notifyLinkContextMenu unknown kind: {}", platform::pub(*kind));
            return bridgeFailure(BridgeDecodeError::invalidJSON().description());
        }
        return reach(weak, [&](NativeModuleCore& m) { m.events.emit(&L::onLinkContextMenu, *target); });
    };
    table["notifyDiffIndicatorData"] = severalKeys(weak, "", [](const nlohmann::json& p) -> Call {
        auto markers = bridgeObjectList(p, "markers");
        if (!markers) return std::nullopt;
        // The list is moved into the call, so the call owns the markers and listeners see them by
        // reference from there.
        return
            [markers = std::move(*markers)](NativeModuleCore& m) { m.events.emit(&L::onDiffIndicatorData, markers); };
    });
    // With no log line, a message lacking a string under "d" vanishes silently and the page is
    // still told the call succeeded.
    table["diagLog"] = singleKey(weak, "d", "", bridgeParameterString,
                                 [](NativeModuleCore& m, const std::string& value) { m.handleDiagLog(value); });

    // Stored only once complete: if building the table throws, `methods_` stays empty and the next
    // call starts afresh.
    methods_ = std::move(table);
    return *methods_;
}

} // namespace penvarro::editor
