// Worker of compare sessions: computes the exact line diff off the main thread so a
// huge comparison cannot freeze the page. Answers {id, changes} or {id, error}.
import { diff } from "@codemirror/merge";

self.onmessage = (event) => {
  const { id, a, b } = event.data;
  try {
    const changes = diff(a, b, { scanLimit: 1e9 }).map((c) => [c.fromA, c.toA, c.fromB, c.toB]);
    self.postMessage({ id, changes });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
