// Diff views against an original text: "inline" shows the changes inside the editor
// (the text stays editable and reported as usual); "split" shows the original beside an
// editable copy whose edits go to the editor. Compare sessions report their progress.
import { EditorView } from "@codemirror/view";
import { EditorState, Annotation } from "@codemirror/state";
import { MergeView, unifiedMergeView } from "@codemirror/merge";

const mirrored = Annotation.define();
const COMPARE_TIMEOUT_MS = 10000;
// The exact diff shown in the view: no scan limit, but never more than a few seconds of work
// on the page's own thread.
const EXACT = { scanLimit: 1e9, timeout: 5000 };

export class DiffController {
  /**
   * host: {
   *   view(): main EditorView, container: element for the split view, diffCompartment,
   *   extensionsFor(readOnly, editable): extensions for the split editors (editable: the copy),
   *   post(method, params), postCompare(kind)
   * }
   */
  constructor(host) {
    this.host = host;
    this.active = null; // { mode, source, originalText, merge? }
    this.useWorker = true;
    this.worker = null;
    this.session = 0;
  }

  isActive() {
    return this.active !== null;
  }

  setUseCompareWorker(enabled) {
    this.useWorker = enabled;
    if (enabled || !this.worker) return;
    // A compare still waiting for the worker is finished here, so its session does not stay "partial".
    this.stopWorker();
    if (this.active?.source === "compare") this.startCompare();
  }

  enter({ originalText, mode, source }) {
    this.teardown();
    this.active = { mode, source, originalText };
    this.show(originalText, source === "compare" ? { scanLimit: 500, timeout: 1000 } : undefined);
    this.host.post("notifyDiffModeEntered", { mode });
    if (source === "compare") this.startCompare();
  }

  exit() {
    this.teardown();
    this.host.post("notifyDiffModeExited", {});
  }

  /** Leaves the diff view on a new commit; reports the exit only if it was in one. */
  exitForCommit() {
    if (!this.active) return;
    this.exit();
  }

  updateOriginalText(originalText) {
    if (!this.active) return;
    this.active.originalText = originalText;
    this.show(originalText, this.active.diffConfig);
    if (this.active.source === "compare") this.startCompare();
  }

  show(originalText, diffConfig) {
    const view = this.host.view();
    this.active.diffConfig = diffConfig;
    if (this.active.mode === "inline") {
      view.dispatch({
        effects: this.host.diffCompartment.reconfigure(
          unifiedMergeView({ original: originalText, mergeControls: false, highlightChanges: true, gutter: true, diffConfig }),
        ),
      });
      return;
    }
    if (this.active.merge) {
      this.active.merge.destroy();
      this.active.merge = null;
    }
    const container = this.host.container;
    container.textContent = "";
    // The copy's edits and selection go to the editor, so selection reports, "insertText" at
    // the selection and the selection answers follow what the user sees.
    const sync = EditorView.updateListener.of((update) => {
      if (update.transactions.some((tr) => tr.annotation(mirrored))) return;
      if (update.docChanged) {
        view.dispatch({ changes: update.changes, selection: update.state.selection, annotations: mirrored.of(true), userEvent: "input.diff" });
      } else if (update.selectionSet) {
        view.dispatch({ selection: update.state.selection, annotations: mirrored.of(true) });
      }
    });
    const separator = view.state.lineBreak;
    this.active.merge = new MergeView({
      a: { doc: originalText, extensions: [...this.host.extensionsFor(true, false), EditorState.lineSeparator.of(separator)] },
      b: {
        doc: view.state.doc,
        extensions: [...this.host.extensionsFor(view.state.readOnly, true), EditorState.lineSeparator.of(separator), sync],
      },
      parent: container,
      highlightChanges: true,
      gutter: true,
      diffConfig,
    });
    document.body.classList.add("diff-split");
  }

  /**
   * Main-editor changes and selections not made through the split view are mirrored into its
   * copy (program edits, search matches, select all), so they show where the user looks.
   */
  mainChanged(update) {
    const merge = this.active?.merge;
    if (!merge || !(update.docChanged || update.selectionSet) || update.transactions.some((tr) => tr.annotation(mirrored))) return;
    const selection = update.state.selection.asSingle();
    if (update.docChanged) merge.b.dispatch({ changes: update.changes, selection, annotations: mirrored.of(true) });
    else merge.b.dispatch({ selection, scrollIntoView: true, annotations: mirrored.of(true) });
  }

  /** Read-only follows the editor into the split copy. */
  refreshExtensions() {
    if (this.active?.merge) this.show(this.active.originalText, this.active.diffConfig);
  }

  teardown() {
    this.stopWorker();
    this.session++;
    if (!this.active) return;
    if (this.active.merge) this.active.merge.destroy();
    this.host.container.textContent = "";
    document.body.classList.remove("diff-split");
    const view = this.host.view();
    view.dispatch({ effects: this.host.diffCompartment.reconfigure([]) });
    this.active = null;
  }

  stopWorker() {
    if (this.worker) {
      this.worker.terminate();
      this.worker = null;
    }
    clearTimeout(this.workerTimer);
  }

  /**
   * Compare sessions: "loading" at once; the view first shows a quick (possibly coarse)
   * diff, reported "partial" when a worker is computing the exact one; "ready" once the
   * exact diff is shown; "timedOut" when the worker gives no answer in time (the quick
   * diff stays). Without the worker the exact diff is computed here: "ready".
   */
  startCompare() {
    const session = ++this.session;
    this.stopWorker();
    this.host.postCompare("loading");
    const a = this.active.originalText;
    const b = this.host.view().state.doc.toString();
    let worker = null;
    if (this.useWorker && typeof Worker !== "undefined") {
      try {
        worker = new Worker("compare-worker.js");
      } catch {
        worker = null;
      }
    }
    if (!worker) {
      this.show(a, EXACT);
      this.host.postCompare("ready");
      return;
    }
    this.worker = worker;
    this.host.postCompare("partial");
    worker.onmessage = (event) => {
      if (session !== this.session || !this.active) return;
      this.stopWorker();
      if (event.data.error) {
        this.host.postCompare("timedOut");
        return;
      }
      this.show(this.active.originalText, EXACT);
      this.host.postCompare("ready");
    };
    worker.onerror = () => {
      if (session !== this.session) return;
      this.stopWorker();
      this.show(a, EXACT);
      this.host.postCompare("ready");
    };
    this.workerTimer = setTimeout(() => {
      if (session !== this.session) return;
      this.stopWorker();
      this.host.postCompare("timedOut");
    }, COMPARE_TIMEOUT_MS);
    worker.postMessage({ id: session, a, b });
  }
}
