// The search controller over a plain editor state: a stand-in view applies what it dispatches.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState } from "@codemirror/state";
import { SearchController, searchExtensions } from "../src/search.js";

function searchIn(text) {
  const view = {
    state: EditorState.create({ doc: text, extensions: [EditorState.lineSeparator.of("\n"), searchExtensions()] }),
    dispatch(...specs) {
      this.state = this.state.update(...specs).state;
    },
  };
  const counters = [];
  const search = new SearchController(() => view, (c) => counters.push(c), () => {});
  search.setState(true);
  let generation = 0;
  const query = (options) => search.updateQuery({ caseSensitive: false, regexp: false, wholeWord: false, generation: ++generation, ...options });
  return { view, counters, search, query };
}

test("plain-text search and replace take backslashes as typed", () => {
  const text = 'printf("a\\n");\nputs("C:\\\\dir");\n';
  const { view, counters, search, query } = searchIn(text);
  // Each counter names the query it counts: none yet when the search was turned on.
  assert.deepEqual(counters.at(-1), { count: 0, index: 0, generation: 0 });
  query({ search: "\\n", replace: "\\r\\n" });
  assert.deepEqual(counters.at(-1), { count: 1, index: 1, generation: 1 });
  search.replaceAll();
  query({ search: "C:\\\\dir", replace: "D:\\\\x" });
  assert.deepEqual(counters.at(-1), { count: 1, index: 1, generation: 2 });
  search.replaceAll();
  assert.equal(view.state.doc.toString(), 'printf("a\\r\\n");\nputs("D:\\\\x");\n');
});

test("regular expressions keep their escapes and group references", () => {
  const { view, counters, search, query } = searchIn("one task\ntwo task\n");
  query({ search: "(\\w+) task\\n", regexp: true, replace: "$1 chore;" });
  assert.deepEqual(counters.at(-1), { count: 2, index: 1, generation: 1 });
  search.replaceAll();
  assert.equal(view.state.doc.toString(), "one chore;two chore;");
});
