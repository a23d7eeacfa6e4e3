#include "editor/EditorBridgeScripts.h"

#include "editor/ScriptWorldRelay.h"

namespace penvarro::editor {

namespace {

using Relay = ScriptWorldRelay;

// `make`'s script of `body` after the names both sides of the events share.
std::string bridgeScript(std::string (*make)(Relay::Constants, std::string_view), std::string_view body) {
    return make({{"HANDLER", Relay::quoted(EditorBridgeScripts::handlerName)},
                 {"REQUEST", Relay::quoted(EditorBridgeScripts::requestEventName)},
                 {"REPLY", Relay::quoted(EditorBridgeScripts::replyEventName)},
                 {"UNAVAILABLE", Relay::quoted(EditorBridgeScripts::unavailableMessage)}},
                body);
}

} // namespace

// An undefined body is sent as null, because JSON.stringify would give no text for it. A reply
// whose id matches no waiting post is left for other listeners.
const std::string& EditorBridgeScripts::standIn() {
    static const std::string script = bridgeScript(&Relay::standIn, R"JS(
  window.addEventListener(REPLY, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let reply;
    try { reply = JSON.parse(text); } catch (e) { return; }
    const waiting = reply && takeWaiting(reply.id);
    if (!waiting) return;
    event.stopImmediatePropagation();
    if (typeof reply.error === 'string') waiting.reject(new Error(reply.error));
    else waiting.resolve(reply.value);
  }, true);

  function postMessage(body) {
    const text = JSON.stringify(body === undefined ? null : body);
    return new Promise((resolve, reject) => {
      dispatchPost(resolve, reject, (id) => id + '\n' + text, () => new Error(UNAVAILABLE));
    });
  }
)JS");
    return script;
}

// For "7\n{}" the cut is at 1, giving id 7 and text "{}". Text without a leading integer id is
// ignored before the event is claimed.
const std::string& EditorBridgeScripts::relay() {
    static const std::string script = bridgeScript(&Relay::script, R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[HANDLER];
  if (!handler) return;

  function answer(id, reply) {
    reply.id = id;
    window.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(reply) }));
  }

  window.addEventListener(REQUEST, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const cut = text.indexOf('\n');
    const id = cut > 0 ? Number(text.slice(0, cut)) : NaN;
    if (!Number.isSafeInteger(id)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    handler.postMessage(text.slice(cut + 1)).then((value) => answer(id, { value }), (error) => {
      answer(id, { error: String(error && error.message !== undefined ? error.message : error) });
    });
  }, true);
)JS");
    return script;
}

} // namespace penvarro::editor
