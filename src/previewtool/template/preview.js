// The preview page's script: renders the text it is given with the appearance it is given.
// Markdown goes through the editor page's renderer (raw HTML shown as text); other languages
// are highlighted with the editor's parsers. Nothing is loaded: images show their alt text,
// and links are not followed.
import { createRenderer, escapeHTML } from "../../editor/page/src/render.js";
import { PALETTES } from "../../editor/page/src/codeThemes.js";
import { previewLanguages } from "./languages.js";
import { LanguageDescription } from "@codemirror/language";
import { highlightTree, classHighlighter } from "@lezer/highlight";

// Preview language identifiers the editor's language list names differently.
const LANGUAGE_NAMES = {
  objc: "Objective-C", objcpp: "Objective-C++", shell: "Shell", latex: "LaTeX", dockerfile: "Dockerfile",
  cpp: "C++", c: "C", typescript: "TypeScript", tsx: "TSX", jsx: "JSX", javascript: "JavaScript", r: "R",
};

let appearance = null;
let content = null;

function isDark() {
  if (!appearance) return false;
  if (appearance.colorScheme === "dark") return true;
  if (appearance.colorScheme === "light") return false;
  return window.matchMedia("(prefers-color-scheme: dark)").matches;
}

function palette() {
  const dark = isDark();
  const id = appearance ? (dark ? appearance.darkCodeTheme : appearance.lightCodeTheme) : "github-light";
  return PALETTES[id] ?? PALETTES[dark ? "github-dark" : "github-light"];
}

function tokenStyles(p) {
  const rules = {
    "tok-comment": `color:${p.comment};font-style:italic`, "tok-keyword": `color:${p.keyword}`,
    "tok-string": `color:${p.string}`, "tok-string2": `color:${p.string}`, "tok-number": `color:${p.number}`,
    "tok-bool": `color:${p.number}`, "tok-atom": `color:${p.number}`, "tok-literal": `color:${p.number}`,
    "tok-typeName": `color:${p.type}`, "tok-className": `color:${p.type}`, "tok-namespace": `color:${p.type}`,
    "tok-macroName": `color:${p.fn}`, "tok-variableName": `color:${p.variable}`, "tok-propertyName": `color:${p.variable}`,
    "tok-attributeName": `color:${p.variable}`, "tok-operator": `color:${p.punct}`, "tok-punctuation": `color:${p.punct}`,
    "tok-meta": `color:${p.comment}`, "tok-heading": `color:${p.heading};font-weight:bold`,
    "tok-link": `color:${p.link};text-decoration:underline`, "tok-url": `color:${p.link}`,
    "tok-emphasis": "font-style:italic", "tok-strong": "font-weight:bold", "tok-invalid": `color:${p.invalid}`,
    "tok-inserted": `color:${p.string}`, "tok-deleted": `color:${p.invalid}`, "tok-labelName": `color:${p.fn}`,
  };
  return Object.entries(rules).map(([k, v]) => `.${k}{${v}}`).join("\n");
}

function applyAppearance() {
  const root = document.documentElement;
  const body = document.body;
  const dark = isDark();
  if (appearance) {
    root.style.setProperty("--editor-font", appearance.editorFont);
    root.style.setProperty("--code-font", appearance.codeFont);
  }
  const theme = appearance?.mdTheme ?? "default";
  body.className = theme === "default" ? `md-theme-default-${dark ? "dark" : "light"}` : `md-theme-${theme}`;
  root.style.colorScheme = dark ? "dark" : "light";
  let style = document.getElementById("token-style");
  if (!style) {
    style = document.createElement("style");
    style.id = "token-style";
    document.head.appendChild(style);
  }
  const p = palette();
  style.textContent = tokenStyles(p);
  const isCode = content && content.language !== "markdown";
  if (isCode) {
    root.style.setProperty("--editor-bg", p.bg);
    body.style.color = p.fg;
  } else {
    root.style.setProperty("--editor-bg", getComputedStyle(body).getPropertyValue("--bg").trim() || "#ffffff");
    body.style.color = "";
  }
}

function renderMarkdown(main, text) {
  main.className = "preview-content markdown";
  main.innerHTML = createRenderer().markdown(text);
  // Nothing is loaded: an image becomes its alt text.
  for (const img of main.querySelectorAll("img")) {
    const alt = document.createElement("span");
    alt.className = "image-alt";
    alt.textContent = img.getAttribute("alt") ?? "";
    img.replaceWith(alt);
  }
}

async function renderCode(main, text, language) {
  main.className = "preview-content code";
  const pre = document.createElement("pre");
  const code = document.createElement("code");
  pre.appendChild(code);
  main.replaceChildren(pre);
  code.textContent = text;
  if (!language || language === "plaintext") return;
  const name = LANGUAGE_NAMES[language] ?? language;
  const description = LanguageDescription.matchLanguageName(previewLanguages, name, true);
  if (!description) return;
  const support = await description.load();
  const tree = support.language.parser.parse(text);
  let html = "";
  let at = 0;
  highlightTree(tree, classHighlighter, (from, to, classes) => {
    if (from > at) html += escapeHTML(text.slice(at, from));
    html += `<span class="${classes}">${escapeHTML(text.slice(from, to))}</span>`;
    at = to;
  });
  html += escapeHTML(text.slice(at));
  code.innerHTML = html;
}

window.applyPreviewAppearance = (value) => {
  appearance = value && typeof value === "object" ? value : null;
  applyAppearance();
};

window.setContent = (text, language) => {
  content = { text: String(text), language: String(language ?? "") };
  const main = document.getElementById("content");
  applyAppearance();
  const done = () => { document.body.dataset.rendered = "true"; };
  if (content.language === "markdown") {
    renderMarkdown(main, content.text);
    done();
  } else {
    renderCode(main, content.text, content.language).catch(() => {}).finally(done);
  }
};

// Links stay in the page: only jumps to an anchor of this page are followed.
document.addEventListener("click", (event) => {
  const link = event.target.closest?.("a");
  if (!link) return;
  const href = link.getAttribute("href") ?? "";
  if (!href.startsWith("#")) event.preventDefault();
});

window.matchMedia("(prefers-color-scheme: dark)").addEventListener?.("change", () => applyAppearance());
