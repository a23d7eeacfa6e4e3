#include "preview/StaticHTMLPreviewScripts.h"

#include "editor/ScriptWorldRelay.h"
#include "preview/StaticHTMLResourceMessageHandler.h"

#include <string>

namespace penvarro::preview {

namespace {

using Relay = editor::ScriptWorldRelay;

// `make`'s script of `body` after the names and bounds both sides of the request events share.
std::string resourceScript(std::string (*make)(Relay::Constants, std::string_view), std::string_view body) {
    using Handler = StaticHTMLResourceMessageHandler;
    // Both scripts take their names, refusal text and limit from this one table, so the two sides
    // cannot drift apart. LIMIT goes in as a bare number because the scripts calculate with it.
    return make({{"HANDLER", Relay::quoted(Handler::handlerName)},
                 {"REQUEST", Relay::quoted(StaticHTMLPreviewScripts::requestEventName)},
                 {"REPLY", Relay::quoted(StaticHTMLPreviewScripts::replyEventName)},
                 {"INVALID", Relay::quoted(Handler::invalidRequestMessage)},
                 {"LIMIT", std::to_string(Handler::maximumBodyBytes)}},
                body);
}

} // namespace

// Only GET and HEAD requests that resolve to the local scheme and host are answered here; the rest
// go to the page's original fetch. When the URL constructor fails on a relative address, resolve()
// builds the path by hand: on "/docs/index.html", "../a.css" becomes "/docs/../a.css" and then
// "/a.css". A ".." above the root is dropped, as pop() on an empty list does nothing.
const std::string& StaticHTMLPreviewScripts::fetchReplacement() {
    // The original fetch is bound to window, since the browser's function fails when called on
    // another object. answerLocally() is async, so its errors reject the returned promise; they do
    // not reach the catch block, and a failed local request is not tried again over the original
    // fetch. Base64 replies are unpacked byte by byte into an array, because a string body would
    // be encoded as UTF-8 and damage binary data.
    static const std::string script = R"JS((() => {
  const SCHEME = 'penvarro-local:';
  const HOST = 'preview';
  const HANDLER = 'penvarroStaticHTMLResource';
  const originalFetch = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;

  function normalise(path) {
    const out = [];
    for (const part of path.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') { out.pop(); continue; }
      out.push(part);
    }
    return '/' + out.join('/');
  }

  function resolve(text) {
    try {
      const url = new URL(text, document.baseURI || window.location.href);
      return { href: url.href, protocol: url.protocol, host: url.host };
    } catch (e) {
      if (/^[A-Za-z][A-Za-z0-9+.\-]*:/.test(text)) {
        const a = document.createElement('a');
        a.href = text;
        return { href: a.href, protocol: a.protocol, host: a.host };
      }
      const path = window.location.pathname || '/';
      const dir = path.endsWith('/') ? path : path.slice(0, path.lastIndexOf('/') + 1);
      const joined = text.startsWith('/') ? text : dir + text;
      return { href: SCHEME + '//' + HOST + encodeURI(normalise(joined)), protocol: SCHEME, host: HOST };
    }
  }

  async function answerLocally(href, method) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[HANDLER];
    if (!handler) throw new TypeError('Local resource handler unavailable');
    const reply = await handler.postMessage({ url: href, method: method });
    const contentType = reply.contentType || 'application/octet-stream';
    let body;
    if (reply.base64 !== undefined && reply.base64 !== null) {
      const binary = atob(reply.base64);
      body = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) body[i] = binary.charCodeAt(i);
    } else {
      body = reply.text !== undefined && reply.text !== null ? reply.text : '';
    }
    return new Response(method === 'HEAD' ? null : body, {
      status: reply.status || 200,
      statusText: 'OK',
      headers: { 'Content-Type': contentType },
    });
  }

  window.fetch = function (input, init = {}) {
    try {
      const text = (typeof input === 'string' || input instanceof URL) ? String(input) : (input && input.url);
      const method = String((init && init.method) || (input && input.method) || 'GET').toUpperCase();
      if (text) {
        const resolved = resolve(String(text));
        if (resolved.protocol === SCHEME && resolved.host === HOST && (method === 'GET' || method === 'HEAD')) {
          return answerLocally(resolved.href, method);
        }
      }
    } catch (e) {
      // Anything unresolvable goes to the page's own fetch below.
    }
    if (!originalFetch) return Promise.reject(new TypeError('Fetch API unavailable'));
    return originalFetch(input, init);
  };
})();)JS";
    return script;
}

// The scroll padding and the spacer both read one CSS variable, so setting it later moves both
// without running the script again; until then they are 0px high. The checks for the two ids keep
// a second run from adding anything twice.
const std::string& StaticHTMLPreviewScripts::toolbarInset() {
    // The script may run before the page has a head or a body: the style then goes on the root
    // element, and the spacer waits for DOMContentLoaded.
    static const std::string script = R"JS((() => {
  const STYLE_ID = 'penvarro-html-preview-toolbar-style';
  const SPACER_ID = 'penvarro-html-preview-toolbar-spacer';
  const VARIABLE = '--penvarro-html-preview-toolbar-inset';
  if (!document.getElementById(STYLE_ID)) {
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent =
      ':root { scroll-padding-top: var(' + VARIABLE + ', 0px) !important; }\n' +
      '#' + SPACER_ID + ' { display: block !important; width: 100% !important;' +
      ' height: var(' + VARIABLE + ', 0px) !important; min-height: var(' + VARIABLE + ', 0px) !important;' +
      ' flex: 0 0 auto !important; pointer-events: none !important; visibility: hidden !important; }';
    (document.head || document.documentElement).appendChild(style);
  }
  function insertSpacer() {
    if (!document.body || document.getElementById(SPACER_ID)) return;
    const spacer = document.createElement('div');
    spacer.id = SPACER_ID;
    spacer.setAttribute('aria-hidden', 'true');
    document.body.insertBefore(spacer, document.body.firstChild);
  }
  if (document.body) insertSpacer();
  else document.addEventListener('DOMContentLoaded', insertSpacer, { once: true });
})();)JS";
    return script;
}

// Listens on window in the capture phase, so it runs before handlers on the elements themselves. A
// click can land on a text node or on an element inside the link, so the search starts at the
// nearest element and climbs with closest(). Only the default action is cancelled; the page's own
// click handlers still run.
const std::string& StaticHTMLPreviewScripts::linkGuard() {
    static const std::string script = R"JS((() => {
  window.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : (event.target && event.target.parentElement);
    const link = start && start.closest ? start.closest('a[href], area[href]') : null;
    if (!link) return;
    let protocol = '';
    try { protocol = new URL(link.href, document.baseURI).protocol; } catch (e) { protocol = ''; }
    if (protocol.toLowerCase() === 'javascript:') event.preventDefault();
  }, true);
})();)JS";
    return script;
}

// Reports at most once per frame: ten scroll events before the next frame give one message, with
// the position read in that frame and therefore the latest. Scroll events of inner elements do not
// bubble, but capturing sees them too, and they report the window's position as well.
const std::string& StaticHTMLPreviewScripts::scrollReporter() {
    static const std::string script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.penvarroHTMLPreviewScroll;
  if (!handler) return;
  let pending = false;
  window.addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      handler.postMessage(Number(window.scrollY) || 0);
    });
  }, { passive: true, capture: true });
})();)JS";
    return script;
}

// A reply is one string: a JSON head, a newline, then the body as it is. JSON escapes newlines
// inside the head, so the first one is the end of it, and a body such as "a\nb" arrives whole
// without being parsed. A reply whose id has no waiting request is ignored.
const std::string& StaticHTMLPreviewScripts::resourceStandIn() {
    // The errors thrown in postMessage() happen inside the promise's executor, so the caller sees
    // a rejected promise, not an exception.
    static const std::string script = resourceScript(&Relay::standIn, R"JS(
  window.addEventListener(REPLY, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const cut = text.indexOf('\n');
    if (cut < 0) return;
    let head;
    try { head = JSON.parse(text.slice(0, cut)); } catch (e) { return; }
    const waiting = head && takeWaiting(head.id);
    if (!waiting) return;
    if (typeof head.error === 'string') {
      waiting.reject(new Error(head.error));
      return;
    }
    const reply = { status: head.status, ok: head.ok, contentType: head.contentType };
    reply[head.key === 'base64' ? 'base64' : 'text'] = text.slice(cut + 1);
    waiting.resolve(reply);
  }, true);

  // A field of the body when it is text, else null; text longer than LIMIT is refused.
  function field(body, name) {
    const value = body[name];
    if (typeof value !== 'string') return null;
    if (value.length > LIMIT) throw new Error(INVALID);
    return value;
  }

  function postMessage(body) {
    return new Promise((resolve, reject) => {
      if (body === null || (typeof body !== 'object' && typeof body !== 'function')) throw new Error(INVALID);
      const url = field(body, 'url');
      const method = field(body, 'method');
      dispatchPost(resolve, reject, (id) => JSON.stringify([id, url, method]),
                   () => new TypeError('Local resource handler unavailable'));
    });
  }
)JS");
    return script;
}

const std::string& StaticHTMLPreviewScripts::resourceRelay() {
    // A request without a usable id gets no answer, as there is nothing to address it to; with a
    // good id but a bad field it is refused with INVALID. A null field is left out of the body, so
    // the native handler sees it as missing. In a reply, base64 wins over text, and with neither
    // the body is empty.
    static const std::string script = resourceScript(&Relay::script, R"JS(
  // The longest request two fields of at most LIMIT code units make: JSON writes a code unit as
  // at most six.
  const REQUEST_LIMIT = 12 * LIMIT + 64;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[HANDLER];
  if (!handler) return;

  function answer(id, head, body) {
    head.id = id;
    window.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(head) + '\n' + body }));
  }
  function isField(value) { return value === null || (typeof value === 'string' && value.length <= LIMIT); }

  window.addEventListener(REQUEST, (event) => {
    // Measured before anything of it is read.
    const text = event.detail;
    if (typeof text !== 'string' || text.length > REQUEST_LIMIT) return;
    let request;
    try { request = JSON.parse(text); } catch (e) { return; }
    if (!Array.isArray(request) || request.length !== 3 || !Number.isSafeInteger(request[0])) return;
    event.preventDefault();
    const [id, url, method] = request;
    if (!isField(url) || !isField(method)) {
      answer(id, { error: INVALID }, '');
      return;
    }
    const body = {};
    if (url !== null) body.url = url;
    if (method !== null) body.method = method;
    handler.postMessage(body).then((reply) => {
      const key = reply.base64 !== undefined && reply.base64 !== null ? 'base64' : 'text';
      const content = reply[key] !== undefined && reply[key] !== null ? String(reply[key]) : '';
      answer(id, { status: reply.status, ok: reply.ok, contentType: reply.contentType, key }, content);
    }, (error) => {
      answer(id, { error: String(error && error.message !== undefined ? error.message : error) }, '');
    });
  }, true);
)JS");
    return script;
}

} // namespace penvarro::preview
