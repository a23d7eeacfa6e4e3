// The languages the preview highlights: one for each language of the program's extension table
// (Markdown is rendered, not highlighted), loaded the way the editor's language list loads them.
// Only these are bundled into the page, not every language the editor knows.
import { LanguageDescription, LanguageSupport, StreamLanguage } from "@codemirror/language";

const legacy = (parser) => new LanguageSupport(StreamLanguage.define(parser));
const of = (name, load) => LanguageDescription.of({ name, load });

export const previewLanguages = [
  of("C", () => import("@codemirror/lang-cpp").then((m) => m.cpp())),
  of("C++", () => import("@codemirror/lang-cpp").then((m) => m.cpp())),
  of("CSS", () => import("@codemirror/lang-css").then((m) => m.css())),
  of("Go", () => import("@codemirror/lang-go").then((m) => m.go())),
  of("HTML", () => import("@codemirror/lang-html").then((m) => m.html())),
  of("Java", () => import("@codemirror/lang-java").then((m) => m.java())),
  of("JavaScript", () => import("@codemirror/lang-javascript").then((m) => m.javascript())),
  of("JSON", () => import("@codemirror/lang-json").then((m) => m.json())),
  of("JSX", () => import("@codemirror/lang-javascript").then((m) => m.javascript({ jsx: true }))),
  of("PHP", () => import("@codemirror/lang-php").then((m) => m.php())),
  of("Python", () => import("@codemirror/lang-python").then((m) => m.python())),
  of("Rust", () => import("@codemirror/lang-rust").then((m) => m.rust())),
  of("SQL", () => import("@codemirror/lang-sql").then((m) => m.sql({ dialect: m.StandardSQL }))),
  of("TSX", () => import("@codemirror/lang-javascript").then((m) => m.javascript({ jsx: true, typescript: true }))),
  of("TypeScript", () => import("@codemirror/lang-javascript").then((m) => m.javascript({ typescript: true }))),
  of("XML", () => import("@codemirror/lang-xml").then((m) => m.xml())),
  of("YAML", () => import("@codemirror/lang-yaml").then((m) => m.yaml())),
  of("Dockerfile", () => import("@codemirror/legacy-modes/mode/dockerfile").then((m) => legacy(m.dockerFile))),
  of("Kotlin", () => import("@codemirror/legacy-modes/mode/clike").then((m) => legacy(m.kotlin))),
  of("Lua", () => import("@codemirror/legacy-modes/mode/lua").then((m) => legacy(m.lua))),
  of("Objective-C", () => import("@codemirror/legacy-modes/mode/clike").then((m) => legacy(m.objectiveC))),
  of("Objective-C++", () => import("@codemirror/legacy-modes/mode/clike").then((m) => legacy(m.objectiveCpp))),
  of("Perl", () => import("@codemirror/legacy-modes/mode/perl").then((m) => legacy(m.perl))),
  of("R", () => import("@codemirror/legacy-modes/mode/r").then((m) => legacy(m.r))),
  of("Ruby", () => import("@codemirror/legacy-modes/mode/ruby").then((m) => legacy(m.ruby))),
  of("Shell", () => import("@codemirror/legacy-modes/mode/shell").then((m) => legacy(m.shell))),
  of("Swift", () => import("@codemirror/legacy-modes/mode/swift").then((m) => legacy(m.swift))),
  of("LaTeX", () => import("@codemirror/legacy-modes/mode/stex").then((m) => legacy(m.stex))),
  of("TOML", () => import("@codemirror/legacy-modes/mode/toml").then((m) => legacy(m.toml))),
];
