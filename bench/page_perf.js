// Editor page timings in headless Chromium: a 5 MB Markdown commit until the page is
// editable, and keystrokes typed into it. Also checks that the change sets the page
// posted rebuild exactly the page's text (the program's copy).
// Usage: node bench/page_perf.js <TolvEditor folder>
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Browser } = require("./page_cdp.js");

const STUB = `
window.__posts = [];
window.webkit = { messageHandlers: { bridge: { postMessage(m) {
  window.__posts.push(m);
  return new Promise((resolve) => setTimeout(resolve, 0));
} } } };
`;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: values.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

const fmt = (s) => `median ${s.median.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms (n=${s.n})`;

async function main() {
  const pageDir = path.resolve(process.argv[2] || "build-page/TolvEditor");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "penvarro-page-"));
  fs.cpSync(pageDir, work, { recursive: true });
  // Emulate the scheme's nonce on the inline bootstrap script.
  const html = fs.readFileSync(path.join(work, "index.html"), "utf8").replace("<script>", '<script nonce="bench-nonce">');
  fs.writeFileSync(path.join(work, "index.html"), html);
  const fixture = fs.readFileSync(path.join(__dirname, "../src/editor/page/test/fixtures/features.md"), "utf8");

  const browser = await Browser.launch();
  try {
    await browser.page("Page.addScriptToEvaluateOnNewDocument", { source: STUB });
    await browser.navigate(`file://${work}/index.html`);
    const ready = await browser.evaluate(`(async () => {
      for (let i = 0; i < 100 && !window.__posts.some((p) => p.methodName === "notifyEditorReady"); i++) await new Promise((r) => setTimeout(r, 20));
      return window.__posts.filter((p) => p.methodName === "notifyEditorReady").map((p) => p.token);
    })()`);
    console.log(`ready posts: ${ready.length}, token: ${JSON.stringify(ready[0])}`);

    // 5 MB of Markdown: the feature tour repeated under numbered headings.
    const results = await browser.evaluate(`(async () => {
      const chunk = ${JSON.stringify(fixture)};
      const parts = [];
      let size = 0;
      for (let i = 0; size < 5 * 1024 * 1024; i++) {
        const part = chunk.replace("# Feature tour", "# Section " + i);
        parts.push(part);
        size += part.length;
      }
      const text = parts.join("\\n");
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      webModules.core.beginContentLoad({ version: 1 });
      const ok = webModules.core.commitContentLoad({ text, filename: "big.md", version: 1 });
      const tCommit = performance.now();
      await frame();
      await frame();
      const tEditable = performance.now();
      return { length: text.length, ok, commitMs: tCommit - t0, editableMs: tEditable - t0 };
    })()`);
    console.log(`5 MB Markdown (${results.length} UTF-16 units): commit call ${results.commitMs.toFixed(1)} ms, editable (two frames later) ${results.editableMs.toFixed(1)} ms`);

    // Place the caret in the middle of the document, on screen.
    await browser.evaluate(`(async () => {
      const view = window.penvarroEditor.view;
      const pos = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).to;
      view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
      view.focus();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    })()`);

    // Real key events through the browser's input path (round trip of each key press).
    const keyTimes = [];
    const keys = "The quick brown fox jumps over the lazy dog. ".repeat(5);
    for (const ch of keys) {
      const t = process.hrtime.bigint();
      await browser.page("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, unmodifiedText: ch });
      await browser.page("Input.dispatchKeyEvent", { type: "keyUp", key: ch });
      keyTimes.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    console.log(`key press round trip (CDP keyDown+keyUp, includes the editor's update): ${fmt(stats(keyTimes))}`);

    // In-page cost of one typed character: transaction, decorations, DOM update and layout, and the next frame.
    const inPage = await browser.evaluate(`(async () => {
      const view = window.penvarroEditor.view;
      const sync = [];
      const framed = [];
      for (let i = 0; i < 200; i++) {
        const t0 = performance.now();
        const pos = view.state.selection.main.head;
        view.dispatch({ changes: { from: pos, insert: "x" }, selection: { anchor: pos + 1 }, userEvent: "input.type" });
        view.contentDOM.getBoundingClientRect();
        document.body.offsetHeight;
        sync.push(performance.now() - t0);
        if (i % 20 === 0) {
          const t1 = performance.now();
          await new Promise((r) => requestAnimationFrame(() => r()));
          framed.push(performance.now() - t1);
        }
      }
      return { sync, framed };
    })()`);
    console.log(`typed character in page (dispatch + layout): ${fmt(stats(inPage.sync))}`);
    await browser.evaluate(`(async () => { await window.penvarroEditor.reporter.idle(); window.__bigText = webModules.core.getEditorText(); })()`);

    // Typing cost in other documents: a 280 KB Markdown file (parsed live preview, below the
    // large-document size) and a 5 MB JavaScript file (code mode).
    for (const [label, filename, size] of [["280 KB Markdown (parsed preview)", "medium.md", 280 * 1024], ["5 MB JavaScript", "big.js", 5 * 1024 * 1024]]) {
      const r = await browser.evaluate(`(async () => {
        const chunk = ${JSON.stringify(fixture)};
        const code = "function f_N(a, b) {\\n  // sum\\n  const s = a + b * N;\\n  return s > 10 ? 'big' : \\"small\\";\\n}\\n";
        const parts = [];
        let size = 0;
        for (let i = 0; size < ${size}; i++) {
          const part = ${JSON.stringify(filename)}.endsWith(".md") ? chunk.replace("# Feature tour", "# Section " + i) : code.replaceAll("N", String(i));
          parts.push(part);
          size += part.length;
        }
        const text = parts.join("\\n");
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const t0 = performance.now();
        webModules.core.beginContentLoad({ version: 9 });
        webModules.core.commitContentLoad({ text, filename: ${JSON.stringify(filename)}, version: 9 });
        await frame(); await frame();
        const editable = performance.now() - t0;
        const view = window.penvarroEditor.view;
        const pos = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).to;
        view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
        const typeSome = async () => {
          const times = [];
          for (let i = 0; i < 100; i++) {
            const t = performance.now();
            const p = view.state.selection.main.head;
            view.dispatch({ changes: { from: p, insert: "x" }, selection: { anchor: p + 1 }, userEvent: "input.type" });
            view.contentDOM.getBoundingClientRect();
            document.body.offsetHeight;
            times.push(performance.now() - t);
            if (i % 10 === 0) await frame();
          }
          return times;
        };
        await new Promise((r) => setTimeout(r, 1500));
        const early = await typeSome();
        await new Promise((r) => setTimeout(r, 10000));
        const times = await typeSome();
        return { editable, early, times };
      })()`);
      console.log(`${label}: editable ${r.editable.toFixed(1)} ms; typed character in the middle 1.5 s after the jump (parser catching up) ${fmt(stats(r.early))}; 10 s later ${fmt(stats(r.times))}`);
    }

    // The program's copy: apply every change set to the committed text.
    const check = await browser.evaluate(`(async () => {
      const sets = window.__posts.filter((p) => p.methodName === "notifyContentChanged").map((p) => JSON.parse(p.parameters)).filter((s) => s.epoch === 1);
      return { sets: sets.length, seqs: sets.map((s) => s.seq).join(",") === sets.map((_, i) => i).join(","), epoch: sets.every((s) => s.epoch === 1) };
    })()`);
    const copyOk = await browser.evaluate(`(async () => {
      const sets = window.__posts.filter((p) => p.methodName === "notifyContentChanged").map((p) => JSON.parse(p.parameters)).filter((s) => s.epoch === 1);
      const chunk = ${JSON.stringify(fixture)};
      const parts = [];
      let size = 0;
      for (let i = 0; size < 5 * 1024 * 1024; i++) { const part = chunk.replace("# Feature tour", "# Section " + i); parts.push(part); size += part.length; }
      let copy = parts.join("\\n");
      for (const s of sets) {
        for (const c of [...s.changes].reverse()) copy = copy.slice(0, c.from) + c.insert + copy.slice(c.to);
        if (copy.length !== s.newLength) return "length mismatch at seq " + s.seq;
      }
      return copy === window.__bigText ? "equal" : "differs";
    })()`);
    console.log(`change sets posted: ${check.sets} (seq 0..n contiguous: ${check.seqs}, epoch 1: ${check.epoch}); program copy vs page text: ${copyOk}`);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
