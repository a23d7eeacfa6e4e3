// Argument handling of the program's calls into the page. Each reader takes the one
// argument object of its call and returns plain values, or throws an ArgumentError that
// the program receives as the call's failure.
import { pickAppearance } from "./appearance.js";

export class ArgumentError extends TypeError {
  constructor(call, detail) {
    super(`${call}: ${detail}`);
    this.name = "ArgumentError";
  }
}

function object(call, args) {
  if (args === null || typeof args !== "object" || Array.isArray(args)) throw new ArgumentError(call, "expected an argument object");
  return args;
}

function boolean(call, args, key) {
  const v = object(call, args)[key];
  if (v === true || v === 1) return true;
  if (v === false || v === 0) return false;
  throw new ArgumentError(call, `"${key}" must be a Boolean`);
}

function string(call, args, key) {
  const v = object(call, args)[key];
  if (typeof v !== "string") throw new ArgumentError(call, `"${key}" must be a string`);
  return v;
}

function integer(call, args, key) {
  const v = object(call, args)[key];
  if (typeof v !== "number" || !Number.isInteger(v)) throw new ArgumentError(call, `"${key}" must be an integer`);
  return v;
}

function finite(call, args, key) {
  const v = object(call, args)[key];
  if (typeof v !== "number" || !Number.isFinite(v)) throw new ArgumentError(call, `"${key}" must be a number`);
  return v;
}

export const readVersion = (args) => integer("beginContentLoad", args, "version");

export function readCommit(args) {
  const call = "commitContentLoad";
  object(call, args);
  const filename = args.filename === undefined || args.filename === null ? "" : string(call, args, "filename");
  const remaining = args.remaining === undefined || args.remaining === null ? 0 : integer(call, args, "remaining");
  if (remaining < 0) throw new ArgumentError(call, `"remaining" must not be negative`);
  // Read-only from the first moment when the program asks (the keys kept for the text change nothing then).
  const readOnly = args.readOnly === undefined || args.readOnly === null ? false : boolean(call, args, "readOnly");
  // The scripts of the text's HTML blocks stay off (a page before this one hung or ended while they ran).
  const holdsBlockScripts =
    args.holdsBlockScripts === undefined || args.holdsBlockScripts === null ? false : boolean(call, args, "holdsBlockScripts");
  return {
    text: string(call, args, "text"),
    filename,
    version: integer(call, args, "version"),
    appearance: pickAppearance(args),
    remaining,
    readOnly,
    holdsBlockScripts,
  };
}

export function readContentPart(args) {
  const call = "appendContentPart";
  object(call, args);
  const remaining = integer(call, args, "remaining");
  if (remaining < 0) throw new ArgumentError(call, `"remaining" must not be negative`);
  return { text: string(call, args, "text"), version: integer(call, args, "version"), remaining };
}

export const readFallbackToFileUndo = (call, args) =>
  args === undefined || args === null || args.fallbackToFileUndo === undefined ? false : boolean(call, args, "fallbackToFileUndo");

/** When the window's step that undo or redo would take instead took its place (milliseconds since the epoch; 0: none known). */
export const readFileStepTime = (call, args) =>
  args === undefined || args === null || args.fileStepTime === undefined || args.fileStepTime === null
    ? 0
    : finite(call, args, "fileStepTime");

export const readReadOnly = (args) => boolean("setReadOnly", args, "readOnly");
export const readScrollTop = (args) => finite("setNativeScrollPosition", args, "scrollTop");
export const readSoftWrap = (args) => boolean("setSoftWrap", args, "enabled");
export const readSourceMode = (args) => boolean("setSourceMode", args, "enabled");
export const readBaseline = (args) => string("setBaseline", args, "text");

/** {text, from, to}: a range (both integers) or the selection (both null or absent). */
export function readInsertText(args) {
  const call = "insertText";
  const text = string(call, args, "text");
  const absent = (v) => v === null || v === undefined;
  if (absent(args.from) && absent(args.to)) return { text, from: null, to: null };
  const from = integer(call, args, "from");
  const to = integer(call, args, "to");
  if (from < 0 || to < from) throw new ArgumentError(call, `invalid range ${from}..${to}`);
  return { text, from, to };
}

export function readCoords(args) {
  return { x: finite("posAtCoords", args, "x"), y: finite("posAtCoords", args, "y") };
}

/** The completion list; entries that are not {name, path, url} strings are skipped. */
export function readWikilinkFiles(args) {
  const files = object("updateWikilinkFiles", args).files;
  if (!Array.isArray(files)) throw new ArgumentError("updateWikilinkFiles", '"files" must be an array');
  return files
    .filter((f) => f && typeof f.name === "string" && typeof f.path === "string" && typeof f.url === "string")
    .map((f) => ({ name: f.name, path: f.path, url: f.url }));
}

export const readSlug = (args) => string("scrollToHeading", args, "slug");

export function readDiffEnter(args) {
  const call = "enterDiffMode";
  const originalText = string(call, args, "originalText");
  const filename = typeof args.filename === "string" ? args.filename : "";
  return {
    originalText,
    filename,
    mode: args.mode === "inline" ? "inline" : "split",
    source: args.source === "compare" ? "compare" : "git",
  };
}

export const readOriginalText = (args) => string("updateOriginalText", args, "originalText");
export const readUseCompareWorker = (args) => boolean("setUseCompareWorker", args, "enabled");
export const readSearchEnabled = (args) => boolean("setState", args, "enabled");

export function readQuery(args) {
  const call = "updateQuery";
  const options = object(call, object(call, args).options);
  const flag = (key) => (options[key] === undefined ? false : boolean(call, options, key));
  return {
    search: string(call, options, "search"),
    caseSensitive: flag("caseSensitive"),
    regexp: flag("regexp"),
    wholeWord: flag("wholeWord"),
    generation: integer(call, options, "generation"),
    replace: typeof options.replace === "string" ? options.replace : undefined,
  };
}

export function readPdfOptions(options) {
  const width = options && typeof options.contentWidth === "number" && options.contentWidth > 0 ? options.contentWidth : 800;
  return { contentWidth: width };
}
