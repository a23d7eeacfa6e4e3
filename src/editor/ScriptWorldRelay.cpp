/*
 * Builds JavaScript source by joining text; nothing is run or checked here. standIn puts the
 * shared opening and closing around the caller's body and passes the whole to script, which wraps
 * it in one function. All parts therefore share one scope: the opening reads the constants, and
 * the closing reads `existing` from the opening and postMessage from the body.
 */
#include "editor/ScriptWorldRelay.h"

namespace penvarro::editor {

std::string ScriptWorldRelay::quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

namespace {

// The early return works because script() wraps this text in a function. A post is entered in
// `pending` before its event is dispatched, so a reply that comes during dispatchEvent already
// finds it.
constexpr std::string_view kStandInOpening = R"JS(
  const existing = window.webkit && window.webkit.messageHandlers;
  if (existing && existing[HANDLER]) return;
  const pending = new Map();
  let lastID = 0;

  // A relay takes a post by cancelling its event, before dispatchEvent returns.
  function dispatchPost(resolve, reject, detailOf, unavailable) {
    const id = ++lastID;
    pending.set(id, { resolve, reject });
    const request = new CustomEvent(REQUEST, { detail: detailOf(id), cancelable: true });
    if (window.dispatchEvent(request)) {
      pending.delete(id);
      reject(unavailable());
    }
  }

  function takeWaiting(id) {
    const waiting = pending.get(id);
    if (waiting) pending.delete(id);
    return waiting;
  }
)JS";

// defineProperty without further flags makes the property read-only and not configurable, so a
// later assignment cannot replace the handler.
constexpr std::string_view kStandInClose = R"JS(
  const handler = Object.freeze({ postMessage });
  if (existing) {
    Object.defineProperty(existing, HANDLER, { value: handler });
  } else {
    const namespace = Object.freeze({ messageHandlers: Object.freeze({ [HANDLER]: handler }) });
    Object.defineProperty(window, 'webkit', { value: namespace });
  }
)JS";

} // namespace

std::string ScriptWorldRelay::standIn(Constants constants, std::string_view body) {
    std::string whole(kStandInOpening);
    whole += body;
    whole += kStandInClose;
    return script(constants, whole);
}

std::string ScriptWorldRelay::script(Constants constants, std::string_view body) {
    std::string out = "(() => {\n";
    // Values go in as they are, so a string value must already be a literal, as quoted() makes it.
    for (const auto& [name, value] : constants) out += "  const " + std::string(name) + " = " + value + ";\n";
    out += body;
    out += "})();";
    return out;
}

} // namespace penvarro::editor
