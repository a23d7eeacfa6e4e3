#include "preview/StaticHTMLPreviewScripts.h"

namespace penvarro::preview {

const std::string& StaticHTMLPreviewScripts::fetchReplacement() {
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

const std::string& StaticHTMLPreviewScripts::toolbarInset() {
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

} // namespace penvarro::preview
