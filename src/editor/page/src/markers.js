// Change markers against the committed baseline, for the program's indicator strip.
// Ratios are of the document's line count: a marker's top is the ratio of lines above
// it, its height the ratio of lines it covers (0 for a deletion, drawn as a tick).
import { Chunk } from "@codemirror/merge";

export function computeMarkers(baseline, doc) {
  const lines = Math.max(doc.lines, 1);
  const markers = [];
  for (const chunk of Chunk.build(baseline, doc, { scanLimit: 5000, timeout: 500 })) {
    const fromB = Math.min(chunk.fromB, doc.length);
    const startLine = doc.lineAt(fromB).number;
    if (chunk.fromB >= chunk.toB) {
      markers.push({ topRatio: (startLine - 1) / lines, heightRatio: 0, status: "deleted" });
      continue;
    }
    // toB is past the chunk's last line break; the chunk ends on the line before it.
    const endLine = doc.lineAt(Math.max(fromB, Math.min(chunk.toB, doc.length + 1) - 1)).number;
    const status = chunk.fromA >= chunk.toA ? "added" : "modified";
    markers.push({ topRatio: (startLine - 1) / lines, heightRatio: (endLine - startLine + 1) / lines, status });
  }
  return markers;
}
