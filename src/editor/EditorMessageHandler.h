#pragma once
// Page-to-program dispatch of the editor bridge.
//
// The page posts {"moduleName", "methodName", "parameters", "token"} to the script message handler
// "bridge" (its JSON text reaches the program). The WebKit glue of the editor web view hands the message body to this class, either as
// the body's JSON text or already decoded, together with a reply callback, and nothing else:
//
//     handler.didReceiveMessage(bodyJsonText, [task](const BridgeReply& reply) {
//         // reply.errorText set: reject the page's promise with it; otherwise resolve it
//         // with reply.value (absent for every method of this program).
//     });
//
// Every call runs on the main thread and is handled completely before it returns: the module
// operation and the callbacks it reaches have run, and `reply` has been called exactly once. So a
// view's messages reach their modules in the order they arrived.
//
// Sender check: only the page's top frame reaches "bridge" (through its relay,
// EditorBridgeScripts.h; the sandboxed frames that show document HTML and CDN scripts have no
// handler to post to), but the signal carries no frame or origin, and a page this view has
// replaced may still have messages on their way. A message is therefore taken only when its
// "token" is the nonce of the page's own bootstrap script that the program served to this view;
// the owner sets it with setExpectedToken() whenever it serves the page. Until a token is set,
// every message is refused. A refused message gets "Invalid message format".

#include "editor/BridgeMessage.h"
#include "editor/NativeModuleRegistry.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::editor {

// The answer to one page message: on success an optional value and no error text; on failure no
// value and the error text.
struct BridgeReply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> errorText;
    friend bool operator==(const BridgeReply&, const BridgeReply&) = default;
};

using BridgeReplyHandler = std::function<void(const BridgeReply&)>;

class EditorMessageHandler {
public:
    explicit EditorMessageHandler(NativeModuleRegistry modules);

    const NativeModuleRegistry& modules() const { return modules_; }

    // The sender token the page must send under "token"; the nonce of the page answer served to this
    // view. An empty token refuses every message. The token replaced is remembered as retired
    // (the last `retiredTokenLimit` of them): a page reloaded or replaced may still have messages
    // on their way, which are refused as stale without a warning.
    void setExpectedToken(std::string token);
    static constexpr std::size_t retiredTokenLimit = 8;
    const std::string& expectedToken() const { return expectedToken_; }

    // The entry point: dispatches one message body and calls `reply` exactly once. Text that is not
    // JSON is an invalid message. Main thread only. The handler may be destroyed by a callback that
    // the message reaches; it touches none of its members after the module has been called.
    void didReceiveMessage(std::string_view bodyJson, const BridgeReplyHandler& reply);
    void didReceiveMessage(const nlohmann::json& body, const BridgeReplyHandler& reply);

    // Dispatches one message body and gives the reply.
    BridgeReply dispatchMessage(const nlohmann::json& body);

private:
    NativeModuleRegistry modules_;
    std::string expectedToken_;
    std::deque<std::string> retiredTokens_;
};

} // namespace penvarro::editor
