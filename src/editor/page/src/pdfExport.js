// Hooks of PDF export: lay the document out as rendered HTML at the export width, report
// its size, the places a page may end and the link areas; then restore the editor.

import { placeholderFor } from "./livePreview.js";

/**
 * Waits until every picture of `root` has loaded or failed, for as long as one of them settles
 * within `quietMs` of the last (the program decodes a few at a time, so many large ones take a
 * while) and at most `mostMs` in all.
 */
async function waitForImages(root, quietMs, mostMs) {
  const giveUp = Date.now() + mostMs;
  for (;;) {
    const pending = [...root.querySelectorAll("img")].filter((img) => !img.complete);
    const left = giveUp - Date.now();
    if (!pending.length || left <= 0) return;
    const settled = await Promise.race([
      Promise.race(pending.map((img) => new Promise((resolve) => {
        img.addEventListener("load", () => resolve(true), { once: true });
        img.addEventListener("error", () => resolve(true), { once: true });
      }))),
      new Promise((resolve) => setTimeout(() => resolve(false), Math.min(quietMs, left))),
    ]);
    if (!settled) return;
  }
}

/**
 * The pictures of `root` the export leaves out, in document order: each with the path the
 * document gives it and why ("notFound", "refused", "tooLarge", or "unfinished" when it had not
 * loaded when the export stopped waiting).
 */
async function picturesLeftOut(root) {
  const out = [];
  for (const img of root.querySelectorAll("img")) {
    const src = img.getAttribute("src") || "";
    const loaded = img.complete && img.naturalWidth > 0;
    if (loaded || !src) continue;
    let path = src;
    try {
      path = new URL(src).searchParams.get("path") ?? src;
    } catch {
      // Not a URL the page can parse: its text says which picture it is.
    }
    out.push({ path, reason: img.complete ? await placeholderFor(src) : "unfinished" });
  }
  return out;
}

/** Sorted, de-duplicated y positions (rounded to 1/100 px) of the bottoms of every line box and block. */
export function collectLineBreaks(root, top) {
  const ys = new Set();
  const add = (y) => ys.add(Math.round((y - top) * 100) / 100);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.data.trim()) continue;
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) add(r.bottom);
    } else if (/^(P|H[1-6]|LI|PRE|BLOCKQUOTE|TR|HR|IMG|TABLE|UL|OL|DIV)$/.test(node.tagName)) {
      add(node.getBoundingClientRect().bottom);
    }
  }
  return [...ys].filter((y) => y > 0).sort((a, b) => a - b);
}

export class PdfExport {
  /** host: { text(), isMarkdown(), render(): a promise of {markdown, code}, editorElement } */
  constructor(host) {
    this.host = host;
    this.container = null;
    this.frame = null;
  }

  async prepare({ contentWidth }) {
    this.finish();
    const container = document.createElement("article");
    container.className = "pdf-export";
    container.style.width = `${contentWidth}px`;
    const text = this.host.text();
    const markdown = this.host.isMarkdown();
    const render = await this.host.render();
    // The renderer escapes raw HTML, so nothing of the document runs in the page. On paper, task
    // items are check boxes and wikilinks their text.
    container.innerHTML = markdown ? render.markdown(text, { paper: true }) : render.code(text);
    document.body.classList.add("exporting");
    document.body.appendChild(container);
    this.container = container;
    // The program decodes two pictures at a time, and on a busy machine one large picture can
    // take ten seconds or more: the wait ends only after half a minute without any settling.
    await waitForImages(container, 30000, 120000);
    const leftOut = await picturesLeftOut(container);
    if (document.fonts?.ready) await document.fonts.ready;
    const box = container.getBoundingClientRect();
    const top = box.top;
    const links = [];
    for (const a of container.querySelectorAll("a[href]")) {
      const rects = [...a.getClientRects()].map((r) => ({ x: r.left - box.left, y: r.top - top, width: r.width, height: r.height }));
      if (rects.length) links.push({ url: a.getAttribute("href"), rects });
    }
    return {
      width: contentWidth,
      height: Math.ceil(container.scrollHeight),
      lineBreaks: collectLineBreaks(container, top),
      links,
      picturesLeftOut: leftOut,
    };
  }

  /**
   * Makes every printed page after the first begin after one of `ends` (content y positions,
   * each a reported line or block bottom or a cut at the page limit): a zero-height block that
   * breaks the page goes before the line or block that holds the point just below each end.
   * The layout on screen does not move. Answers, for each of `ends`, where the page after it
   * begins: the top of the block after its mark, since the printer leaves out a margin that falls
   * at a page break, or the top of the line after it; above the end when the end fell inside that
   * line. Where no mark went, the end itself. finish() removes the marks with the layout.
   */
  paginate({ ends } = {}) {
    const container = this.container;
    const given = (ends || []).map(Number);
    if (!container) return given;
    const wanted = [...new Set(given.filter((y) => Number.isFinite(y) && y > 0))].sort((a, b) => a - b);
    if (!wanted.length) return given;
    const top = container.getBoundingClientRect().top;
    // One walk through the layout in document order finds, for each end, the line or image
    // holding the point just below it (measured from ranges, so it works outside the viewport,
    // where caretRangeFromPoint sees nothing); the marks go in afterwards, from the bottom up, so
    // no insertion moves a place still to be found.
    const places = [];
    let next = 0;
    const reach = (bottom, place) => {
      let taken = false;
      while (next < wanted.length && bottom > wanted[next] + 1) {
        if (!taken) places.push({ ...place, end: wanted[next] });
        taken = true; // two ends in one line would make an empty page
        next++;
      }
    };
    const range = document.createRange();
    // The first character of the line at `lineTop` in a text node: the smallest offset whose box
    // lies mostly below the line's top (a character of another font may start a little higher or
    // lower). The first character after a line break also answers an empty box at the end of
    // the line before: its own box is the last one with a width.
    const lineStart = (node, lineTop) => {
      let lo = 0;
      let hi = node.data.length - 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        range.setStart(node, mid);
        range.setEnd(node, mid + 1);
        const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
        const box = boxes[boxes.length - 1] || range.getBoundingClientRect();
        if ((box.top + box.bottom) / 2 - top >= lineTop) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    };
    const boxesOf = (node) => {
      if (node.nodeType !== Node.TEXT_NODE) return [...node.getClientRects()];
      range.selectNodeContents(node);
      return [...range.getClientRects()];
    };
    const below = (box, lineTop) => (box.top + box.bottom) / 2 - top >= lineTop;
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node && next < wanted.length; node = walker.nextNode()) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        if (/^(IMG|HR|svg|VIDEO|CANVAS)$/.test(node.tagName)) {
          const box = node.getBoundingClientRect();
          reach(box.bottom - top, { node, offset: 0, lineTop: box.top - top });
        }
        continue;
      }
      if (!node.data.trim()) continue;
      const lines = boxesOf(node).map((r) => ({ top: r.top - top, bottom: r.bottom - top }));
      for (const line of lines) {
        if (next >= wanted.length || line.bottom <= wanted[next] + 1) continue;
        reach(line.bottom, { node, offset: lineStart(node, line.top), lineTop: line.top });
      }
    }
    // Where each mark goes, all found before any goes in: a look at the layout after a change
    // lays the whole document out again, which once a mark made long documents slow to export.
    // Bottom up, as the marks go in, so a text split for a lower mark keeps the offsets of the
    // places above it.
    const cuts = [];
    for (const place of places.reverse()) {
      let node = place.node;
      let offset = node.nodeType === Node.TEXT_NODE ? place.offset : 0;
      // The line begins with whatever sits on it before this content: a check box, an image in
      // the text, text in a smaller font whose box ends higher. Going back through the content
      // in document order, each piece whose last box lies on the line goes after the mark too;
      // a text that began on a line above is split where this line begins. Pieces with no box
      // (spaces the layout dropped) are passed over. Content that begins inside a text began on
      // a line above, and so did everything before it.
      const back = document.createTreeWalker(container, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      back.currentNode = node;
      for (let prev = offset > 0 ? null : back.previousNode(); prev; prev = back.previousNode()) {
        if (prev.nodeType === Node.ELEMENT_NODE && prev.firstChild) continue; // its content came first
        const boxes = boxesOf(prev);
        if (!boxes.length) continue;
        if (!below(boxes[boxes.length - 1], place.lineTop)) break;
        node = prev;
        offset = 0;
        if (prev.nodeType === Node.TEXT_NODE && !below(boxes[0], place.lineTop)) {
          offset = lineStart(prev, place.lineTop);
          break;
        }
      }
      cuts.push({ node, offset, end: place.end });
    }
    const marks = [];
    for (const cut of cuts) {
      let node = cut.offset > 0 ? cut.node.splitText(cut.offset) : cut.node;
      // Before the outermost element this content begins, so no empty line is left behind.
      while (node.parentNode !== container && node.parentNode.firstChild === node) node = node.parentNode;
      const mark = document.createElement("div");
      mark.className = "pdf-page-end";
      node.parentNode.insertBefore(mark, node);
      marks.push({ mark, end: cut.end });
    }
    // Where each page begins, measured once every mark is in: before a block, that block's top
    // (its margin falls at the break); inside a block's lines, the top of the line box after the
    // mark, where the mark itself sits.
    const starts = new Map();
    for (const { mark, end } of marks) {
      const after = mark.nextElementSibling;
      const block = after && mark.nextSibling === after && !getComputedStyle(after).display.startsWith("inline");
      const y = (block ? after : mark).getBoundingClientRect().top - top;
      starts.set(end, Number.isFinite(y) ? Math.round(y * 100) / 100 : end);
    }
    return given.map((end) => starts.get(end) ?? end);
  }

  /**
   * Shows only the slice `y` … `y + height` of the layout, at the top of the page and without
   * page marks, so that a print of the page holds that slice alone. Answers whether there was a
   * layout to show.
   */
  showSlice({ y, height } = {}) {
    const container = this.container;
    if (!container || !Number.isFinite(y) || !Number.isFinite(height) || height <= 0) return false;
    for (const mark of container.querySelectorAll(".pdf-page-end")) mark.remove();
    if (!this.frame) {
      this.frame = document.createElement("div");
      this.frame.className = "pdf-slice";
      container.before(this.frame);
      this.frame.appendChild(container);
    }
    this.frame.style.height = `${height}px`;
    container.style.top = `${-y}px`;
    return true;
  }

  finish() {
    if (this.container) this.container.remove();
    if (this.frame) this.frame.remove();
    this.container = null;
    this.frame = null;
    document.body.classList.remove("exporting");
  }
}
