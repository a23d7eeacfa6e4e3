// Code themes: editor chrome and token colours per identifier. "one-dark" comes from its
// package; the others are built from the palettes below, which follow the published
// colour schemes of the same names.
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";
import { oneDarkTheme, oneDarkHighlightStyle } from "@codemirror/theme-one-dark";

const P = (dark, bg, fg, sel, gutter, comment, keyword, string, number, type, fn, variable, punct, heading, link, invalid) =>
  ({ dark, bg, fg, sel, gutter, comment, keyword, string, number, type, fn, variable, punct, heading, link, invalid });

export const PALETTES = {
  "github-light": P(false, "#ffffff", "#24292f", "#0969da33", "#6e7781", "#6e7781", "#cf222e", "#0a3069", "#0550ae", "#953800", "#8250df", "#24292f", "#57606a", "#0550ae", "#0969da", "#82071e"),
  "solarized-light": P(false, "#fdf6e3", "#657b83", "#eee8d5", "#93a1a1", "#93a1a1", "#859900", "#2aa198", "#d33682", "#b58900", "#268bd2", "#cb4b16", "#586e75", "#cb4b16", "#268bd2", "#dc322f"),
  "material-light": P(false, "#fafafa", "#90a4ae", "#80cbc440", "#90a4ae", "#90a4ae", "#7c4dff", "#91b859", "#f76d47", "#ffb62c", "#6182b8", "#e53935", "#39adb5", "#e53935", "#39adb5", "#e53935"),
  "tokyo-night-light": P(false, "#d5d6db", "#343b58", "#9aa5ce55", "#8c8fa1", "#8c8fa1", "#5a4a78", "#485e30", "#965027", "#0f4b6e", "#34548a", "#8c4351", "#343b58", "#34548a", "#166775", "#8c4351"),
  "penvarro-light": P(false, "#fbfbfa", "#2b2b2b", "#b4d5fe99", "#9a9a9a", "#8a8f98", "#a626a4", "#50a14f", "#986801", "#c18401", "#4078f2", "#e45649", "#6a6a6a", "#1f4e99", "#2060c0", "#ca1243"),
  "github-dark": P(true, "#0d1117", "#c9d1d9", "#388bfd40", "#6e7681", "#8b949e", "#ff7b72", "#a5d6ff", "#79c0ff", "#ffa657", "#d2a8ff", "#c9d1d9", "#8b949e", "#79c0ff", "#58a6ff", "#ffa198"),
  "solarized-dark": P(true, "#002b36", "#839496", "#073642", "#586e75", "#586e75", "#859900", "#2aa198", "#d33682", "#b58900", "#268bd2", "#cb4b16", "#93a1a1", "#cb4b16", "#268bd2", "#dc322f"),
  nord: P(true, "#2e3440", "#d8dee9", "#434c5e", "#4c566a", "#616e88", "#81a1c1", "#a3be8c", "#b48ead", "#8fbcbb", "#88c0d0", "#d8dee9", "#eceff4", "#88c0d0", "#5e81ac", "#bf616a"),
  dracula: P(true, "#282a36", "#f8f8f2", "#44475a", "#6272a4", "#6272a4", "#ff79c6", "#f1fa8c", "#bd93f9", "#8be9fd", "#50fa7b", "#f8f8f2", "#ff79c6", "#bd93f9", "#8be9fd", "#ff5555"),
  "material-dark": P(true, "#263238", "#eeffff", "#80cbc433", "#546e7a", "#546e7a", "#c792ea", "#c3e88d", "#f78c6c", "#ffcb6b", "#82aaff", "#f07178", "#89ddff", "#f07178", "#89ddff", "#ff5370"),
  "tokyo-night": P(true, "#1a1b26", "#a9b1d6", "#515c7e66", "#565f89", "#565f89", "#bb9af7", "#9ece6a", "#ff9e64", "#2ac3de", "#7aa2f7", "#c0caf5", "#89ddff", "#7aa2f7", "#73daca", "#f7768e"),
  "penvarro-dark": P(true, "#1e1f22", "#d7d7d7", "#3b5b8a99", "#6c6f75", "#7f848e", "#c678dd", "#98c379", "#d19a66", "#e5c07b", "#61afef", "#e06c75", "#abb2bf", "#61afef", "#56b6c2", "#f44747"),
};

function highlightFor(p) {
  return HighlightStyle.define([
    { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: p.comment, fontStyle: "italic" },
    { tag: [t.keyword, t.controlKeyword, t.moduleKeyword, t.operatorKeyword, t.definitionKeyword, t.modifier, t.self], color: p.keyword },
    { tag: [t.string, t.special(t.string), t.regexp, t.character, t.attributeValue], color: p.string },
    { tag: [t.number, t.bool, t.null, t.atom, t.constant(t.name), t.unit], color: p.number },
    { tag: [t.typeName, t.className, t.namespace, t.standard(t.name), t.tagName], color: p.type },
    { tag: [t.function(t.variableName), t.function(t.propertyName), t.macroName, t.labelName], color: p.fn },
    { tag: [t.variableName, t.definition(t.variableName), t.propertyName, t.attributeName], color: p.variable },
    { tag: [t.operator, t.punctuation, t.bracket, t.separator, t.derefOperator], color: p.punct },
    { tag: [t.meta, t.annotation, t.processingInstruction], color: p.comment },
    { tag: t.heading, color: p.heading, fontWeight: "bold" },
    { tag: [t.link, t.url], color: p.link, textDecoration: "underline" },
    { tag: t.emphasis, fontStyle: "italic" },
    { tag: t.strong, fontWeight: "bold" },
    { tag: t.strikethrough, textDecoration: "line-through" },
    { tag: [t.quote, t.monospace], color: p.string },
    { tag: t.inserted, color: p.string },
    { tag: t.deleted, color: p.invalid },
    { tag: t.invalid, color: p.invalid },
  ]);
}

function chromeFor(p) {
  return EditorView.theme(
    {
      "&": { backgroundColor: p.bg, color: p.fg },
      ".cm-content": { caretColor: p.fg },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: p.fg },
      "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: p.sel },
      ".cm-gutters": { backgroundColor: p.bg, color: p.gutter, border: "none" },
      ".cm-activeLine": { backgroundColor: p.dark ? "#ffffff0a" : "#0000000a" },
      ".cm-activeLineGutter": { backgroundColor: "transparent", color: p.fg },
    },
    { dark: p.dark },
  );
}

const cache = new Map();

/** { chrome, highlight } extensions for a code theme identifier (unknown ones fall back to "github-light"). */
export function codeTheme(id) {
  if (cache.has(id)) return cache.get(id);
  let theme;
  if (id === "one-dark") theme = { chrome: oneDarkTheme, highlight: syntaxHighlighting(oneDarkHighlightStyle), dark: true };
  else {
    const p = PALETTES[id] ?? PALETTES["github-light"];
    theme = { chrome: chromeFor(p), highlight: syntaxHighlighting(highlightFor(p)), dark: p.dark };
  }
  cache.set(id, theme);
  return theme;
}
