// The preview program's injected literals, parsed back by a JavaScript engine: setContent must
// receive exactly the file's text and applyPreviewAppearance exactly the stored record.
// Usage: node roundtrip.mjs <penvarro-preview>
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";

const program = process.argv[2];
const home = mkdtempSync(join(tmpdir(), "penvarro-roundtrip-"));
try {
  const record = {
    colorScheme: "dark", mdTheme: "forest-dark", lightCodeTheme: "github-light", darkCodeTheme: "nord",
    editorFont: "\"Iosevka </script>\", serif", codeFont: "ui-monospace, \u2028monospace",
  };
  mkdirSync(join(home, "config"), { recursive: true });
  const data = Buffer.from(JSON.stringify(record), "utf8").toString("base64");
  writeFileSync(join(home, "config", "group.com.penvarro.json"), JSON.stringify({ quickLookAppearance: { $data: data } }));

  const texts = {
    "plain.md": "# Title\n\nSome text.\n",
    "hostile.txt": "</script><script>alert(1)</script>\n<!-- x --> & \u2028 \u2029 \u0000 a\\/b `tick` ${x}\n",
    "crlf.py": "a = 1\r\nb = 2\rc = 3\n",
    "unicode.md": "Ünïcödé 😀 \ud83d\ude00 中文 \"quotes\" 'single' \\ backslash\n",
  };
  const expected = { "crlf.py": "a = 1\nb = 2\nc = 3\n" };
  const languages = { "plain.md": "markdown", "hostile.txt": "plaintext", "crlf.py": "python", "unicode.md": "markdown" };
  for (const [name, text] of Object.entries(texts)) {
    const file = join(home, name);
    writeFileSync(file, text);
    const page = execFileSync(program, [file], { env: { ...process.env, PENVARRO_HOME: home }, maxBuffer: 1 << 28 }).toString("utf8");
    const start = page.lastIndexOf("<script>window.applyPreviewAppearance(");
    assert.ok(start >= 0, `${name}: no injected block`);
    const end = page.indexOf("</script>", start);
    const script = page.slice(start + "<script>".length, end);
    const calls = [];
    const window = {
      applyPreviewAppearance: (a) => calls.push(["appearance", a]),
      setContent: (t, l) => calls.push(["content", t, l]),
    };
    new Function("window", script)(window);
    assert.deepEqual(calls, [["appearance", record], ["content", expected[name] ?? text, languages[name]]], name);
  }
  console.log("round trip: ok");
} finally {
  rmSync(home, { recursive: true, force: true });
}
