// Appearance identifiers the program sends, and the fallback used when it sends none.

export const MD_THEMES = ["default", "ink-blue-light", "ink-blue-dark", "forest-light", "forest-dark"];
export const CODE_THEMES = [
  "github-light", "solarized-light", "material-light", "tokyo-night-light", "penvarro-light",
  "github-dark", "one-dark", "solarized-dark", "nord", "dracula", "material-dark", "tokyo-night", "penvarro-dark",
];

export const FALLBACK_APPEARANCE = Object.freeze({
  isDark: false,
  mdTheme: "default",
  codeTheme: "github-light",
  editorFont: "\"Avenir Next\", Avenir, sans-serif",
  codeFont: "\"SFMono-Regular\", \"SF Mono\", ui-monospace, monospace",
  fontSize: 15,
  fullWidth: false,
});

export const APPEARANCE_KEYS = Object.keys(FALLBACK_APPEARANCE);

const isBoolean = (v) => typeof v === "boolean";
const isString = (v) => typeof v === "string";

const VALIDATORS = {
  isDark: isBoolean,
  mdTheme: (v) => MD_THEMES.includes(v),
  codeTheme: (v) => CODE_THEMES.includes(v),
  editorFont: (v) => isString(v) && v.trim() !== "",
  codeFont: (v) => isString(v) && v.trim() !== "",
  fontSize: (v) => typeof v === "number" && Number.isFinite(v) && v > 0 && v <= 200,
  fullWidth: isBoolean,
};

/**
 * The appearance keys present in `args` with a usable value. Absent keys stay as they
 * are; a value of the wrong kind or an unknown identifier is left out too, so one bad
 * key never spoils the others.
 */
export function pickAppearance(args) {
  const out = {};
  if (!args || typeof args !== "object") return out;
  for (const key of APPEARANCE_KEYS) {
    if (Object.prototype.hasOwnProperty.call(args, key) && VALIDATORS[key](args[key])) out[key] = args[key];
  }
  return out;
}

/** Whether a code theme is a dark one (for the editor's own chrome). */
export function isDarkCodeTheme(id) {
  return !id.endsWith("-light") && id !== "github-light";
}
