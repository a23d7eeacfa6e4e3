#include "editor/EditorMessageHandler.h"

#include "editor/BridgeDecode.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/StallWatchdog.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorMessageHandlerLog() {
    static const platform::Logger log{"com.penvarro.editor", "MessageHandler"};
    return log;
}

constexpr std::string_view kInvalidFormat = "Invalid message format";

const std::string* stringMember(const nlohmann::json& body, std::string_view key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// Compares without an early exit, so the time taken says nothing about how much of the token matched.
bool tokensMatch(std::string_view expected, std::string_view given) {
    if (expected.empty() || expected.size() != given.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

BridgeReply errorReply(std::string text) {
    return BridgeReply{std::nullopt, std::move(text)};
}

// The body as text for the log line of a malformed message. A message may hold a value nested
// arbitrarily deep, and dumping recurses once per level, so a body deeper than this is described
// instead of dumped (measured without recursion).
constexpr std::size_t kMaxLoggedDepth = 256;

std::string describeBody(const nlohmann::json& body) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
    if (body.is_structured()) pending.emplace_back(&body, 1);
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxLoggedDepth) return "(a value nested deeper than 256 levels)";
        for (const auto& child : *value) {
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
        }
    }
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

EditorMessageHandler::EditorMessageHandler(NativeModuleRegistry modules) : modules_(std::move(modules)) {}

void EditorMessageHandler::setExpectedToken(std::string token) {
    if (token == expectedToken_) return;
    if (!expectedToken_.empty()) {
        retiredTokens_.push_back(std::move(expectedToken_));
        if (retiredTokens_.size() > retiredTokenLimit) retiredTokens_.pop_front();
    }
    expectedToken_ = std::move(token);
}

void EditorMessageHandler::didReceiveMessage(std::string_view bodyJson, const BridgeReplyHandler& reply) {
    nlohmann::json body = parseBridgeJson(bodyJson);
    if (body.is_discarded()) {
        editorMessageHandlerLog().error("Invalid message format: {}", platform::priv(bodyJson));
        if (reply) reply(errorReply(std::string(kInvalidFormat)));
        return;
    }
    didReceiveMessage(body, reply);
}

void EditorMessageHandler::didReceiveMessage(const nlohmann::json& body, const BridgeReplyHandler& reply) {
    BridgeReply answer = dispatchMessage(body);
    if (reply) reply(answer);
}

BridgeReply EditorMessageHandler::dispatchMessage(const nlohmann::json& body) {
    platform::assertMainThread("EditorMessageHandler::dispatchMessage");
    const std::string* moduleName = nullptr;
    const std::string* methodName = nullptr;
    const std::string* parameters = nullptr;
    if (body.is_object()) {
        moduleName = stringMember(body, "moduleName");
        methodName = stringMember(body, "methodName");
        parameters = stringMember(body, "parameters");
    }
    if (!moduleName || !methodName || !parameters) {
        editorMessageHandlerLog().error("Invalid message format: {}", platform::priv(describeBody(body)));
        return errorReply(std::string(kInvalidFormat));
    }
    const std::string* token = stringMember(body, "token");
    if (!token || !tokensMatch(expectedToken_, *token)) {
        const bool stale = token && std::any_of(retiredTokens_.begin(), retiredTokens_.end(),
                                                [&](const auto& old) { return tokensMatch(old, *token); });
        if (stale) {
            // A page this view has replaced: what it still says is meant for nobody now.
            editorMessageHandlerLog().debug("Refused a stale message of a replaced page: {}.{}",
                                            platform::priv(*moduleName), platform::priv(*methodName));
            return errorReply(std::string(kInvalidFormat));
        }
        editorMessageHandlerLog().error("Refused a message without this page's sender token: {}.{}",
                                        platform::priv(*moduleName), platform::priv(*methodName));
        return errorReply(std::string(kInvalidFormat));
    }

    // Held for the whole call: a callback reached below may release this handler and its registry.
    std::shared_ptr<NativeBridge> bridge = modules_.bridge(*moduleName);
    if (!bridge) {
        editorMessageHandlerLog().error("Unknown module: {}", platform::priv(*moduleName));
        return errorReply("Unknown module: " + *moduleName);
    }
    const auto& methods = bridge->methods();
    auto method = methods.find(std::string_view(*methodName));
    if (method == methods.end()) {
        editorMessageHandlerLog().error("Unknown method: {}.{}", platform::priv(*moduleName),
                                        platform::priv(*methodName));
        return errorReply("Unknown method: " + *moduleName + "." + *methodName);
    }

    // A page's message runs inside WebKit's own channel source: it names itself for the stall watchdog.
    const std::string work = platform::StallWatchdog::activeOnThisThread() ? "bridge " + *moduleName + "." + *methodName
                                                                           : std::string();
    platform::StallScope stallScope(work.c_str());
    std::optional<NativeBridgeOutcome> outcome;
    try {
        outcome = method->second(*parameters);
    } catch (const std::exception& error) {
        // Handlers do not throw on page input; this keeps a defect from escaping into the toolkit.
        outcome = bridgeFailure(error.what());
    }
    if (!outcome) return BridgeReply{};
    if (outcome->hasValue()) return BridgeReply{outcome->value(), std::nullopt};
    editorMessageHandlerLog().error("Method {}.{} failed: {}", platform::priv(*moduleName), platform::priv(*methodName),
                                    platform::priv(outcome->error()));
    return errorReply(outcome->error());
}

} // namespace penvarro::editor
