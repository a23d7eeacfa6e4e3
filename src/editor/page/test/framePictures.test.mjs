// How an HTML fragment's pictures are sent through the image loader: which sources are rewritten,
// and srcset and style text read as a browser reads them. (The DOM walk runs in the real page:
// tests/editing/webview/ImagePageTests.cpp.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { framePicture, rewriteSrcset, rewriteCSS, rewriteFramePictures } from "../src/framePictures.js";
import { frameImageURL, imageReasonURL } from "../src/urls.js";

const gif = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
const loader = (url) => `image-loader://frame/img?path=${encodeURIComponent(url).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)}`;

test("data: and https: pictures go through the loader's frame host; nothing else is rewritten", () => {
  const cases = [
    [gif, loader(gif)],
    ["DATA:image/png;base64,AAAA", loader("DATA:image/png;base64,AAAA")],
    ["  https://cdn.jsdelivr.net/x.png ", loader("https://cdn.jsdelivr.net/x.png")],
    ["blob:penvarro-sandbox://frame/1234", null],
    ["http://example.org/a.png", null],
    ["pictures/a.png", null],
    ["javascript:alert(1)", null],
  ];
  for (const [url, expected] of cases) assert.equal(framePicture(url), expected, url);
  // Nothing a style sheet or srcset reads as its own survives in the loader URL.
  assert.doesNotMatch(frameImageURL("data:image/svg+xml,<svg a='(1)'/>*!"), /[\s'"()*!,]/);
});

test("srcset candidates keep their descriptors and a data: URL keeps its comma", () => {
  assert.equal(rewriteSrcset(`${gif} 1x`), `${loader(gif)} 1x`);
  assert.equal(rewriteSrcset(`${gif} 1x, https://unpkg.com/b.png 2x`), `${loader(gif)} 1x, ${loader("https://unpkg.com/b.png")} 2x`);
  assert.equal(rewriteSrcset(` ${gif},   small.png 300w`), `${loader(gif)}, small.png 300w`);
  assert.equal(rewriteSrcset("a.png 1x,b.png 2x"), "a.png 1x, b.png 2x");
});

test("url() in any spelling and image-set() strings are rewritten, other strings are not", () => {
  assert.equal(rewriteCSS(`background-image:url(${gif})`), `background-image:url("${loader(gif)}")`);
  assert.equal(rewriteCSS(`background: URL( '${gif}' ) no-repeat`), `background: url("${loader(gif)}") no-repeat`);
  assert.equal(rewriteCSS(`b{background:url("${gif}")}`), `b{background:url("${loader(gif)}")}`);
  assert.equal(rewriteCSS(`b{background-image:image-set("${gif}" 1x, 'https://esm.sh/a.png' 2x)}`),
    `b{background-image:image-set("${loader(gif)}" 1x, "${loader("https://esm.sh/a.png")}" 2x)}`);
  assert.equal(rewriteCSS(`p::after{content:"https://example.org"}`), `p::after{content:"https://example.org"}`);
  assert.equal(rewriteCSS("b{background:url(local.png)}"), "b{background:url(local.png)}");
});

test("a fragment without a picture source comes back as written, without a document", () => {
  const html = "<div><b>bold</b><script>let x = 1</script></div>";
  assert.equal(rewriteFramePictures(html, null), html);
  assert.equal(rewriteFramePictures(html), html);
});

test("the reason of an image is asked at the same path under /reason", () => {
  assert.equal(imageReasonURL("image-loader://v7/img?path=a%20b.png"), "image-loader://v7/reason?path=a%20b.png");
  assert.equal(imageReasonURL("blob:x"), null);
});
