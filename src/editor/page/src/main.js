// Entry point of the editor page: takes the sender token from the bootstrap script,
// builds the editor, installs window.webModules and reports readiness once.
import { Bridge } from "./bridge.js";
import { EditorController } from "./editor.js";
import { createWebModules } from "./modules.js";

const token = window.penvarroPageToken ?? "";
delete window.penvarroPageToken;

// The page never navigates to follow a link: links are reported and the program opens them.
for (const type of ["click", "auxclick"]) {
  document.addEventListener(type, (e) => {
    if (e.target instanceof Element && e.target.closest("a[href]")) e.preventDefault();
  }, true);
}

const bridge = new Bridge(token);
const editor = new EditorController({
  parent: document.getElementById("editor"),
  splitContainer: document.getElementById("split"),
  bridge,
});

window.penvarroPDFExport = {
  prepare: (options) => editor.pdf.prepare({ contentWidth: options?.contentWidth > 0 ? options.contentWidth : 800 }),
  paginate: async (options) => editor.pdf.paginate({ ends: Array.isArray(options?.ends) ? options.ends : [] }),
  showSlice: async (options) => editor.pdf.showSlice({ y: Number(options?.y), height: Number(options?.height) }),
  finish: async () => editor.pdf.finish(),
};
window.webModules = createWebModules(editor);
window.penvarroEditor = editor;

// Uncaught page errors go to the program's log ("diagLog"), a limited number per load.
let diagnostics = 0;
const report = (text) => {
  if (diagnostics++ < 20) bridge.post("core", "diagLog", { d: `TolvEditor: ${text}` }).catch(() => {});
};
window.addEventListener("error", (e) => report(`${e.message} (${e.filename}:${e.lineno})`));
window.addEventListener("unhandledrejection", (e) => report(`unhandled rejection: ${e.reason}`));

// Each image shown as a placeholder says so in the program's log, with the placeholder's words
// (a limited number per load).
let placeholders = 0;
window.addEventListener("penvarro-image-placeholder", (e) => {
  if (placeholders++ < 100) bridge.post("core", "diagLog", { d: `Image placeholder for ${e.detail.path}: ${e.detail.text}` }).catch(() => {});
});
// And each picture that shows, so that one shown only after its folder was pinned says so too.
let shown = 0;
window.addEventListener("penvarro-image-shown", (e) => {
  if (shown++ < 100) bridge.post("core", "diagLog", { d: `Image shown for ${e.detail.path}` }).catch(() => {});
});

bridge.post("core", "notifyEditorReady", {}).catch(() => {});
