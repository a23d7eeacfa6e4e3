// Which files are edited as Markdown (live preview) and which as code.

export const MARKDOWN_EXTENSIONS = ["md", "markdown", "mdown", "mkd", "mdx"];

export function isMarkdownFilename(filename) {
  const m = /\.([^./\\]+)$/.exec(filename ?? "");
  return !!m && MARKDOWN_EXTENSIONS.includes(m[1].toLowerCase());
}
