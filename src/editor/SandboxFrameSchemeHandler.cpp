/*
 * Answers sandbox frame requests with a document that carries its own limits, and supplies the
 * network rule list that goes with them. serveFrame takes the fragment from the URL, puts
 * framePrologue before it and sends both under contentSecurityPolicy. The policy and the rule list
 * are both built from allowedHosts, so a host added there is admitted by the two together. The
 * rule list functions share one static slot.
 */
#include "editor/SandboxFrameSchemeHandler.h"

#include "editor/ContentRuleListSlot.h"
#include "editor/SchemeURL.h"
#include "editor/URLError.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

#include <webkit/webkit.h>

#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& sandboxFrameSchemeHandlerLog() {
    static const platform::Logger log{"com.penvarro.editor", "SandboxFrame"};
    return log;
}

std::string hostSourceList() {
    std::string list;
    for (auto host : SandboxFrameSchemeHandler::allowedHosts) {
        if (!list.empty()) list += ' ';
        list += "https://";
        list += host;
    }
    return list;
}

// Created on first use. It is given the function contentRuleListJSON itself, not its result, so no
// JSON is built here.
ContentRuleListSlot& slot() {
    static ContentRuleListSlot s(std::string(SandboxFrameSchemeHandler::contentRuleListIdentifier),
                                 SandboxFrameSchemeHandler::contentRuleListJSON);
    return s;
}

} // namespace

std::optional<std::string> SandboxFrameSchemeHandler::frameHTML(std::string_view url) {
    return SchemeURL::queryItem(url, "html");
}

// Pictures come only through the image loader's frame host, which decodes them where memory is
// bounded (the page rewrites a fragment's data: and https: pictures to it): a picture WebKit
// decoded itself could take the web process to gigabytes, whatever its file says.
std::string SandboxFrameSchemeHandler::contentSecurityPolicy() {
    // The host list serves scripts, styles and connections. 'unsafe-inline' admits the prologue as
    // well as the fragment's inline code; without it the prologue would not run. default-src
    // 'none' refuses kinds of load that no later directive covers, such as media and nested
    // frames. font-src takes any https host, so it is the rule list that narrows https fonts to
    // allowedHosts.
    const std::string hosts = hostSourceList();
    return "default-src 'none'; "
           "script-src 'unsafe-inline' " +
           hosts +
           "; "
           "style-src 'unsafe-inline' " +
           hosts +
           "; "
           "img-src image-loader://frame; "
           "font-src data: https:; "
           "connect-src " +
           hosts;
}

// Runs before the fragment's own scripts, in its frame: the fragment can take none of it back
// (every property it sets is fixed), and it goes from the document once it has run.
std::string_view SandboxFrameSchemeHandler::framePrologue() {
    // Filled in once and then reused; the view returned below points into this static string, so
    // it outlives the call.
    static const std::string prologue = [] {
        // The script keeps the native setters and methods, then puts wrappers in their place
        // through fix, non-configurable so that a later defineProperty cannot swap them out.
        // Canvases sized by markup pass no wrapped setter, so bound also checks a canvas when a
        // method such as getContext or toDataURL is called on it. createElement throws for a
        // frame; frames that come by markup are removed by the MutationObserver after insertion,
        // and their contentWindow and contentDocument read null.
        std::string script = R"JS(<script>(() => {
"use strict";
const AREA = @AREA@, BUDGET = @BUDGET@, TITLE = @TITLE@;
const own = (object, key) => (object ? Object.getOwnPropertyDescriptor(object, key) : undefined);
const fix = (object, key, descriptor) => {
  try { Object.defineProperty(object, key, { ...descriptor, configurable: false }); } catch {}
};
const whole = (v) => { const n = Math.trunc(Number(v)); return Number.isFinite(n) && n > 0 ? n : 0; };
const tooLarge = () => new RangeError("Penvarro shows a note's HTML with " + AREA + " pixels a picture at most");

// Canvases: each at most AREA pixels, those of the frame that are alive BUDGET together. A size
// past either leaves the canvas without pixels (a dimension of 0).
let live = 0;
const counted = new WeakMap();
const collected = new FinalizationRegistry((held) => { live -= held.area; });
const fits = (canvas, w, h) => {
  const held = counted.get(canvas);
  return w * h <= AREA && live - (held ? held.area : 0) + w * h <= BUDGET;
};
const count = (canvas, w, h) => {
  let held = counted.get(canvas);
  if (!held) { held = { area: 0 }; counted.set(canvas, held); collected.register(canvas, held); }
  live += w * h - held.area;
  held.area = w * h;
};
const bounds = [];
for (const Kind of [self.HTMLCanvasElement, self.OffscreenCanvas]) {
  if (!Kind) continue;
  const proto = Kind.prototype;
  const W = own(proto, "width"), H = own(proto, "height");
  if (!W || !H || !W.set || !H.set) continue;
  const bound = (canvas) => {
    const w = W.get.call(canvas), h = H.get.call(canvas);
    if (!fits(canvas, w, h)) H.set.call(canvas, 0);
    count(canvas, W.get.call(canvas), H.get.call(canvas));
  };
  bounds.push([Kind, bound]);
  const size = (mine, other, first) => function (value) {
    const rest = other.get.call(this);
    if (!fits(this, first ? whole(value) : rest, first ? rest : whole(value))) {
      other.set.call(this, 0);
      count(this, 0, 0);
    }
    mine.set.call(this, value);
    bound(this);
  };
  fix(proto, "width", { get: W.get, set: size(W, H, true), enumerable: W.enumerable });
  fix(proto, "height", { get: H.get, set: size(H, W, false), enumerable: H.enumerable });
  for (const name of ["getContext", "toDataURL", "toBlob", "convertToBlob", "transferToImageBitmap",
                      "transferControlToOffscreen", "captureStream"]) {
    const f = proto[name];
    if (typeof f !== "function") continue;
    fix(proto, name, { value: function (...args) { bound(this); return f.apply(this, args); }, writable: false });
  }
}
const boundCanvas = (node) => {
  for (const [Kind, bound] of bounds) if (node instanceof Kind) bound(node);
};
// A canvas's size set through its attributes.
for (const name of ["setAttribute", "setAttributeNS", "setAttributeNode", "setAttributeNodeNS", "toggleAttribute"]) {
  const f = Element.prototype[name];
  if (typeof f !== "function") continue;
  fix(Element.prototype, name, { value: function (...args) { const r = f.apply(this, args); boundCanvas(this); return r; }, writable: false });
}
// (A title's text set as a node's value is clipped here too: one wrapper a property.)
const clip = (v) => { const text = String(v); return text.length > TITLE ? text.slice(0, TITLE) : text; };
const inTitle = (node) => node instanceof HTMLTitleElement || (node && node.parentNode instanceof HTMLTitleElement);
for (const [object, key] of [[self.Attr && Attr.prototype, "value"], [Node.prototype, "nodeValue"]]) {
  const d = own(object, key);
  if (!d || !d.set) continue;
  fix(object, key, { get: d.get, set(v) {
    d.set.call(this, inTitle(this) ? clip(v) : v);
    if (this instanceof Attr && this.ownerElement) boundCanvas(this.ownerElement);
  }, enumerable: d.enumerable });
}
if (self.NamedNodeMap) {
  for (const name of ["setNamedItem", "setNamedItemNS"]) {
    const f = NamedNodeMap.prototype[name];
    if (typeof f !== "function") continue;
    fix(NamedNodeMap.prototype, name, { value: function (attr) { const r = f.call(this, attr); if (attr && attr.ownerElement) boundCanvas(attr.ownerElement); return r; }, writable: false });
  }
}
// New canvases and picture data of a size past the bound are refused.
const guarded = (name, check) => {
  const Kind = self[name];
  if (typeof Kind !== "function") return;
  const Guard = new Proxy(Kind, { construct(target, args, newTarget) { check(args); return Reflect.construct(target, args, newTarget === Guard ? target : newTarget); } });
  fix(Kind.prototype, "constructor", { value: Guard, writable: false });
  fix(self, name, { value: Guard, writable: false });
};
guarded("OffscreenCanvas", (args) => { if (whole(args[0]) * whole(args[1]) > AREA) throw tooLarge(); });
guarded("ImageData", (args) => { if (typeof args[0] === "number" && whole(args[0]) * whole(args[1]) > AREA) throw tooLarge(); });
for (const name of ["CanvasRenderingContext2D", "OffscreenCanvasRenderingContext2D"]) {
  const proto = self[name] && self[name].prototype;
  if (!proto) continue;
  for (const [method, at] of [["createImageData", 0], ["getImageData", 2]]) {
    const f = proto[method];
    if (typeof f !== "function") continue;
    fix(proto, method, { value: function (...args) {
      if (typeof args[at] === "number" && Math.abs(whole(args[at]) * whole(args[at + 1])) > AREA) throw tooLarge();
      return f.apply(this, args);
    }, writable: false });
  }
}
for (const name of ["WebGLRenderingContext", "WebGL2RenderingContext"]) {
  const proto = self[name] && self[name].prototype;
  if (!proto) continue;
  for (const [method, at] of [["renderbufferStorage", 2], ["renderbufferStorageMultisample", 3], ["texStorage2D", 3],
                              ["texImage2D", 3]]) {
    const f = proto[method];
    if (typeof f !== "function") continue;
    fix(proto, method, { value: function (...args) {
      if (args.length > at + 1 && whole(args[at]) * whole(args[at + 1]) > AREA) throw tooLarge();
      return f.apply(this, args);
    }, writable: false });
  }
}

// Frames inside the frame: none (each would be a document of its own, out of these bounds).
const FRAMES = new Set(["iframe", "frame", "object", "embed"]);
for (const name of ["createElement", "createElementNS"]) {
  const f = Document.prototype[name];
  fix(Document.prototype, name, { value: function (...args) {
    const tag = String(name === "createElement" ? args[0] : args[1]).toLowerCase().replace(/^.*:/, "");
    if (FRAMES.has(tag)) throw new DOMException("Penvarro shows no frames inside a note's HTML", "NotSupportedError");
    return f.apply(this, args);
  }, writable: false });
}
for (const Kind of [self.HTMLIFrameElement, self.HTMLFrameElement, self.HTMLObjectElement, self.HTMLEmbedElement]) {
  if (!Kind) continue;
  for (const key of ["contentWindow", "contentDocument"]) if (own(Kind.prototype, key)) fix(Kind.prototype, key, { get: () => null });
  if (Kind.prototype.getSVGDocument) fix(Kind.prototype, "getSVGDocument", { value: () => null, writable: false });
}
new MutationObserver((records) => {
  for (const record of records) for (const node of record.addedNodes) {
    if (!(node instanceof Element)) continue;
    for (const frame of [node, ...node.querySelectorAll("iframe, frame, object, embed")])
      if (FRAMES.has(frame.localName)) frame.remove();
  }
}).observe(document, { childList: true, subtree: true });

// The title: TITLE characters at most, however it is set.
const T = own(Document.prototype, "title");
if (T && T.set) fix(Document.prototype, "title", { get: T.get, set(v) { T.set.call(this, clip(v)); }, enumerable: T.enumerable });
for (const [object, key] of [[HTMLTitleElement.prototype, "text"], [Node.prototype, "textContent"],
                             [HTMLElement.prototype, "innerText"], [Element.prototype, "innerHTML"],
                             [CharacterData.prototype, "data"]]) {
  const d = own(object, key);
  if (!d || !d.set) continue;
  fix(object, key, { get: d.get, set(v) { d.set.call(this, inTitle(this) ? clip(v) : v); }, enumerable: d.enumerable });
}
for (const name of ["appendChild", "insertBefore", "replaceChild"]) {
  const f = Node.prototype[name];
  fix(Node.prototype, name, { value: function (child, ...rest) {
    if (this instanceof HTMLTitleElement && child instanceof CharacterData && child.data.length > TITLE) child.data = clip(child.data);
    return f.call(this, child, ...rest);
  }, writable: false });
}
document.currentScript.remove();
})();</script>)JS";
        // Replaces the first occurrence only, which is enough as the script has each placeholder
        // once. For a name the script lacks, find gives npos and replace throws std::out_of_range.
        auto put = [&](std::string_view name, long value) {
            const auto at = script.find(name);
            script.replace(at, name.size(), std::to_string(value));
        };
        // AREA becomes 16777216. Setting the width of a default 300 by 150 canvas to 200000 asks
        // for 30000000 pixels, so the wrapper sets the height to 0 before it passes the width on;
        // the other order would let the oversized canvas exist for a moment.
        put("@AREA@", canvasPixelsAtMost);
        // BUDGET becomes 33554432, room for two canvases of full size; a third gets a dimension of
        // 0 while both count. A canvas's area sits in one object shared by the WeakMap and the
        // FinalizationRegistry, so the latest area comes off live when the canvas is collected.
        // That object must not refer to the canvas, or the canvas would never be collected.
        put("@BUDGET@", framePixelsAtMost);
        // TITLE becomes 1024, in JavaScript's UTF-16 units: a title of 3000 keeps its first 1024.
        // Setters shared with other nodes, such as textContent, clip only on a title or a node
        // directly inside one.
        put("@TITLE@", titleCharactersAtMost);
        return script;
    }();
    return prologue;
}

// An empty URL counts as one without HTML. An empty "html" value is no failure: frameHTML gives ""
// and the answer is the prologue alone.
SchemeResponse SandboxFrameSchemeHandler::serveFrame(std::string_view url) {
    auto html = url.empty() ? std::nullopt : frameHTML(url);
    if (!html) {
        sandboxFrameSchemeHandlerLog().error("Bad sandbox-frame URL");
        return SchemeResponse::failure(URLError::badURL);
    }
    SchemeResponse response;
    response.isHTTP = true;
    response.status = 200;
    response.mimeType = "text/html";
    response.textEncoding = "utf-8";
    // Scripts run in document order, so the prologue must come first to have its wrappers in place
    // before the fragment's first script.
    response.body = std::make_shared<const std::string>(std::string(framePrologue()) + *html);
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // Counts the bytes of the whole body, prologue included, so the body must be set before this.
    response.headers.emplace_back("Content-Length", std::to_string(response.body->size()));
    response.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy());
    return response;
}

// Order decides here: the blocks come first, and each host's ignore-previous-rules then lifts them
// for its https loads. The other way round the blocks would win and frames would reach no host.
std::string SandboxFrameSchemeHandler::contentRuleListJSON() {
    // Pastes filter and type in as they are, so a filter must arrive escaped for both the regex
    // and JSON.
    auto rule = [](const std::string& filter, const char* type) {
        return "  {\n"
               "    \"trigger\": {\n"
               "      \"url-filter\": \"" +
               filter +
               "\",\n"
               "      \"load-context\": [\"child-frame\"]\n"
               "    },\n"
               "    \"action\": {\n"
               "      \"type\": \"" +
               type +
               "\"\n"
               "    }\n"
               "  }";
    };
    std::vector<std::string> rules;
    rules.push_back(rule("^https?://", "block"));
    rules.push_back(rule("^wss?://", "block"));
    for (auto host : allowedHosts) {
        std::string escaped;
        for (char c : host) {
            if (c == '.')
                escaped += "\\\\."; // a regex-escaped dot, its backslash escaped for JSON
            else
                escaped += c;
        }
        // unpkg.com stands as unpkg\\.com in the JSON text and as unpkg\.com once parsed. The
        // closing slash ends the host name, so a longer host that merely starts with unpkg.com
        // stays blocked, as does plain http.
        rules.push_back(rule("^https://" + escaped + "/", "ignore-previous-rules"));
    }
    std::string json = "[\n";
    // JSON allows no comma after the last element: four hosts make six rules, and the first five
    // get one.
    for (size_t i = 0; i < rules.size(); ++i) {
        json += rules[i];
        json += i + 1 < rules.size() ? ",\n" : "\n";
    }
    json += "]";
    return json;
}

// Uses the same slot() as the two functions below, so a compile started here is the one
// contentRuleListTask waits for.
void SandboxFrameSchemeHandler::prewarmContentRuleList() {
    slot().prewarm();
}

void SandboxFrameSchemeHandler::contentRuleListTask(RuleListCompletion completion) {
    slot().task(std::move(completion));
}

void SandboxFrameSchemeHandler::forgetContentRuleListTask() {
    slot().forget();
}

} // namespace penvarro::editor
