// The editor's search, driven by the program's find bar: query, highlights, current
// match and the counter the bar shows. The find bar is the program's, so the editor's
// own search panel is never opened.
import { ViewPlugin, Decoration } from "@codemirror/view";
import { StateEffect, StateField } from "@codemirror/state";
import {
  SearchQuery, search, setSearchQuery, getSearchQuery, findNext, findPrevious, replaceNext, replaceAll,
} from "@codemirror/search";

export const setSearchEnabled = StateEffect.define();

export const searchEnabledField = StateField.define({
  create: () => false,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSearchEnabled)) value = e.value;
    return value;
  },
});

const matchMark = Decoration.mark({ class: "cm-search-match" });
const currentMark = Decoration.mark({ class: "cm-search-match cm-search-current" });

const highlighter = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = this.build(view);
    }
    update(u) {
      const q = getSearchQuery(u.state);
      if (u.docChanged || u.viewportChanged || u.selectionSet || q !== getSearchQuery(u.startState) ||
          u.state.field(searchEnabledField) !== u.startState.field(searchEnabledField)) {
        this.decorations = this.build(u.view);
      }
    }
    build(view) {
      const { state } = view;
      const query = getSearchQuery(state);
      if (!state.field(searchEnabledField) || !query.valid) return Decoration.none;
      const main = state.selection.main;
      const out = [];
      for (const { from, to } of view.visibleRanges) {
        const cursor = query.getCursor(state, Math.max(0, from - 500), Math.min(state.doc.length, to + 500));
        for (let m = cursor.next(); !m.done; m = cursor.next()) {
          const { from: f, to: t } = m.value;
          if (t <= f) continue;
          out.push((f === main.from && t === main.to ? currentMark : matchMark).range(f, t));
        }
      }
      return Decoration.set(out, true);
    }
  },
  { decorations: (v) => v.decorations },
);

/** Extensions the editor state needs for search. */
export function searchExtensions() {
  return [search({ createPanel: () => ({ dom: document.createElement("div") }) }), searchEnabledField, highlighter];
}

/** {count, index}: number of matches and the 1-based index of the one selected (0 when none). */
export function countMatches(state, limit = 100000) {
  const query = getSearchQuery(state);
  if (!state.field(searchEnabledField, false) || !query.valid) return { count: 0, index: 0 };
  const main = state.selection.main;
  let count = 0;
  let index = 0;
  const cursor = query.getCursor(state);
  for (let m = cursor.next(); !m.done && count < limit; m = cursor.next()) {
    if (m.value.to <= m.value.from) continue;
    count++;
    if (m.value.from === main.from && m.value.to === main.to) index = count;
  }
  return { count, index };
}

export class SearchController {
  /** `view()` gives the editor view; `post(params)` sends the counter; `reveal()` asks the host to show the selection. */
  constructor(view, post, reveal) {
    this.view = view;
    this.post = post;
    this.reveal = reveal;
    this.generation = -Infinity;
    this.recountTimer = null;
  }

  get enabled() {
    return this.view().state.field(searchEnabledField, false) === true;
  }

  setState(enabled) {
    this.view().dispatch({ effects: setSearchEnabled.of(enabled) });
    if (enabled) this.postCounter();
  }

  /** Applies a query unless an older generation than the last one applied. Returns whether it was applied. */
  updateQuery(options) {
    if (options.generation < this.generation) return false;
    this.generation = options.generation;
    const view = this.view();
    const previous = getSearchQuery(view.state);
    const query = new SearchQuery({
      search: options.search,
      caseSensitive: options.caseSensitive,
      regexp: options.regexp,
      wholeWord: options.wholeWord,
      // Plain text is found and replaced as typed: "\n" or a backslash in code is text,
      // not a line break or an escape.
      literal: !options.regexp,
      replace: options.replace ?? previous.replace ?? "",
    });
    view.dispatch({ effects: setSearchQuery.of(query) });
    if (this.enabled && query.valid) {
      // The first match at or after the selection's start becomes current (wrapping).
      const start = view.state.selection.main.from;
      const cursor = query.getCursor(view.state, start);
      let m = cursor.next();
      if (m.done) m = query.getCursor(view.state).next();
      if (!m.done) {
        view.dispatch({ selection: { anchor: m.value.from, head: m.value.to }, scrollIntoView: true, userEvent: "select.search" });
        this.reveal();
      }
    }
    this.postCounter();
    return true;
  }

  run(command) {
    const view = this.view();
    if (!this.enabled || !getSearchQuery(view.state).valid) {
      this.postCounter();
      return false;
    }
    const done = command(view);
    if (done) this.reveal();
    this.postCounter();
    return done;
  }

  findNext() {
    return this.run(findNext);
  }
  findPrevious() {
    return this.run(findPrevious);
  }
  replaceNext() {
    return this.run(replaceNext);
  }
  replaceAll() {
    return this.run(replaceAll);
  }

  /** After a document change while search is on: recount, a little later so typing stays light. */
  documentChanged() {
    if (!this.enabled) return;
    clearTimeout(this.recountTimer);
    this.recountTimer = setTimeout(() => this.postCounter(), 150);
  }

  /** Posts the counter with the generation of the query it counts (0 before any query came). */
  postCounter() {
    clearTimeout(this.recountTimer);
    const counter = countMatches(this.view().state);
    counter.generation = Number.isFinite(this.generation) ? this.generation : 0;
    this.post(counter);
  }
}
