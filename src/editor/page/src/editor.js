// The editor controller: one CodeMirror view, the document's modes and appearance, and
// every report the page sends to the program about it.
import { EditorState, Compartment, EditorSelection, Transaction, Prec } from "@codemirror/state";
import {
  EditorView, keymap, drawSelection, highlightActiveLine, lineNumbers, highlightSpecialChars, dropCursor,
  rectangularSelection, crosshairCursor, highlightActiveLineGutter, runScopeHandlers,
} from "@codemirror/view";
import { history, historyKeymap, defaultKeymap, indentWithTab, undo, redo, undoDepth, redoDepth } from "@codemirror/commands";
import { indentOnInput, bracketMatching, foldGutter, foldKeymap, LanguageDescription } from "@codemirror/language";
import {
  closeBrackets, closeBracketsKeymap, autocompletion, completionKeymap, completionStatus, currentCompletions,
} from "@codemirror/autocomplete";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { ChangeReporter } from "./changeReporter.js";
import { detectLineSeparator, toTextOffset, toDocPos, textLength, normaliseLineBreaks } from "./lineBreaks.js";
import { FALLBACK_APPEARANCE, pickAppearance } from "./appearance.js";
import { codeTheme } from "./codeThemes.js";
import { livePreview, imageSourceRange } from "./livePreview.js";
import { largeLivePreview, LARGE_MARKDOWN_LENGTH, streamedPart } from "./largeMarkdown.js";
import { WikiLinkSyntax, wikilinkCompletionSource } from "./wikilinks.js";
import { searchExtensions, SearchController, setSearchEnabled } from "./search.js";
import { setSearchQuery, getSearchQuery } from "@codemirror/search";
import { DiffController } from "./diffView.js";
import { deletedLineStyles } from "./deletedLines.js";
import { computeMarkers } from "./markers.js";
import { findHeadings } from "./slug.js";
import { PdfExport } from "./pdfExport.js";
import { isMarkdownFilename } from "./editorMode.js";
import { typedCharacter, keymapBinds } from "./keptKeys.js";
import { undoTimes, topUndoStep, topRedoStep, windowStepFirst } from "./undoTimes.js";

// Keeps special-character markers on their characters through edits above the view.
import "./matchDecoratorPatch.js";

// The editor's own parts (tooltips, completion, panels) follow the Markdown theme's brightness.
const MARKDOWN_DARK = EditorView.theme({}, { dark: true });
const MARKDOWN_LIGHT = EditorView.theme({}, { dark: false });

const HOVER_DELAY_MS = 350;
const MARKERS_DELAY_MS = 300;
const EDGE_PX = 4;

/**
 * Settles when the page is next idle: after its pending input and the next frame. A hidden
 * page takes no input and draws no frames (its timers and idle time are throttled), so there
 * it settles at once.
 */
function whenIdle() {
  if (document.visibilityState !== "visible") return Promise.resolve();
  return new Promise((resolve) => {
    if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(() => resolve(), { timeout: 100 });
    else requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

export class EditorController {
  constructor({ parent, splitContainer, bridge }) {
    this.bridge = bridge;
    this.appearance = { ...FALLBACK_APPEARANCE };
    this.filename = "";
    this.markdownFile = false;
    this.largeDocument = false;
    // The length of the text still to come while a large document arrives in parts.
    this.remaining = 0;
    this.sourceMode = false;
    this.softWrap = true;
    this.readOnly = false;
    // The scripts of the HTML blocks' frames do not run (the program asks it with a commit).
    this.holdsBlockScripts = false;
    // True from a content load's begin to its commit: the text on screen is about to be
    // replaced, and an edit made to it now would never reach the program.
    this.awaitingContent = false;
    // Keys that reached the text while a new one was on its way, for the new text (in the
    // order typed); and the promise of their being applied, once that is due.
    this.keptKeys = [];
    this.keptKeysApplied = null;
    this.version = 0;
    this.imageGeneration = 0;
    this.separator = "\n";
    this.wikiFiles = [];
    this.baseline = null;
    this.lastMarkers = null;
    this.sent = { undo: { undoSteps: 0, redoSteps: 0, undoKind: "typing", redoKind: "typing" }, hasSelection: false, height: -1, scrollTop: -1, dragActive: false };
    this.c = {
      language: new Compartment(), mode: new Compartment(), theme: new Compartment(), wrap: new Compartment(),
      readOnly: new Compartment(), diff: new Compartment(),
    };
    this.languageToken = 0;
    // Each change set says how many key presses the page had taken when it went: the program keeps
    // the keys it handed on after those, for a page that goes before it reports them.
    this.reporter = new ChangeReporter((payload) =>
      this.bridge.post("core", "notifyContentChanged", { ...payload, keys: this.taken.keys }));
    this.renderer = null;
    this.search = new SearchController(
      () => this.view,
      (counter) => this.post("search", "notifySearchCounterChanged", counter),
      () => this.revealSelection(),
    );
    this.diff = new DiffController({
      view: () => this.view,
      container: splitContainer,
      diffCompartment: this.c.diff,
      extensionsFor: (readOnly, editable) => this.splitExtensions(readOnly, editable),
      post: (method, params) => this.post("diff", method, params),
      postCompare: (kind) => this.post("diff", "notifyCompareSessionChanged", { kind }),
    });
    this.pdf = new PdfExport({
      text: () => this.getText(),
      isMarkdown: () => this.markdownFile,
      render: () => this.loadRenderer(),
    });
    this.view = new EditorView({ state: this.createState(""), parent });
    this.applyAppearanceToDocument();
    this.view.scrollDOM.addEventListener("scroll", () => this.scheduleFrame("scroll", () => this.reportScroll()), { passive: true });
    window.addEventListener("mousemove", (e) => this.trackDrag(e), { passive: true });
    window.addEventListener("mouseup", () => this.endDrag());
    window.addEventListener("mouseup", (e) => this.onPointerReleased(e), true);
    // What the page has taken of the web view's input since it loaded, counted ahead of every
    // handler: the program asks until two answers agree, which tells it that nothing it sent
    // before the first is still on its way (the web view sends one event at a time, and a call
    // made later comes after the events sent before it).
    this.taken = { keys: 0, releases: 0 };
    this.clicksReported = Promise.resolve();
    window.addEventListener("keydown", () => { this.taken.keys++; }, true);
    window.addEventListener("mouseup", () => { this.taken.releases++; }, true);
  }

  /**
   * What the page has taken so far, once the turns its input asked for have run and the edits
   * it made are reported and answered.
   */
  async inputTaken() {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await this.settleContentChanges();
    await this.clicksReported;
    // Keys typed into a frame of the page (an HTML block's) are the frame's, not counted here.
    const inFrame = document.activeElement?.tagName === "IFRAME";
    return { keys: this.taken.keys, releases: this.taken.releases, inFrame };
  }

  /** Posts a message; failures are the program's to log, the page carries on. */
  post(moduleName, methodName, params = {}) {
    return this.bridge.post(moduleName, methodName, params).catch(() => {});
  }

  // --- State and extensions

  get renderMode() {
    return this.markdownFile && !this.sourceMode ? "markdown" : "code";
  }

  createState(text) {
    return EditorState.create({
      doc: text,
      extensions: [
        EditorState.lineSeparator.of(this.separator),
        this.baseExtensions(),
        this.c.language.of(this.languageExtension()),
        this.c.mode.of(this.modeExtensions()),
        this.c.theme.of(this.themeExtensions()),
        this.c.wrap.of(this.softWrap ? EditorView.lineWrapping : []),
        this.c.readOnly.of(this.readOnlyFacet()),
        this.c.diff.of([]),
      ],
    });
  }

  /** Read-only when the program asks, and while a new text is on its way. */
  readOnlyFacet() {
    return EditorState.readOnly.of(this.readOnly || this.awaitingContent);
  }

  baseExtensions() {
    return [
      // Ahead of every other key handling: a key for a text still on its way changes nothing now.
      Prec.highest(EditorView.domEventHandlers({ keydown: (e) => this.keepKeyForNewText(e) })),
      highlightSpecialChars(),
      history(),
      undoTimes,
      drawSelection(),
      dropCursor(),
      EditorState.allowMultipleSelections.of(true),
      indentOnInput(),
      bracketMatching(),
      closeBrackets(),
      rectangularSelection(),
      crosshairCursor(),
      autocompletion({ override: [wikilinkCompletionSource(() => (this.markdownFile ? this.wikiFiles : []))], icons: false }),
      keymap.of([
        // Before the standard keys, whose Escape would only collapse a selection with the find bar open.
        { key: "Escape", run: (view) => this.escape(view) },
        ...closeBracketsKeymap,
        ...completionKeymap,
        ...defaultKeymap,
        ...historyKeymap,
        ...foldKeymap,
        indentWithTab,
      ]),
      searchExtensions(),
      EditorView.clipboardInputFilter.of((text, state) => normaliseLineBreaks(text, state.lineBreak)),
      EditorView.updateListener.of((update) => this.onUpdate(update)),
      EditorView.domEventHandlers({
        mousedown: (e) => this.onMouseDown(e),
        click: (e) => this.onClick(e),
        auxclick: (e) => this.onAuxClick(e),
        contextmenu: (e) => this.onContextMenu(e),
        mouseover: (e) => this.onMouseOver(e),
        mouseout: (e) => this.onMouseOut(e),
        copy: (e) => this.onCopy(e, false),
        cut: (e) => this.onCopy(e, true),
        paste: (e) => this.onPaste(e),
      }),
    ];
  }

  languageExtension() {
    if (this.markdownFile) {
      return this.largeDocument ? [] : markdown({ base: markdownLanguage, codeLanguages: languages, extensions: [WikiLinkSyntax] });
    }
    return this.codeLanguage ?? [];
  }

  modeExtensions() {
    if (this.renderMode === "markdown") {
      // The images' generation beside the content's: asked to load its pictures again, the
      // page gives them new addresses, which the web view has never answered.
      const options = {
        version: () => (this.imageGeneration ? `${this.version}.${this.imageGeneration}` : this.version),
        blockScripts: () => !this.holdsBlockScripts,
      };
      return [
        this.largeDocument ? largeLivePreview(options) : [livePreview(options), deletedLineStyles()],
        EditorView.contentAttributes.of({ spellcheck: "true", class: "md-live" }),
      ];
    }
    return [lineNumbers(), highlightActiveLineGutter(), foldGutter(), highlightActiveLine()];
  }

  themeExtensions() {
    if (this.renderMode !== "markdown") {
      const theme = codeTheme(this.appearance.codeTheme);
      return [theme.chrome, theme.highlight];
    }
    // Code inside Markdown sits on the Markdown theme's background: a code theme of the
    // other brightness would be unreadable there, so its counterpart is used instead.
    let theme = codeTheme(this.appearance.codeTheme);
    if (theme.dark !== this.appearance.isDark) theme = codeTheme(this.appearance.isDark ? "github-dark" : "github-light");
    return [theme.highlight, this.appearance.isDark ? MARKDOWN_DARK : MARKDOWN_LIGHT];
  }

  splitExtensions(readOnly, editable) {
    return [
      // The editable copy shares the editor's selection, so the editor's clipboard handling serves it.
      editable ? EditorView.domEventHandlers({ copy: (e) => this.onCopy(e, false), cut: (e) => this.onCopy(e, true), paste: (e) => this.onPaste(e) }) : [],
      this.languageExtension(),
      this.themeExtensions(),
      this.softWrap ? EditorView.lineWrapping : [],
      EditorState.readOnly.of(readOnly),
      lineNumbers(),
      highlightSpecialChars(),
      drawSelection(),
      history(),
      keymap.of([{ key: "Escape", run: (view) => this.escape(view) }, ...defaultKeymap]),
      EditorView.clipboardInputFilter.of((text, state) => normaliseLineBreaks(text, state.lineBreak)),
      EditorView.updateListener.of((update) => {
        if (update.focusChanged) this.post("core", "notifyFocusChanged", { hasFocus: update.view.hasFocus });
      }),
    ];
  }

  /** Loads the language of a non-Markdown file by its name; applied if the document is still the same. */
  loadLanguage() {
    const token = ++this.languageToken;
    if (this.markdownFile) return;
    const description = LanguageDescription.matchFilename(languages, this.filename);
    if (!description) return;
    description.load().then(
      (support) => {
        if (token !== this.languageToken) return;
        this.codeLanguage = support;
        this.view.dispatch({ effects: this.c.language.reconfigure(support) });
      },
      () => {},
    );
  }

  reconfigureMode() {
    this.view.dispatch({
      effects: [
        this.c.language.reconfigure(this.languageExtension()),
        this.c.mode.reconfigure(this.modeExtensions()),
        this.c.theme.reconfigure(this.themeExtensions()),
      ],
    });
    this.loadLanguage();
    this.applyAppearanceToDocument();
  }

  // --- Content

  beginContentLoad(version) {
    this.reporter.beginLoad(version);
    this.loadingVersion = version;
    // Quietly read-only until the commit: keys typed meanwhile change nothing, rather than
    // change a text that is then replaced without a word.
    if (this.reporter.loading && !this.awaitingContent) {
      this.awaitingContent = true;
      this.view.dispatch({ effects: this.c.readOnly.reconfigure(this.readOnlyFacet()) });
    }
  }

  commitContentLoad({ text, filename, version, appearance, remaining = 0, readOnly = false, holdsBlockScripts = false }) {
    this.diff.exitForCommit();
    Object.assign(this.appearance, appearance);
    const sameFile = filename === this.filename && this.reporter.epoch !== null;
    const previousSelection = this.view.state.selection.main;
    const previousScroll = this.view.scrollDOM.scrollTop;
    if (filename !== this.filename) this.codeLanguage = null;
    this.filename = filename;
    this.markdownFile = isMarkdownFilename(filename);
    // A document arriving in parts is judged by its whole length from its first part on.
    this.largeDocument = this.markdownFile && text.length + remaining >= LARGE_MARKDOWN_LENGTH;
    this.remaining = remaining;
    this.separator = detectLineSeparator(text);
    this.version = version;
    // A text that opens read-only is read-only before any key kept for it is applied.
    this.readOnly = readOnly;
    this.holdsBlockScripts = holdsBlockScripts;
    document.body.classList.toggle("read-only", readOnly);
    this.awaitingContent = false;
    const searchOn = this.search.enabled;
    const query = getSearchQuery(this.view.state);
    // A new state: no undo history across documents, and no change report for the text.
    this.view.setState(this.createState(text));
    this.reporter.commit(version, this.separator, remaining);
    const effects = [];
    if (searchOn) effects.push(setSearchEnabled.of(true), setSearchQuery.of(query));
    const spec = { effects };
    if (sameFile) {
      // Committed again (e.g. after the program repaired its copy): keep the place.
      const len = this.view.state.doc.length;
      spec.selection = EditorSelection.single(Math.min(previousSelection.anchor, len), Math.min(previousSelection.head, len));
    }
    this.view.dispatch(spec);
    if (sameFile) this.view.scrollDOM.scrollTop = previousScroll;
    else this.view.scrollDOM.scrollTop = 0;
    this.loadLanguage();
    this.applyAppearanceToDocument();
    this.reportMode();
    this.reportUndoState();
    this.reportSelection();
    if (searchOn) this.search.postCounter();
    if (this.baseline !== null) this.scheduleMarkers();
    this.applyKeptKeysSoon();
    return true;
  }

  /**
   * The next part of the document committed last under `version`, appended at its end with
   * `remaining` still to come. Not an edit: no undo step, no change report (the program has
   * the whole text). False for a part of another load, or when nothing more was expected.
   * The answer, and with it the next part, comes once the page is idle again (the part drawn,
   * the input that came meanwhile handled), so a key never waits behind a run of parts.
   */
  appendContentPart({ text, version, remaining }) {
    if (version !== this.version || this.remaining === 0 || this.reporter.loading) return false;
    const end = this.view.state.doc.length;
    this.view.dispatch({
      changes: { from: end, insert: text },
      annotations: [Transaction.addToHistory.of(false), streamedPart.of(remaining)],
    });
    this.remaining = remaining;
    this.applyKeptKeysSoon();
    return whenIdle().then(() => true);
  }

  getText() {
    return this.view.state.sliceDoc();
  }

  /** The whole text for the program: refused while a part is still to come. */
  getWholeText() {
    if (this.remaining > 0) throw new Error("The document is still loading");
    return this.getText();
  }

  textOffset(pos) {
    return toTextOffset(this.view.state.doc, pos, this.separator);
  }

  docPos(offset) {
    return toDocPos(this.view.state.doc, offset, this.separator);
  }

  insertText({ text, from, to }) {
    const state = this.view.state;
    const insert = normaliseLineBreaks(text, this.separator);
    if (from === null) {
      this.view.dispatch(state.replaceSelection(insert), { userEvent: "input.insert", scrollIntoView: true });
      return;
    }
    const length = textLength(state.doc, this.separator);
    if (to > length) throw new RangeError(`insertText: range ${from}..${to} is outside the text (length ${length})`);
    const a = this.docPos(from);
    const b = this.docPos(to);
    const inserted = state.toText(insert).length;
    this.view.dispatch({
      changes: { from: a, to: b, insert },
      selection: { anchor: a + inserted },
      userEvent: "input.insert",
      scrollIntoView: true,
    });
  }

  /**
   * Loads the document's pictures again: the folders the program may read them from changed,
   * so a picture refused before may show now, and one shown may be refused.
   */
  reloadImages() {
    this.imageGeneration += 1;
    if (this.renderMode !== "markdown") return;
    this.view.dispatch({ effects: this.c.mode.reconfigure(this.modeExtensions()) });
  }

  // --- Undo

  getUndoState() {
    return { canUndo: undoDepth(this.view.state) > 0, canRedo: redoDepth(this.view.state) > 0 };
  }

  /** The undo state as reported: each way's next step, when it took its place and what it did. */
  undoReport() {
    const state = this.view.state;
    const undoStep = topUndoStep(state);
    const redoStep = topRedoStep(state);
    return {
      ...this.getUndoState(),
      undoTime: Math.round(undoStep?.at ?? 0),
      redoTime: Math.round(redoStep?.at ?? 0),
      undoKind: undoStep?.kind ?? "typing",
      redoKind: redoStep?.kind ?? "typing",
    };
  }

  // The window's step (a file's rename, move or trip to the Trash) is asked for when it is the
  // later one (`fileStepTime`), or when the text has nothing to undo. Never past text edits of
  // a read-only text still pending: those are the text's own steps, and later.
  undo(fallbackToFileUndo, fileStepTime = 0) {
    if (windowStepFirst(topUndoStep(this.view.state), fallbackToFileUndo, fileStepTime)) {
      this.post("core", "requestFileUndo", { direction: "undo" });
      return false;
    }
    return undoDepth(this.view.state) > 0 ? undo(this.view) : false;
  }

  redo(fallbackToFileUndo, fileStepTime = 0) {
    if (windowStepFirst(topRedoStep(this.view.state), fallbackToFileUndo, fileStepTime)) {
      this.post("core", "requestFileUndo", { direction: "redo" });
      return false;
    }
    return redoDepth(this.view.state) > 0 ? redo(this.view) : false;
  }

  // --- Selection

  getSelectionRange() {
    const { from, to } = this.view.state.selection.main;
    const line = this.view.state.doc.lineAt(from);
    return { from: this.textOffset(from), to: this.textOffset(to), atLineStart: from === line.from };
  }

  selectedText() {
    const state = this.view.state;
    return state.selection.ranges.filter((r) => !r.empty).map((r) => state.sliceDoc(r.from, r.to)).join(this.separator);
  }

  /**
   * The HTML renderer, loaded on first use: only "Copy as HTML" and PDF export need it, so a
   * page starts without parsing it.
   */
  async loadRenderer() {
    if (!this.renderer) {
      const { createRenderer } = await import("./render.js");
      this.renderer ??= createRenderer(() => this.version);
    }
    return this.renderer;
  }

  /** The selection as HTML (the selection and the file's kind as they are at the call). */
  async getSelectedHTML() {
    const text = this.selectedText();
    if (!text) return "";
    const markdown = this.markdownFile;
    const renderer = await this.loadRenderer();
    return markdown ? renderer.markdown(text) : renderer.code(text);
  }

  selectAll() {
    this.view.dispatch({ selection: { anchor: 0, head: this.view.state.doc.length }, userEvent: "select" });
  }

  focus() {
    // In the split diff view the editable copy is the one on screen.
    (this.diff.active?.merge?.b ?? this.view).focus();
  }

  posAtCoords({ x, y }) {
    // In the split diff view the editable copy (same text) is the one on screen.
    const pos = (this.diff.active?.merge?.b ?? this.view).posAtCoords({ x, y }, false);
    return pos === null || pos === undefined ? null : { pos: this.textOffset(pos) };
  }

  // --- Modes and appearance

  setReadOnly(readOnly) {
    this.readOnly = readOnly;
    this.view.dispatch({ effects: this.c.readOnly.reconfigure(this.readOnlyFacet()) });
    document.body.classList.toggle("read-only", readOnly);
    this.diff.refreshExtensions();
  }

  setSoftWrap(enabled) {
    this.softWrap = enabled;
    this.view.dispatch({ effects: this.c.wrap.reconfigure(enabled ? EditorView.lineWrapping : []) });
    this.reportMode();
  }

  setSourceMode(enabled) {
    const before = this.renderMode;
    this.sourceMode = enabled;
    if (this.renderMode !== before) this.reconfigureMode();
    this.reportMode();
  }

  applyAppearance(args) {
    const values = pickAppearance(args);
    const before = { ...this.appearance };
    Object.assign(this.appearance, values);
    if (before.codeTheme !== this.appearance.codeTheme || before.isDark !== this.appearance.isDark) {
      this.view.dispatch({ effects: this.c.theme.reconfigure(this.themeExtensions()) });
    }
    this.applyAppearanceToDocument();
    if (before.fontSize !== this.appearance.fontSize || before.editorFont !== this.appearance.editorFont ||
        before.codeFont !== this.appearance.codeFont || before.fullWidth !== this.appearance.fullWidth) {
      this.view.requestMeasure();
    }
  }

  applyAppearanceToDocument() {
    const a = this.appearance;
    const root = document.documentElement.style;
    root.setProperty("--editor-font", a.editorFont);
    root.setProperty("--code-font", a.codeFont);
    root.setProperty("--font-size", `${a.fontSize}px`);
    const body = document.body.classList;
    body.toggle("dark", a.isDark);
    body.toggle("light", !a.isDark);
    body.toggle("full-width", a.fullWidth);
    body.toggle("mode-markdown", this.renderMode === "markdown");
    body.toggle("mode-code", this.renderMode !== "markdown");
    for (const cls of [...body]) if (cls.startsWith("md-theme-")) body.remove(cls);
    body.add(`md-theme-${a.mdTheme === "default" ? (a.isDark ? "default-dark" : "default-light") : a.mdTheme}`);
  }

  // --- Baseline markers and headings

  setBaseline(text) {
    this.baseline = text;
    this.lastMarkers = null;
    this.reportMarkers();
  }

  scheduleMarkers() {
    clearTimeout(this.markersTimer);
    this.markersTimer = setTimeout(() => this.reportMarkers(), MARKERS_DELAY_MS);
  }

  reportMarkers() {
    clearTimeout(this.markersTimer);
    if (this.baseline === null) return;
    const state = this.view.state;
    const markers = computeMarkers(state.toText(this.baseline), state.doc);
    const json = JSON.stringify(markers);
    if (json === this.lastMarkers) return;
    this.lastMarkers = json;
    this.post("core", "notifyDiffIndicatorData", { markers });
  }

  setWikilinkFiles(files) {
    this.wikiFiles = files;
  }

  scrollToHeading(slug) {
    const wanted = slug.toLowerCase();
    let decoded = wanted;
    try {
      decoded = decodeURIComponent(wanted);
    } catch {
      // not percent-encoded
    }
    const heading = findHeadings(this.getText()).find((h) => h.slug === wanted || h.slug === decoded);
    if (!heading) return false;
    const pos = this.docPos(heading.offset);
    this.view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: "start", yMargin: 12 }) });
    return true;
  }

  // --- Reports

  onUpdate(update) {
    if (update.docChanged) {
      for (const tr of update.transactions) {
        if (!tr.docChanged) continue;
        const remaining = tr.annotation(streamedPart);
        if (remaining !== undefined) this.reporter.appended(tr.startState.doc, tr.state.doc, remaining);
        else this.reporter.record(tr.changes, tr.startState.doc, tr.state.doc);
      }
      this.search.documentChanged();
      if (this.baseline !== null) this.scheduleMarkers();
    }
    this.diff.mainChanged(update);
    this.reportCompletionList(update);
    this.reportUndoState();
    if (update.selectionSet || update.docChanged) this.reportSelection();
    if (update.focusChanged) this.post("core", "notifyFocusChanged", { hasFocus: update.view.hasFocus });
    if (update.heightChanged || update.geometryChanged) this.scheduleFrame("height", () => this.reportHeight());
  }

  // The log says when a completion list opens, and with how many names (once per opening).
  reportCompletionList(update) {
    const open = completionStatus(update.state) === "active";
    if (open === (completionStatus(update.startState) === "active")) return;
    if (open) this.post("core", "diagLog", { d: `Completion list shows ${currentCompletions(update.state).length} names` });
  }

  reportMode() {
    this.post("core", "notifyEditorModeChanged", { mode: this.renderMode, softWrap: this.softWrap });
  }

  // Told when a step comes or goes (not when typing joins the last one): whether each way is
  // open, and when and what its next step was.
  reportUndoState() {
    const report = this.undoReport();
    const undoSteps = undoDepth(this.view.state);
    const redoSteps = redoDepth(this.view.state);
    const sent = this.sent.undo;
    if (sent && sent.undoSteps === undoSteps && sent.redoSteps === redoSteps && sent.undoKind === report.undoKind &&
        sent.redoKind === report.redoKind) return;
    this.sent.undo = { undoSteps, redoSteps, undoKind: report.undoKind, redoKind: report.redoKind };
    this.post("core", "notifyUndoStateChanged", report);
  }

  reportSelection() {
    const hasSelection = this.view.state.selection.ranges.some((r) => !r.empty);
    if (hasSelection === this.sent.hasSelection) return;
    this.sent.hasSelection = hasSelection;
    this.post("core", "notifySelectionChanged", { hasSelection });
  }

  reportHeight() {
    const height = Math.round(this.view.contentHeight);
    if (height === this.sent.height) return;
    this.sent.height = height;
    this.post("core", "notifyContentHeightChanged", { height });
  }

  reportScroll() {
    const scrollTop = Math.round(this.view.scrollDOM.scrollTop);
    if (scrollTop === this.sent.scrollTop) return;
    this.sent.scrollTop = scrollTop;
    this.post("core", "notifyScrollPositionChanged", { scrollTop });
  }

  setScrollTop(scrollTop) {
    this.view.scrollDOM.scrollTop = scrollTop;
  }

  /** Asks the host to bring the main selection into view (document coordinates of its lines). */
  revealSelection() {
    const { from, to } = this.view.state.selection.main;
    const top = this.view.lineBlockAt(from).top;
    const bottom = this.view.lineBlockAt(to).bottom;
    this.post("core", "requestContentReveal", { top, bottom });
  }

  scheduleFrame(key, fn) {
    this.frames ??= new Map();
    if (this.frames.has(key)) return;
    this.frames.set(key, requestAnimationFrame(() => {
      this.frames.delete(key);
      fn();
    }));
  }

  // --- Keys that reach the text while a new one is on its way

  /**
   * A key the program had sent before it announced a new text can reach the page after the
   * announcement. The text on screen is about to go, so the key does not change it; it is
   * kept, and applied to the new text once that is committed (and whole, when it arrives in
   * parts), after the keys kept before it. Keys that come while some are kept wait behind them.
   * Only keys the text itself takes are kept: a typed character, or a key the editor's keymap
   * binds. Any other key (the program's commands) goes on as ever, back to the program.
   */
  keepKeyForNewText(e) {
    if (!this.awaitingContent && this.keptKeys.length === 0) return false;
    // An input method's keys compose text of their own.
    if (e.isComposing || e.keyCode === 229) return false;
    if (typedCharacter(e) === null && !keymapBinds(this.view.state, e)) return false;
    this.keptKeys.push(e);
    return true;
  }

  /** Applies the kept keys on a later turn, once the program has the commit's answer. */
  applyKeptKeysSoon() {
    if (this.keptKeys.length === 0 || this.keptKeysApplied) return;
    this.keptKeysApplied = new Promise((resolve) => {
      setTimeout(() => {
        this.keptKeysApplied = null;
        // Another text announced meanwhile, or the rest of this one still on its way: they wait on.
        if (!this.awaitingContent && this.remaining === 0) this.applyKeptKeys();
        resolve();
      }, 0);
    });
  }

  /** Each kept key as the editor takes a key: its keymap first, else the character typed. */
  applyKeptKeys() {
    const keys = this.keptKeys;
    this.keptKeys = [];
    for (const e of keys) {
      if (runScopeHandlers(this.view, e, "editor")) continue;
      const text = typedCharacter(e);
      if (text !== null) this.typeText(text);
    }
  }

  /** `text` typed at the selection, through the input handlers (closing brackets, completion). */
  typeText(text) {
    const view = this.view;
    if (view.state.readOnly) return;
    const { from, to } = view.state.selection.main;
    const typed = () => view.state.update(view.state.replaceSelection(text), { userEvent: "input.type", scrollIntoView: true });
    if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, typed))) view.dispatch(typed());
  }

  /** Settles once the kept keys due are applied and every edit is reported and answered. */
  async settleContentChanges() {
    if (this.keptKeysApplied) await this.keptKeysApplied;
    await this.reporter.idle();
    return true;
  }

  // --- Keys and pointer

  escape(view) {
    if (completionStatus(view.state) !== null) return false;
    const sel = view.state.selection;
    // With the find bar open, Escape closes it and the found match stays selected. Without it,
    // Escape first makes a selection (or several) one caret.
    if (!this.search.enabled && (sel.ranges.length > 1 || sel.ranges.some((r) => !r.empty))) {
      view.dispatch({ selection: EditorSelection.cursor(sel.main.head) });
      return true;
    }
    this.post("core", "notifyEscapeToSidebar", {});
    return true;
  }

  linkAt(target) {
    const el = target instanceof Element ? target.closest("[data-url], [data-target]") : null;
    if (!el || !this.view.contentDOM.contains(el)) return null;
    return el.hasAttribute("data-url")
      ? { el, kind: "markdown", value: el.getAttribute("data-url") }
      : { el, kind: "wikilink", value: el.getAttribute("data-target") };
  }

  follow(link, newTab) {
    // The link's tooltip does not stay behind over what the link opens.
    this.clearHover();
    const disposition = newTab ? "newTab" : "current";
    if (link.kind === "wikilink") this.post("core", "notifyWikilinkTapped", { target: link.value, disposition });
    else this.post("core", "notifyLinkTapped", { url: link.value, disposition });
  }

  onMouseDown(e) {
    this.pressedLink = null;
    const link = this.linkAt(e.target);
    if (link && e.button === 0 && !e.shiftKey && !e.altKey) {
      const newTab = e.ctrlKey || e.metaKey;
      if (newTab || link.el.classList.contains("cm-md-live")) {
        // A rendered link is followed on click; the caret stays where it was.
        this.pressedLink = { link, newTab };
        e.preventDefault();
        return true;
      }
    }
    if (link && e.button === 1) {
      // No primary-selection paste on a link's middle click.
      e.preventDefault();
      return true;
    }
    if (e.button === 0) this.dragging = true;
    return false;
  }

  onClick(e) {
    const pressed = this.pressedLink;
    this.pressedLink = null;
    if (!pressed) return false;
    const link = this.linkAt(e.target);
    if (!link || link.value !== pressed.link.value) return false;
    e.preventDefault();
    this.follow(link, pressed.newTab || e.ctrlKey || e.metaKey);
    return true;
  }

  /**
   * The program holds the keys typed after a click until the page has handled it: a click may
   * follow a link. The release's click runs in the same task, so the next turn tells it.
   */
  onPointerReleased(e) {
    if (e.button !== 0 && e.button !== 1) return;
    const reported = new Promise((resolve) => {
      setTimeout(() => {
        // The editor leaves the document's selection alone while the button is down: put it
        // where the click put the editor's, so a key typed right after the click (the program
        // holds keys until this post) is typed there, not at the caret before the click.
        if (this.view.hasFocus) this.view.dispatch({ selection: this.view.state.selection });
        resolve(this.post("core", "notifyPointerReleased", {}));
      }, 0);
    });
    // What the page says it has taken includes this click only once the program has its report.
    this.clicksReported = Promise.all([this.clicksReported, reported]);
  }

  onAuxClick(e) {
    if (e.button !== 1) return false;
    const link = this.linkAt(e.target);
    if (!link) return false;
    e.preventDefault();
    this.follow(link, true);
    return true;
  }

  onContextMenu(e) {
    // No tooltip over the menu that opens now, also not one whose delay is still running.
    this.clearHover();
    const image = e.target instanceof Element ? e.target.closest(".cm-md-image") : null;
    if (image) {
      const range = this.imageSourceAt(image);
      if (range) {
        this.post("core", "notifyImageContextMenu", { imagePath: image.dataset.imagePath, sourceFrom: range.from, sourceTo: range.to });
      }
      return false;
    }
    const link = this.linkAt(e.target);
    if (!link) return false;
    // The program shows the link's own menu; the web view's would open beside it.
    e.preventDefault();
    this.post("core", "notifyLinkContextMenu", { kind: link.kind, value: link.value });
    return true;
  }

  /** UTF-16 range of the image Markdown whose rendered widget is `dom`. */
  imageSourceAt(dom) {
    let pos;
    try {
      pos = this.view.posAtDOM(dom);
    } catch {
      return null;
    }
    const best = imageSourceRange(this.view.state, pos);
    if (!best) return null;
    return { from: this.textOffset(best.from), to: this.textOffset(best.to) };
  }

  onMouseOver(e) {
    const link = this.linkAt(e.target);
    if (!link || link.el === this.hoverEl) return false;
    this.clearHover();
    this.hoverEl = link.el;
    this.hoverTimer = setTimeout(() => {
      if (!this.hoverEl || !this.hoverEl.isConnected) return;
      const r = this.hoverEl.getBoundingClientRect();
      this.hoverShown = true;
      this.post("core", "notifyLinkHover", { label: link.value, rect: { x: r.left, y: r.top, width: r.width, height: r.height } });
    }, HOVER_DELAY_MS);
    return false;
  }

  onMouseOut(e) {
    if (!this.hoverEl) return false;
    if (e.relatedTarget instanceof Node && this.hoverEl.contains(e.relatedTarget)) return false;
    this.clearHover();
    return false;
  }

  clearHover() {
    clearTimeout(this.hoverTimer);
    this.hoverEl = null;
    if (this.hoverShown) {
      this.hoverShown = false;
      this.post("core", "notifyLinkUnhover", {});
    }
  }

  trackDrag(e) {
    if (!this.dragging) return;
    if (!(e.buttons & 1)) {
      this.endDrag();
      return;
    }
    const active = e.clientY <= EDGE_PX || e.clientY >= window.innerHeight - EDGE_PX;
    if (active !== this.sent.dragActive) {
      this.sent.dragActive = active;
      this.post("core", "setDragSelectAutoScroll", { active });
    }
  }

  endDrag() {
    this.dragging = false;
    if (this.sent.dragActive) {
      this.sent.dragActive = false;
      this.post("core", "setDragSelectAutoScroll", { active: false });
    }
  }

  // --- Clipboard

  onCopy(e, cut) {
    const state = this.view.state;
    let text;
    let ranges;
    if (state.selection.ranges.some((r) => !r.empty)) {
      ranges = state.selection.ranges.filter((r) => !r.empty);
      text = ranges.map((r) => state.sliceDoc(r.from, r.to)).join(this.separator);
    } else {
      // Nothing selected: whole lines, as editors do.
      const lines = [...new Set(state.selection.ranges.map((r) => state.doc.lineAt(r.head).number))];
      ranges = lines.map((n) => {
        const line = state.doc.line(n);
        return { from: line.from, to: Math.min(line.to + 1, state.doc.length) };
      });
      text = lines.map((n) => state.doc.line(n).text + this.separator).join("");
    }
    e.preventDefault();
    e.clipboardData?.setData("text/plain", text);
    this.post("core", "notifyContentCopy", { markdown: text });
    if (cut && !state.readOnly) {
      this.view.dispatch({ changes: ranges.map((r) => ({ from: r.from, to: r.to })), userEvent: "delete.cut", scrollIntoView: true });
    }
    return true;
  }

  onPaste(e) {
    const data = e.clipboardData;
    if (!data) return false;
    const types = [...data.types];
    const hasImage = [...data.items].some((item) => item.kind === "file" && item.type.startsWith("image/"));
    if (hasImage && !types.includes("text/plain")) {
      e.preventDefault();
      this.post("core", "notifyImagePaste", {});
      return true;
    }
    return false;
  }
}
