// Drives the built page in headless Chromium through the contract's main paths and
// prints what it posted. Usage: node test/browser/smoke.cjs <TolvEditor folder>
// (needs `chromium`; not part of the node unit tests).
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const assert = require("node:assert/strict");
const { Browser } = require("../../../../../bench/page_cdp.js");

const STUB = `
window.__posts = [];
window.webkit = { messageHandlers: { bridge: { postMessage(m) {
  window.__posts.push({ module: m.moduleName, method: m.methodName, params: JSON.parse(m.parameters), token: m.token });
  return new Promise((resolve) => setTimeout(resolve, 0));
} } } };
window.__take = (method) => { const out = window.__posts.filter((p) => p.method === method); window.__posts = window.__posts.filter((p) => p.method !== method); return out.map((p) => p.params); };
`;

async function main() {
  const pageDir = path.resolve(process.argv[2] || "../../../../build-page/TolvEditor");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "penvarro-smoke-"));
  fs.cpSync(pageDir, work, { recursive: true });
  fs.writeFileSync(path.join(work, "index.html"), fs.readFileSync(path.join(work, "index.html"), "utf8").replace("<script>", '<script nonce="smoke">'));
  const fixture = fs.readFileSync(path.join(__dirname, "../fixtures/features.md"), "utf8");
  const browser = await Browser.launch();
  const errors = [];
  browser.listeners.push((m) => {
    if (m.method === "Runtime.exceptionThrown") errors.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
  });
  const ev = (expr) => browser.evaluate(`(async () => { ${expr} })()`);
  // Takes what the page posted with `method`, once its posts have settled: the page posts some
  // of them a little later (after a frame or an await), later still on a busy machine. Settled
  // means nothing new for 150 ms after the first, or nothing at all for 500 ms.
  const take = (method) =>
    ev(`const count = () => __posts.filter((p) => p.method === ${JSON.stringify(method)}).length;
      let seen = count(), quiet = 0;
      for (let waited = 0; waited < 5000; waited += 20) {
        await new Promise((r) => setTimeout(r, 20));
        const now = count();
        quiet = now === seen ? quiet + 20 : 0;
        seen = now;
        if (quiet >= (seen > 0 ? 150 : 500)) break;
      }
      return __take(${JSON.stringify(method)});`);
  const step = async (name, fn) => {
    try {
      await fn();
      console.log(`ok   ${name}`);
    } catch (e) {
      console.log(`FAIL ${name}: ${e.message}`);
      process.exitCode = 1;
    }
  };
  try {
    await browser.page("Page.addScriptToEvaluateOnNewDocument", { source: STUB });
    await browser.navigate(`file://${work}/index.html`);
    await step("ready once, with the bootstrap nonce as token", async () => {
      const ready = await ev(`await new Promise((r) => setTimeout(r, 100)); return __posts.filter((p) => p.method === "notifyEditorReady");`);
      assert.equal(ready.length, 1);
      assert.equal(ready[0].token, "smoke");
      assert.deepEqual(ready[0].params, {});
    });
    await step("commit reports the mode and returns true", async () => {
      const ok = await ev(`webModules.core.beginContentLoad({ version: 3 }); return webModules.core.commitContentLoad({ text: ${JSON.stringify(fixture)}, filename: "tour.md", version: 3, isDark: false });`);
      assert.equal(ok, true);
      assert.deepEqual(await take("notifyEditorModeChanged"), [{ mode: "markdown", softWrap: true }]);
      assert.deepEqual(await take("notifyContentChanged"), []);
    });
    await step("live preview: headings, images through image-loader, frames, links", async () => {
      const dom = await ev(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return {
          h1: document.querySelectorAll(".cm-md-h1").length,
          imgs: [...document.querySelectorAll(".cm-md-image img")].map((i) => i.getAttribute("src")),
          frames: [...document.querySelectorAll(".cm-md-htmlframe iframe")].map((f) => [f.getAttribute("sandbox"), f.getAttribute("src").slice(0, 41)]),
          links: [...document.querySelectorAll(".cm-md-live[data-url]")].map((a) => a.dataset.url),
          wiki: [...document.querySelectorAll(".cm-md-live[data-target]")].map((a) => a.dataset.target),
          inlineScripts: [...document.querySelectorAll("script:not([src])")].length,
        };`);
      assert.equal(dom.h1, 1);
      assert.deepEqual(dom.imgs, [
        "image-loader://v3/img?path=images%2Fdiagram.png",
        "image-loader://v3/img?path=https%3A%2F%2Fexample.org%2Flogo.png",
      ]);
      assert.deepEqual(dom.frames, [["allow-scripts", "penvarro-sandbox://frame?html=%3Cdiv%20cl"]]);
      assert.ok(dom.links.includes("https://example.org"), JSON.stringify(dom.links));
      assert.deepEqual(dom.wiki, ["Project Plan", "Ideas"]);
      assert.equal(dom.inlineScripts, 1, "only the bootstrap script is inline");
    });
    const clickOn = async (selector, options = {}) => {
      const r = await ev(`const el = document.querySelector(${JSON.stringify(selector)}); el.scrollIntoView({ block: "center" }); const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
      const base = { x: r.x, y: r.y, button: options.button ?? "left", clickCount: 1, modifiers: options.modifiers ?? 0 };
      await browser.page("Input.dispatchMouseEvent", { type: "mousePressed", ...base });
      await browser.page("Input.dispatchMouseEvent", { type: "mouseReleased", ...base });
      return r;
    };
    await step("click on a rendered link follows it; Ctrl+click and middle click ask for a new tab", async () => {
      await clickOn('.cm-md-live[data-url="https://example.org"]');
      assert.deepEqual(await take("notifyLinkTapped"), [{ url: "https://example.org", disposition: "current" }]);
      await clickOn('.cm-md-live[data-target="Ideas"]', { modifiers: 2 });
      assert.deepEqual(await take("notifyWikilinkTapped"), [{ target: "Ideas", disposition: "newTab" }]);
      await clickOn('.cm-md-live[data-url="https://example.org"]', { button: "middle" });
      assert.deepEqual(await take("notifyLinkTapped"), [{ url: "https://example.org", disposition: "newTab" }]);
      assert.equal(await ev(`return location.protocol`), "file:");
    });
    await step("each release of the primary and middle button is told after what its click did", async () => {
      await take("notifyPointerReleased");
      const told = () => ev(`for (let i = 0; i < 250 && !__posts.some((p) => p.method === "notifyPointerReleased"); i++) await new Promise((r) => setTimeout(r, 20));
        const order = __posts.filter((p) => ["notifyLinkTapped", "notifyWikilinkTapped", "notifyPointerReleased"].includes(p.method)).map((p) => p.method);
        window.__posts = window.__posts.filter((p) => !["notifyLinkTapped", "notifyWikilinkTapped", "notifyPointerReleased"].includes(p.method));
        return order;`);
      await clickOn('.cm-md-live[data-url="https://example.org"]');
      assert.deepEqual(await told(), ["notifyLinkTapped", "notifyPointerReleased"]);
      await clickOn('.cm-md-live[data-target="Ideas"]', { button: "middle" });
      assert.deepEqual(await told(), ["notifyWikilinkTapped", "notifyPointerReleased"]);
      await clickOn(".cm-line");
      assert.deepEqual(await told(), ["notifyPointerReleased"]);
    });
    await step("hover and context menus on links and images", async () => {
      // The clicks above left the pointer on a link: its hover may still be on its way. Move off
      // every link and let those posts settle first.
      await browser.page("Input.dispatchMouseEvent", { type: "mouseMoved", x: 5, y: 5 });
      await ev(`await new Promise((r) => setTimeout(r, 500));`);
      await take("notifyLinkHover");
      await take("notifyLinkUnhover");
      const r = await ev(`const b = document.querySelector('.cm-md-live[data-target="Project Plan"]').getBoundingClientRect(); return { x: b.left + 3, y: b.top + 3 };`);
      await browser.page("Input.dispatchMouseEvent", { type: "mouseMoved", x: r.x, y: r.y });
      await ev(`await new Promise((r) => setTimeout(r, 500));`);
      const hover = await take("notifyLinkHover");
      assert.equal(hover.length, 1, `hovers: ${JSON.stringify(hover)}`);
      assert.equal(hover[0].label, "Project Plan");
      assert.deepEqual(Object.keys(hover[0].rect), ["x", "y", "width", "height"]);
      await browser.page("Input.dispatchMouseEvent", { type: "mouseMoved", x: 5, y: 5 });
      const unhover = await take("notifyLinkUnhover");
      assert.equal(unhover.length, 1, `unhovers: ${JSON.stringify(unhover)}`);
      await clickOn('.cm-md-live[data-target="Project Plan"]', { button: "right" });
      assert.deepEqual(await take("notifyLinkContextMenu"), [{ kind: "wikilink", value: "Project Plan" }]);
      await clickOn(".cm-md-image", { button: "right" });
      const menu = await take("notifyImageContextMenu");
      const text = await ev(`return webModules.core.getEditorText()`);
      assert.equal(menu.length, 1, `image menus: ${JSON.stringify(menu)}`);
      assert.equal(menu[0].imagePath, "images/diagram.png");
      assert.equal(text.slice(menu[0].sourceFrom, menu[0].sourceTo), "![Diagram](images/diagram.png)");
    });
    await step("selection, copy, Copy as HTML, undo fallback", async () => {
      await ev(`webModules.core.selectAllContent();`);
      assert.deepEqual(await take("notifySelectionChanged"), [{ hasSelection: true }]);
      const html = await ev(`return webModules.core.getSelectedHTML()`);
      assert.ok(html.includes("<h1") && html.includes("&lt;div"), html.slice(0, 80));
      const range = await ev(`return webModules.core.getSelectionRange()`);
      assert.equal(range.from, 0);
      assert.equal(range.atLineStart, true);
      await ev(`penvarroEditor.view.focus(); document.execCommand("copy");`);
      const copies = await take("notifyContentCopy");
      assert.equal(copies.length, 1);
      assert.equal(copies[0].markdown, await ev(`return webModules.core.getEditorText()`));
      assert.equal(await ev(`return webModules.core.undo({ fallbackToFileUndo: true })`), false);
      assert.deepEqual(await take("requestFileUndo"), [{ direction: "undo" }]);
      await ev(`webModules.core.insertText({ text: "X", from: 0, to: 0 });`);
      // Each way's next step, when it was placed and what it did.
      const undoStates = await take("notifyUndoStateChanged");
      assert.equal(undoStates.length, 1);
      const { undoTime, ...undoState } = undoStates[0];
      assert.deepEqual(undoState, { canUndo: true, canRedo: false, redoTime: 0, undoKind: "typing", redoKind: "typing" });
      assert.ok(Math.abs(undoTime - Date.now()) < 60000, `undoTime ${undoTime}`);
      assert.equal(await ev(`return webModules.core.undo({ fallbackToFileUndo: true })`), true);
      assert.deepEqual(await take("requestFileUndo"), []);
      const sets = await take("notifyContentChanged");
      assert.deepEqual(sets.map((s) => [s.epoch, s.seq]), [[3, 0], [3, 1]]);
    });
    await step("Escape: collapses a selection first, then goes to the sidebar", async () => {
      await ev(`webModules.core.selectAllContent(); penvarroEditor.view.focus();`);
      await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 });
      await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 });
      assert.deepEqual(await take("notifyEscapeToSidebar"), []);
      await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 });
      await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 });
      assert.deepEqual(await take("notifyEscapeToSidebar"), [{}]);
    });
    await step("search: counter, generations, next/previous, replace", async () => {
      await ev(`webModules.search.setState({ enabled: true }); webModules.search.updateQuery({ options: { search: "first", caseSensitive: false, regexp: false, wholeWord: false, generation: 2, replace: "1st" } });`);
      let counters = await take("notifySearchCounterChanged");
      assert.deepEqual(counters.at(-1), { count: 1, index: 1, generation: 2 });
      await ev(`webModules.search.updateQuery({ options: { search: "zzz", caseSensitive: false, regexp: false, wholeWord: false, generation: 1 } });`);
      assert.deepEqual(await take("notifySearchCounterChanged"), [], "an older generation is ignored");
      await ev(`webModules.search.updateQuery({ options: { search: "a", caseSensitive: true, regexp: false, wholeWord: true, generation: 3 } });`);
      counters = await take("notifySearchCounterChanged");
      assert.ok(counters.at(-1).count >= 1);
      assert.equal(await ev(`return document.querySelectorAll(".cm-search-match").length > 0`), true);
      await ev(`webModules.search.updateQuery({ options: { search: "(\\\\w+) task", caseSensitive: false, regexp: true, wholeWord: false, generation: 4, replace: "$1 chore" } }); webModules.search.replaceAll();`);
      assert.ok((await ev(`return webModules.core.getEditorText()`)).includes("a chore"));
      assert.deepEqual((await take("notifySearchCounterChanged")).at(-1), { count: 0, index: 0, generation: 4 });
      await ev(`webModules.search.setState({ enabled: false });`);
      assert.equal(await ev(`return document.querySelectorAll(".cm-search-match").length`), 0);
    });
    await step("baseline markers", async () => {
      await ev(`webModules.core.setBaseline({ text: webModules.core.getEditorText().replace("A quote", "B quote") + "extra line\\n" });`);
      const markers = (await take("notifyDiffIndicatorData")).at(-1).markers;
      assert.deepEqual(markers.map((m) => m.status), ["modified", "deleted"]);
    });
    await step("diff mode: inline, split with editing, exit; compare session", async () => {
      await ev(`webModules.diff.enterDiffMode({ originalText: "# Feature tour\\nold\\n", filename: "tour.md", mode: "inline", source: "git" });`);
      assert.deepEqual(await take("notifyDiffModeEntered"), [{ mode: "inline" }]);
      assert.equal(await ev(`return webModules.diff.isDiffModeActive()`), true);
      assert.equal(await ev(`return document.querySelectorAll(".cm-deletedChunk, .cm-changedLine").length > 0`), true);
      await ev(`webModules.diff.enterDiffMode({ originalText: "# Feature tour\\nold\\n", filename: "tour.md", mode: "split", source: "compare" });`);
      assert.equal(await ev(`return document.querySelectorAll(".cm-mergeView").length`), 1);
      // The compare settles first (it may redraw the split copy when it does).
      await ev(`for (let i = 0; i < 500 && !__posts.some((p) => p.method === "notifyCompareSessionChanged" && ["ready", "partial", "timedOut"].includes(p.params.kind)); i++) await new Promise((r) => setTimeout(r, 20));`);
      const before = await ev(`return webModules.core.getEditorText()`);
      await ev(`const mv = document.querySelector(".cm-mergeView .cm-merge-b .cm-editor"); const v = penvarroEditor.diff.active.merge.b; v.dispatch({ changes: { from: 0, insert: "Z" }, userEvent: "input.type" });`);
      assert.equal(await ev(`return webModules.core.getEditorText()`), "Z" + before, "split edits reach the editor");
      // The copy's selection is the editor's: reports, answers and insertion at the selection follow it.
      await take("notifySelectionChanged");
      await ev(`penvarroEditor.diff.active.merge.b.dispatch({ selection: { anchor: 2, head: 9 } });`);
      assert.deepEqual(await take("notifySelectionChanged"), [{ hasSelection: true }]);
      assert.deepEqual(await ev(`return webModules.core.getSelectionRange()`), { from: 2, to: 9, atLineStart: false });
      await ev(`webModules.core.insertText({ text: "@", from: null, to: null });`);
      assert.equal(await ev(`return webModules.core.getEditorText()`), "Z#" + "@" + before.slice(8), "inserted at the copy's selection");
      assert.equal(await ev(`return penvarroEditor.diff.active.merge.b.state.sliceDoc()`), await ev(`return webModules.core.getEditorText()`));
      const at = await ev(`const b = penvarroEditor.diff.active.merge.b; const r = b.coordsAtPos(b.state.doc.line(3).from); return { x: r.left + 1, y: (r.top + r.bottom) / 2 };`);
      const line3 = await ev(`return penvarroEditor.view.state.doc.line(3).from`);
      assert.deepEqual(await ev(`return webModules.core.posAtCoords(${JSON.stringify(at)})`), { pos: line3 });
      await ev(`const b = penvarroEditor.diff.active.merge.b; b.focus(); b.dispatch({ selection: { anchor: 0, head: 3 } }); b.contentDOM.dispatchEvent(new ClipboardEvent("copy", { bubbles: true, cancelable: true, clipboardData: new DataTransfer() }));`);
      assert.deepEqual(await take("notifyContentCopy"), [{ markdown: "Z#@" }], "copy in the split copy");
      await ev(`webModules.search.setState({ enabled: true }); webModules.search.updateQuery({ options: { search: "quote", caseSensitive: false, regexp: false, wholeWord: false, generation: 10 } });`);
      const found = await ev(`const b = penvarroEditor.diff.active.merge.b.state.selection.main; return b.empty ? "" : penvarroEditor.diff.active.merge.b.state.sliceDoc(b.from, b.to);`);
      assert.equal(found, "quote", "the current match is selected in the copy on screen");
      await ev(`webModules.search.setState({ enabled: false });`);
      await take("notifySearchCounterChanged");
      const kinds = (await take("notifyCompareSessionChanged")).map((c) => c.kind);
      assert.equal(kinds[0], "loading");
      assert.ok(["ready", "partial", "timedOut"].includes(kinds.at(-1)), kinds.join(","));
      await ev(`webModules.diff.enterDiffMode({ originalText: "other\\n", filename: "tour.md", mode: "inline", source: "compare" }); webModules.diff.setUseCompareWorker({ enabled: false });`);
      const switched = (await take("notifyCompareSessionChanged")).map((c) => c.kind);
      assert.equal(switched.at(-1), "ready", `worker switched off during a compare: ${switched.join(",")}`);
      await ev(`webModules.diff.setUseCompareWorker({ enabled: true });`);
      await ev(`webModules.diff.exitDiffMode();`);
      assert.deepEqual(await take("notifyDiffModeExited"), [{}]);
      assert.equal(await ev(`return document.body.classList.contains("diff-split")`), false);
    });
    await step("modes: source mode, soft wrap, code files, appearance", async () => {
      await ev(`webModules.core.setSourceMode({ enabled: true }); webModules.core.setSoftWrap({ enabled: false });`);
      assert.deepEqual(await take("notifyEditorModeChanged"), [{ mode: "code", softWrap: true }, { mode: "code", softWrap: false }]);
      assert.equal(await ev(`return document.querySelectorAll(".cm-lineNumbers").length`), 1);
      await ev(`webModules.core.applyAppearance({ isDark: true, mdTheme: "forest-dark", codeTheme: "dracula", fontSize: 18, fullWidth: true });`);
      const cls = await ev(`return [document.body.className, getComputedStyle(document.documentElement).getPropertyValue("--font-size")]`);
      assert.ok(cls[0].includes("dark") && cls[0].includes("md-theme-forest-dark") && cls[0].includes("full-width"), cls[0]);
      assert.equal(cls[1].trim(), "18px");
      await ev(`webModules.core.commitContentLoad({ text: "int main() { return 0; }\\n", filename: "main.cpp", version: 4 });`);
      assert.deepEqual(await take("notifyEditorModeChanged"), [{ mode: "code", softWrap: false }]);
      await ev(`await new Promise((r) => setTimeout(r, 200));`);
      assert.equal(await ev(`return document.querySelectorAll(".cm-content span[class]").length > 0`), true, "C++ is highlighted");
      await ev(`webModules.core.setSourceMode({ enabled: false }); webModules.core.setSoftWrap({ enabled: true });`);
    });
    await step("wikilink completion from the program's list", async () => {
      await ev(`webModules.core.commitContentLoad({ text: "Start\\n", filename: "w.md", version: 7 });
        webModules.core.updateWikilinkFiles({ files: [{ name: "Notebook", path: "a/Notebook.md", url: "/r/a/Notebook.md" }, { name: "Other", path: "Other.md", url: "/r/Other.md" }] });
        const v = penvarroEditor.view; v.focus(); v.dispatch({ selection: { anchor: 5 } });`);
      for (const ch of " [[No") {
        await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, unmodifiedText: ch });
        await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: ch });
      }
      const options = await ev(`await new Promise((r) => setTimeout(r, 300)); return [...document.querySelectorAll(".cm-tooltip-autocomplete li")].map((li) => li.textContent);`);
      assert.ok(options[0]?.startsWith("Notebook"), JSON.stringify(options));
      await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 });
      await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 });
      assert.equal(await ev(`return webModules.core.getEditorText()`), "Start [[Notebook]]\n");
    });
    await step("read-only: typing changes nothing, a commit makes the page writable again", async () => {
      await take("notifyContentChanged");
      await ev(`webModules.core.commitContentLoad({ text: "fixed\\n", filename: "r.md", version: 8 }); webModules.core.setReadOnly({ readOnly: true });
        const v = penvarroEditor.view; v.focus(); v.dispatch({ selection: { anchor: 0 } });`);
      for (const ch of "xyz") {
        await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, unmodifiedText: ch });
        await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: ch });
      }
      assert.equal(await ev(`return webModules.core.getEditorText()`), "fixed\n");
      assert.deepEqual(await take("notifyContentChanged"), []);
      await ev(`webModules.core.commitContentLoad({ text: "again\\n", filename: "r.md", version: 9 }); penvarroEditor.view.focus();`);
      await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: "q", text: "q", unmodifiedText: "q" });
      await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: "q" });
      const sets = await take("notifyContentChanged");
      assert.deepEqual(sets.map((s) => [s.epoch, s.seq, s.changes.length]), [[9, 0, 1]]);
    });
    await step("read-only with edits to undo: undo does nothing and asks for no file undo", async () => {
      await ev(`webModules.core.commitContentLoad({ text: "kept\\n", filename: "u.md", version: 10 }); webModules.core.insertText({ text: "X", from: 0, to: 0 }); webModules.core.setReadOnly({ readOnly: true });`);
      await take("requestFileUndo");
      assert.equal(await ev(`return webModules.core.undo({ fallbackToFileUndo: true })`), false);
      assert.equal(await ev(`return webModules.core.redo({ fallbackToFileUndo: true })`), false);
      assert.deepEqual(await take("requestFileUndo"), [{ direction: "redo" }]);
      assert.equal(await ev(`return webModules.core.getEditorText()`), "Xkept\n");
      await ev(`webModules.core.setReadOnly({ readOnly: false });`);
      assert.equal(await ev(`return webModules.core.undo({ fallbackToFileUndo: true })`), true);
      assert.equal(await ev(`return webModules.core.getEditorText()`), "kept\n");
      assert.deepEqual(await take("requestFileUndo"), []);
      await take("notifyContentChanged");
    });
    await step("headings: scrollToHeading with GitHub slugs", async () => {
      const text = Array.from({ length: 300 }, (_, i) => `line ${i}`).join("\\n") + "\\n## What's New?\\nbody\\n";
      await ev(`webModules.core.commitContentLoad({ text: "${text}", filename: "long.md", version: 5 }); webModules.core.scrollToHeading({ slug: "whats-new" });`);
      const line = await ev(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); const v = penvarroEditor.view; return v.state.doc.lineAt(v.state.selection.main.head).text;`);
      assert.equal(line, "## What's New?");
    });
    await step("PDF export hooks", async () => {
      await ev(`webModules.core.commitContentLoad({ text: ${JSON.stringify(fixture)}, filename: "tour.md", version: 6 });`);
      const r = await ev(`return await window.penvarroPDFExport.prepare({ contentWidth: 800 });`);
      assert.equal(r.width, 800);
      assert.ok(r.height > 300);
      assert.ok(r.lineBreaks.length > 10 && r.lineBreaks.every((y, i, a) => i === 0 || a[i - 1] < y));
      assert.ok(r.links.some((l) => l.url === "https://example.org" && l.rects.length > 0));
      assert.equal(await ev(`return document.querySelectorAll(".pdf-export div.note").length`), 0, "document HTML is not inserted");
      await ev(`await window.penvarroPDFExport.finish();`);
      assert.equal(await ev(`return document.querySelectorAll(".pdf-export").length`), 0);
    });
    await step("PDF export page ends", async () => {
      await ev(`webModules.core.commitContentLoad({ text: ${JSON.stringify(fixture)}, filename: "tour.md", version: 7 });`);
      const r = await ev(`return await window.penvarroPDFExport.prepare({ contentWidth: 800 });`);
      // Reported line ends far apart, the last moved up into its line as a cut at a page limit
      // (the line there begins with a check box).
      let last = 0;
      const picked = r.lineBreaks.filter((y) => y - last > 150 && (last = y));
      assert.ok(picked.length >= 3, JSON.stringify(r.lineBreaks));
      const ends = [picked[0], picked[1], picked[2] - 5];
      // Where every text line and block of the layout sits, before and after the marks.
      const geometry = `const box = document.querySelector(".pdf-export").getBoundingClientRect();
        const out = []; const walker = document.createTreeWalker(document.querySelector(".pdf-export"), NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        for (let n = walker.nextNode(); n; n = walker.nextNode()) { range.selectNodeContents(n);
          for (const q of range.getClientRects()) out.push([Math.round((q.left - box.left) * 10), Math.round((q.top - box.top) * 10)]); }
        return out.sort((a, b) => a[1] - b[1] || a[0] - b[0]);`;
      const before = await ev(geometry);
      const starts = await ev(`return await window.penvarroPDFExport.paginate({ ends: ${JSON.stringify(ends)} });`);
      assert.equal(starts.length, ends.length, JSON.stringify(starts));
      const marks = await ev(`const box = document.querySelector(".pdf-export").getBoundingClientRect();
        return [...document.querySelectorAll(".pdf-export .pdf-page-end")].map((m) => ({ top: m.getBoundingClientRect().top - box.top,
          height: m.getBoundingClientRect().height, rule: getComputedStyle(m).breakBefore }));`);
      assert.equal(marks.length, ends.length);
      marks.forEach((m, i) => {
        assert.equal(m.height, 0);
        assert.equal(m.rule, "page");
        // Each mark opens the content holding the point just below its end: the next line or
        // block (after its margin), or for a cut inside a line, that line.
        assert.ok(m.top > (i === 0 ? 0 : ends[i - 1]) && m.top <= ends[i] + 40, `mark ${i} at ${m.top} for ${ends[i]}`);
      });
      // The marks change only the printed pages: the layout the ends and links were measured in
      // stays where it was.
      assert.deepEqual(await ev(geometry), before, "the layout does not move");
      // Each answer is where the printed page begins: at or below its mark, at the top of the
      // first line after it or above, so that every text line lies wholly on one page: above the
      // page's start (and above the end of the page before) or below the start.
      const lines = await ev(`const box = document.querySelector(".pdf-export").getBoundingClientRect();
        const out = []; const walker = document.createTreeWalker(document.querySelector(".pdf-export"), NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        for (let n = walker.nextNode(); n; n = walker.nextNode()) { if (!n.data.trim()) continue; range.selectNodeContents(n);
          for (const q of range.getClientRects()) out.push({ top: q.top - box.top, bottom: q.bottom - box.top, text: n.data }); }
        return out;`);
      starts.forEach((start, i) => {
        const page = `page ${i + 1} at ${start} for ${ends[i]}`;
        assert.ok(start >= marks[i].top - 0.5, page);
        const first = Math.min(...lines.filter((l) => l.top >= marks[i].top - 0.5).map((l) => l.top));
        assert.ok(start <= first + 0.5, `${page}, first line at ${first}`);
        const cut = Math.min(start, ends[i]);
        for (const l of lines) assert.ok(l.bottom <= cut + 1 || l.top >= start - 0.5, `${page}: ${JSON.stringify(l)}`);
      });
      // The cut inside a line: that line begins the page, above the end.
      assert.ok(starts[2] < ends[2], JSON.stringify(starts));
      await ev(`await window.penvarroPDFExport.finish();`);
      assert.equal(await ev(`return document.querySelectorAll(".pdf-page-end, .pdf-export").length`), 0);
    });
    await step("PDF export one slice at a time", async () => {
      await ev(`webModules.core.commitContentLoad({ text: ${JSON.stringify(fixture)}, filename: "tour.md", version: 8 });`);
      const r = await ev(`return await window.penvarroPDFExport.prepare({ contentWidth: 800 });`);
      const y = r.lineBreaks[2];
      const height = r.lineBreaks[6] - y;
      // The text line that starts just below y, before and after.
      const lineAt = `const box = document.querySelector(".pdf-export").getBoundingClientRect();
        const walker = document.createTreeWalker(document.querySelector(".pdf-export"), NodeFilter.SHOW_TEXT);
        const range = document.createRange(); let best = null;
        for (let n = walker.nextNode(); n; n = walker.nextNode()) { if (!n.data.trim()) continue; range.selectNodeContents(n);
          for (const q of range.getClientRects()) if (q.top - box.top >= ${y} - 0.5 && (!best || q.top < best.top)) best = { top: q.top, text: n.data }; }
        return best && { top: best.top - document.documentElement.getBoundingClientRect().top, text: best.text };`;
      const before = await ev(lineAt);
      await ev(`await window.penvarroPDFExport.paginate({ ends: [${y}] });`);
      assert.equal(await ev(`return await window.penvarroPDFExport.showSlice({ y: ${y}, height: ${height} });`), true);
      const shown = await ev(`return { marks: document.querySelectorAll(".pdf-page-end").length,
        page: document.body.getBoundingClientRect().height, frame: document.querySelector(".pdf-slice").getBoundingClientRect().height,
        top: document.querySelector(".pdf-slice").getBoundingClientRect().top - document.documentElement.getBoundingClientRect().top };`);
      assert.equal(shown.marks, 0);
      assert.ok(Math.abs(shown.frame - height) < 0.01, JSON.stringify(shown));
      assert.equal(shown.top, 0);
      assert.ok(shown.page <= Math.ceil(height) + 1, JSON.stringify(shown));
      // The same line (its text node may have been split where a mark stood), moved up by y.
      const after = await ev(lineAt);
      assert.ok(after && before.text.endsWith(after.text), `${JSON.stringify(before)} ${JSON.stringify(after)}`);
      assert.ok(Math.abs(after.top - (before.top - y)) < 0.5, `${JSON.stringify(before)} ${JSON.stringify(after)}`);
      await ev(`await window.penvarroPDFExport.finish();`);
      assert.equal(await ev(`return document.querySelectorAll(".pdf-slice, .pdf-export").length`), 0);
    });
    await step("no uncaught page errors", async () => {
      assert.deepEqual(errors, []);
    });
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
