/*
 * Reduces a file and some measurements to coarse telemetry values: a kind, an extension, an
 * openability name, and ranges in place of exact counts and durations. The path extension is
 * lower-cased once per query and then tested against fixed name sets, some local and some from
 * FileOpenability. telemetryFileProperties gathers the file-related values into one property list;
 * the two bucket functions stand alone. Neither the path nor the file name is put into the
 * results, and an extension appears only if it is in a known set.
 */
#include "model/TelemetryFileProperties.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

namespace penvarro::model {

namespace {

using NameSet = std::unordered_set<std::string_view>;

// Entries are lower case and without a dot, matching what lowerExtension is expected to deliver;
// an entry with a capital letter would never match. The views refer to literals, so the set owns
// no text.
const NameSet& codeExtensions() {
    // clang-format off
    static const NameSet set{
        "swift", "c", "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "m", "mm", "java", "kt", "kts", "scala", "sc",
        "groovy", "gradle", "js", "mjs", "cjs", "ts", "mts", "cts", "jsx", "tsx", "vue", "svelte", "astro", "es6",
        "coffee", "litcoffee", "py", "pyi", "ipynb", "rb", "rake", "gemspec", "php", "phtml", "pl", "pm", "t", "sh",
        "bash", "zsh", "fish", "ps1", "psm1", "psd1", "bat", "cmd", "awk", "sed", "lua", "go", "rs", "sql", "r",
        "jl", "ex", "exs", "erl", "hrl", "gleam", "dart", "elm", "purs", "cls", "vbs", "vb", "bas", "vba", "cs",
        "fs", "fsx", "fsi", "hs", "lhs", "ml", "mli", "mll", "mly", "clj", "cljs", "cljc", "edn", "zig", "nim",
        "nimble", "odin", "v", "vsh", "vala", "sol", "html", "htm", "xhtml", "shtml", "ejs", "erb", "haml", "hbs",
        "handlebars", "mustache", "liquid", "twig", "njk", "nunjucks", "pug", "jade", "cshtml", "razor", "jsp",
        "aspx", "ascx", "rhtml", "css", "scss", "sass", "less", "styl", "tex", "sty", "bib", "rmd", "qmd",
        "dockerfile", "containerfile", "make", "mk", "mak", "cmake", "bzl", "bazel", "star", "starlark", "tf",
        "tfvars", "hcl", "nomad", "cue", "dhall", "jsonnet", "libsonnet", "graphql", "gql", "proto", "thrift",
        "capnp", "smithy", "avdl", "avpr", "avsc", "ql", "qll", "glsl", "vert", "frag", "shader", "wgsl", "metal",
        "hlsl", "hlsli", "gd", "gdshader", "diff", "patch", "rej"};
    // clang-format on
    return set;
}

// Consulted after the prose and code sets, so an extension added here has no effect on the kind if
// either of those holds it too.
const NameSet& dataExtensions() {
    // clang-format off
    static const NameSet set{"json", "jsonc", "json5", "jsonl", "ndjson", "hjson", "yaml", "yml", "toml",
                             "ini", "conf", "config", "cfg", "xml", "plist", "xcconfig", "xcassets",
                             "entitlements", "xcscheme", "pbxproj", "strings", "xcprivacy", "xcworkspacedata",
                             "xcstrings", "resolved", "storyboard", "xib", "csv", "tsv", "properties", "env",
                             "webmanifest", "har", "map", "lock"};
    // clang-format on
    return set;
}

// Limits reported extensions to known ones, so that arbitrary text after a dot in a user's file
// name is not sent. The argument must already be lower case.
bool isReportable(std::string_view extension) {
    return FileOpenability::textExtensions().count(extension) || FileOpenability::imageExtensions().count(extension) ||
           FileOpenability::pdfExtensions().count(extension) || FileOpenability::externalExtensions().count(extension);
}

// The lower-cased path extension; none for an untitled document.
std::optional<std::string> lowerExtension(const FileItem& file) {
    // No URL gives no value, while a URL without an extension gives an empty string. Callers rely
    // on the difference: the first reads as "untitled", the second as "prose" or "none".
    if (!file.url()) return std::nullopt;
    std::string extension = file.url()->pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string_view openabilityName(std::optional<FileOpenability> openability) {
    if (!openability) return "unknown";
    switch (openability->value()) {
    case FileOpenability::textEditor: return "text_editor";
    case FileOpenability::imageViewer: return "image_viewer";
    case FileOpenability::pdfViewer: return "pdf_viewer";
    case FileOpenability::external: return "external";
    }
    return "unknown";
}

} // namespace

std::string telemetryCountBucket(std::int64_t count) {
    // Negative counts fall into "0" as well. Each later test relies on the earlier ones having
    // failed, so the limits must stay in ascending order: 10 fails `< 10` and lands in "10-49".
    if (count < 1) return "0";
    if (count < 10) return "1-9";
    if (count < 50) return "10-49";
    if (count < 100) return "50-99";
    if (count < 500) return "100-499";
    if (count < 1000) return "500-999";
    if (count < 5000) return "1000-4999";
    if (count < 10000) return "5000-9999";
    return "10000+";
}

// Limits are in seconds and exclusive, while the labels switch to minutes from 60 on: 299 gives
// "1-4m" and 300 gives "5-14m". A negative duration counts as "0-4s".
std::string telemetryDurationBucket(std::int64_t seconds) {
    if (seconds < 5) return "0-4s";
    if (seconds < 15) return "5-14s";
    if (seconds < 60) return "15-59s";
    if (seconds < 300) return "1-4m";
    if (seconds < 900) return "5-14m";
    if (seconds < 1800) return "15-29m";
    return "30m+";
}

std::string telemetryFileKind(const FileItem& file, bool isUntitled) {
    const auto extension = lowerExtension(file);
    // The flag wins over the URL, so a file that has a path is still "untitled" when the caller
    // says so.
    if (isUntitled || !extension) return "untitled";
    // The first matching set decides, from here down. A file without an extension, such as
    // "README", counts as prose.
    if (extension->empty() || FileOpenability::proseExtensions().count(*extension)) return "prose";
    if (codeExtensions().count(*extension)) return "code";
    if (dataExtensions().count(*extension)) return "data";
    if (FileOpenability::imageExtensions().count(*extension)) return "image";
    if (FileOpenability::pdfExtensions().count(*extension)) return "pdf";
    // Comes after the narrower sets, so "text" is left for text extensions that none of them
    // claimed.
    if (FileOpenability::textExtensions().count(*extension)) return "text";
    return "other";
}

std::string telemetryFileExtension(const FileItem& file, bool isUntitled) {
    const auto extension = lowerExtension(file);
    if (isUntitled || !extension) return "untitled";
    if (extension->empty()) return "none";
    // Kind and extension are judged by separate sets, so an extension listed as code above is
    // still reported as "other" when FileOpenability does not know it.
    if (isReportable(*extension)) return *extension;
    return "other";
}

platform::TelemetryProperties telemetryFileProperties(const FileItem& file, bool isUntitled,
                                                      std::optional<FileOpenability> openability,
                                                      bool inGitRepository) {
    const auto extension = lowerExtension(file);
    // Depends on the extension alone, not on `isUntitled`: a file at "a.swift" flagged as untitled
    // has the kind "untitled", yet is prose only if "swift" is a prose extension. Without a URL it
    // is true.
    const bool isProse = !extension || extension->empty() || FileOpenability::proseExtensions().count(*extension) > 0;
    return {
        {"file_kind", telemetryFileKind(file, isUntitled)},
        {"file_extension", telemetryFileExtension(file, isUntitled)},
        {"file_openability", std::string(openabilityName(openability))},
        {"file_is_untitled", isUntitled},
        {"file_is_prose", isProse},
        {"file_in_git_repo", inGitRepository},
    };
}

} // namespace penvarro::model
