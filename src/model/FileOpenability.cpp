/*
 * Picks the viewer for a file by trying the cheapest evidence first: name tables, then the GIO
 * content type, then the file's leading bytes. classifyURL tries the name, asks the disk whether
 * the path is a directory if that fails, and passes the answer through classifyWithResourceValues
 * to classify, which reads the content only when name and type settle nothing. The lookup tables
 * are function-local statics, built on first use and only read afterwards, so concurrent callers
 * need no lock.
 */
#include "model/FileOpenability.h"

#include <unordered_map>

#include <gio/gio.h>

#include "platform/FileHeadProbe.h"
#include "platform/UTF8.h"

namespace penvarro::model {

namespace {

using NameSet = FileOpenability::NameSet;

// The tables below are never destroyed: folder reads on background threads use them, also while
// the program ends.
// Whole last path components (case-sensitive) that open as text whatever their extension.
const NameSet& knownNames() {
    // clang-format off
    static const auto& names = *new NameSet{
        ".gitignore", ".gitattributes", ".gitmodules", ".dockerignore", ".env", ".editorconfig", ".npmrc",
        ".nvmrc", ".ruby-version", ".python-version", ".tool-versions", ".bazelrc", ".eslintignore",
        ".prettierignore", "Makefile", "Dockerfile", "Containerfile", "Rakefile", "Gemfile", "Procfile",
        "Vagrantfile", "CMakeLists.txt", "BUILD", "BUILD.bazel", "MODULE.bazel", "WORKSPACE", "WORKSPACE.bazel",
        "Jenkinsfile", "Brewfile", "Podfile", "Fastfile", "Appfile", "Deliverfile", "Matchfile", "Snapfile",
        "Justfile", "Earthfile", "Cakefile", "LICENSE", "README", "CHANGELOG", "NOTICE", "AUTHORS",
        "CONTRIBUTORS"};
    // clang-format on
    return names;
}

// An entry added here must be lower case and at most 16 bytes long. fromLastPathComponent lowers
// the extension of the name and gives up on longer ones before it looks in the table, so other
// entries could not match.
const NameSet& textSet() {
    // clang-format off
    static const auto& set = *new NameSet{
        "md", "markdown", "mdown", "mkd", "mdx", "txt", "text", "log", "rst", "asciidoc", "adoc", "swift", "c",
        "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "m", "mm", "java", "kt", "kts", "scala", "sc", "groovy",
        "gradle", "js", "mjs", "cjs", "ts", "mts", "cts", "jsx", "tsx", "vue", "svelte", "astro", "es6", "coffee",
        "litcoffee", "py", "pyi", "ipynb", "rb", "rake", "gemspec", "php", "phtml", "pl", "pm", "t", "sh", "bash",
        "zsh", "fish", "ps1", "psm1", "psd1", "bat", "cmd", "awk", "sed", "lua", "go", "rs", "sql", "r", "jl",
        "ex", "exs", "erl", "hrl", "gleam", "dart", "elm", "purs", "cls", "vbs", "vb", "bas", "vba", "cs", "fs",
        "fsx", "fsi", "hs", "lhs", "ml", "mli", "mll", "mly", "clj", "cljs", "cljc", "edn", "zig", "nim",
        "nimble", "odin", "v", "vsh", "vala", "sol", "puml", "plantuml", "iuml", "pu", "wsd", "json", "jsonc",
        "json5", "jsonl", "ndjson", "hjson", "yaml", "yml", "toml", "ini", "conf", "config", "cfg", "xml",
        "plist", "xcconfig", "xcassets", "entitlements", "xcscheme", "pbxproj", "strings", "xcprivacy",
        "xcworkspacedata", "xcstrings", "resolved", "storyboard", "xib", "csv", "tsv", "tab", "properties",
        "env", "webmanifest", "har", "map", "html", "htm", "xhtml", "shtml", "ejs", "erb", "haml", "hbs",
        "handlebars", "mustache", "liquid", "twig", "njk", "nunjucks", "pug", "jade", "cshtml", "razor", "jsp",
        "aspx", "ascx", "rhtml", "css", "scss", "sass", "less", "styl", "tex", "sty", "bib", "rmd", "qmd",
        "rtf", "lock", "dockerfile", "containerfile", "make", "mk", "mak", "cmake", "bzl", "bazel", "star",
        "starlark", "tf", "tfvars", "hcl", "nomad", "cue", "dhall", "jsonnet", "libsonnet", "graphql", "gql",
        "proto", "thrift", "capnp", "smithy", "avdl", "avpr", "avsc", "ql", "qll", "glsl", "vert", "frag",
        "shader", "wgsl", "metal", "hlsl", "hlsli", "gd", "gdshader", "diff", "patch", "rej"};
    // clang-format on
    return set;
}

const NameSet& imageSet() {
    static const auto& set = *new NameSet{"png",  "jpg",  "jpeg", "gif", "webp", "heic",
                                          "heif", "tiff", "tif",  "bmp", "svg"};
    return set;
}

const NameSet& pdfSet() {
    static const auto& set = *new NameSet{"pdf"};
    return set;
}

const NameSet& externalSet() {
    // clang-format off
    static const auto& set = *new NameSet{"mp4", "m4v", "mov", "avi", "mkv", "webm", "mp3", "m4a", "wav", "aiff",
                             "aif", "flac", "ogg", "zip", "tar", "tgz", "gz", "bz2", "xz", "zst",
                             "7z", "rar", "dmg", "pkg", "xip", "iso", "app", "exe", "dll", "so",
                             "dylib", "a", "o", "class", "jar", "ttf", "otf", "woff", "woff2"};
    // clang-format on
    return set;
}

// One table for the per-name test, so a lookup costs one hash.
const std::unordered_map<std::string_view, FileOpenability>& extensionTable() {
    // Never destroyed, like the sets it points into: folder reads on background threads
    // classify files with them, also while the program ends.
    static const auto& table = *[] {
        // The keys view the string literals behind the sets, so no text is copied. emplace keeps
        // the first value for a key: if an extension stood in two sets, the earlier loop would
        // win, text before image before PDF before external.
        auto* map = new std::unordered_map<std::string_view, FileOpenability>();
        for (auto e : textSet()) map->emplace(e, FileOpenability::textEditor);
        for (auto e : imageSet()) map->emplace(e, FileOpenability::imageViewer);
        for (auto e : pdfSet()) map->emplace(e, FileOpenability::pdfViewer);
        for (auto e : externalSet()) map->emplace(e, FileOpenability::external);
        return map;
    }();
    return table;
}

// "/src/main.cpp" gives "main.cpp", and a path that ends in a slash gives an empty name, which the
// name rules leave undecided. The result views the storage of `path`, so callers use it within the
// same expression.
std::string_view lastComponentOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Only the last dot counts: "archive.tar.gz" gives "gz". ".bashrc" gives nothing because its dot
// is at position 0, while ".eslintrc.json" gives "json". A name that ends in a dot also gives an
// empty extension.
std::string_view pathExtensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

const NameSet& FileOpenability::textExtensions() {
    return textSet();
}
const NameSet& FileOpenability::imageExtensions() {
    return imageSet();
}
const NameSet& FileOpenability::pdfExtensions() {
    return pdfSet();
}
const NameSet& FileOpenability::externalExtensions() {
    return externalSet();
}

// extensionTable does not read this set. An extension added here must also go into textSet, or its
// name alone will not open the file as text.
const NameSet& FileOpenability::markdownExtensions() {
    static const auto& set = *new NameSet{"md", "markdown", "mdown", "mkd", "mdx"};
    return set;
}

const NameSet& FileOpenability::proseExtensions() {
    static const auto& set = *new NameSet{"md", "markdown", "mdown", "mkd", "mdx", "txt", "text"};
    return set;
}

std::optional<FileOpenability> FileOpenability::fromLastPathComponent(std::string_view name) {
    // Whole names come first because names such as "Makefile" or ".gitignore" have no extension to
    // look up. The match is exact, so "makefile" is not found here and stays undecided.
    if (knownNames().count(name)) return FileOpenability::textEditor;
    auto extension = pathExtensionOf(name);
    // No extension in the sets is longer than this, so a longer one decides nothing.
    constexpr std::size_t longest = 16;
    // This check also protects the buffer below: an extension of 16 bytes fills `lower` exactly,
    // and a longer one would write past its end.
    if (extension.empty() || extension.size() > longest) return std::nullopt;
    char lower[longest];
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        // Only ASCII letters are lowered, whatever the locale, so "JPG" becomes "jpg". Bytes of
        // multi-byte characters pass through unchanged.
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const auto& table = extensionTable();
    // The key views the stack buffer, which spares an allocation per name. That is enough because
    // the view is needed only during the lookup.
    auto found = table.find(std::string_view(lower, extension.size()));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::optional<FileOpenability> FileOpenability::fromFileName(const platform::FileURL& url) {
    return fromLastPathComponent(lastComponentOf(url.path()));
}

std::optional<std::string> FileOpenability::contentTypeForName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // GIO expects a zero-terminated string, which a string_view does not promise, so the name is
    // copied.
    std::string text(name);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(text.c_str(), nullptr, 0, &uncertain);
    if (!type) return std::nullopt;
    // GIO hands over ownership of the string. Copying it at once lets it be freed here, before the
    // returns below.
    std::string result(type);
    g_free(type);
    // A name that matches no glob tells nothing about the content.
    if (uncertain || g_content_type_is_unknown(result.c_str())) return std::nullopt;
    return result;
}

FileOpenability FileOpenability::classify(const platform::FileURL& url, bool isDirectory, bool isPackage,
                                          const std::optional<std::string>& contentType) {
    // A package goes on to the rules for files, so one named "Tool.app" is external by its
    // extension.
    if (isDirectory && !isPackage) return FileOpenability::textEditor;
    if (auto byName = fromFileName(url)) return *byName;
    // A type given by the caller replaces the guess even when it is an empty string. In that case
    // the test below is skipped and the bytes decide.
    auto type = contentType ? contentType : contentTypeForName(lastComponentOf(url.path()));
    if (type && !type->empty()) {
        // The is_a test follows the parent types, so "text/x-csrc" counts as plain text. It runs
        // before the image test, so a type that is both opens in the editor.
        if (g_content_type_is_a(type->c_str(), "text/plain")) return FileOpenability::textEditor;
        gchar* mime = g_content_type_get_mime_type(type->c_str());
        bool isImage = mime && std::string_view(mime).starts_with("image/");
        // `isImage` is computed before this because it reads the string. g_free accepts null, so a
        // type without a MIME form needs no branch.
        g_free(mime);
        if (isImage) return FileOpenability::imageViewer;
        if (g_content_type_is_a(type->c_str(), "application/pdf")) return FileOpenability::pdfViewer;
    }
    // The only step here that reads the file. A failed read counts as not text, so an unreadable
    // file ends up external.
    return sniffContent(url) ? FileOpenability::textEditor : FileOpenability::external;
}

FileOpenability::Classification FileOpenability::classifyWithResourceValues(
    const platform::FileURL& url, const std::optional<ResourceValues>& values) {
    Classification result;
    // Flags that were not read count as false, so an entry with unknown values is classified like
    // a regular file.
    if (values) {
        result.isDirectory = values->isDirectory.value_or(false);
        result.isPackage = values->isPackage.value_or(false);
    }
    result.openability = classify(url, result.isDirectory, result.isPackage,
                                  values ? values->contentType : std::nullopt);
    return result;
}

FileOpenability::Classification FileOpenability::classifyURL(const platform::FileURL& url) {
    // A trailing separator marks a folder, so a path like "notes.md/" must not be decided by its
    // extension. In the early answer below both flags are assumed false, not read from the disk.
    if (!url.hasDirectoryPath()) {
        if (auto byName = fromFileName(url)) return {*byName, false, false};
    }
    std::optional<ResourceValues> values;
    // When the disk gives no answer, `values` stays absent and the path is treated as a regular
    // file.
    if (auto isDirectory = platform::FileHeadProbe::isDirectory(url.path())) {
        values = ResourceValues{};
        values->isDirectory = *isDirectory;
        // There are no packages here: every folder is a folder.
        values->isPackage = false;
    }
    return classifyWithResourceValues(url, values);
}

namespace {

// `bytes` without a multi-byte character that starts in its last three bytes and is not complete.
std::span<const std::uint8_t> withoutCutCharacter(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    // A UTF-8 character has at most four bytes, so a cut one leaves at most three at the end. With
    // the ending E2 82, the first step skips 82 and the second finds E2, which needs three bytes
    // but has two, so both are dropped. The ending C3 A9 is complete and stays.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const std::uint8_t b = bytes[size - back];
        if ((b & 0xC0) == 0x80) continue; // a continuation byte: look further back
        // A byte that is no valid lead byte gets length 1 and is kept, so that the UTF-8 check in
        // looksLikeText can judge it.
        const std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? bytes.first(size - back) : bytes;
    }
    // Three continuation bytes at the end are either the tail of a complete four-byte character or
    // malformed. Neither is a cut, so the bytes stay as they are.
    return bytes;
}

} // namespace

bool FileOpenability::sniffContent(const platform::FileURL& url) {
    std::uint8_t buffer[sniffLength];
    const auto head = platform::FileHeadProbe::readHead(url.path(), buffer);
    if (!head) return false;
    // The buffer is not initialised, so only the part that was really read may be examined.
    std::span<const std::uint8_t> examined(buffer, head->length);
    // A longer file is cut after the first bytes: a character the cut falls inside is not an error.
    if (head->fileIsLonger) examined = withoutCutCharacter(examined);
    return looksLikeText(examined);
}

bool FileOpenability::looksLikeText(std::span<const std::uint8_t> bytes) {
    // An empty file counts as text and so opens in the editor.
    if (bytes.empty()) return true;
    // A UTF-8 byte order mark is skipped and does not count towards the size below. A file with
    // nothing else becomes empty here, hence the second check.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (bytes.empty()) return true;
    std::size_t controls = 0;
    for (auto b : bytes) {
        // One zero byte is enough to refuse, so UTF-16 text with ASCII characters in it is not
        // text here.
        if (b == 0) return false;
        // Tab, line feed, form feed and carriage return are normal in text and are not counted.
        // Other control bytes, such as escape (0x1B), are.
        if ((b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D) || b == 0x7F) ++controls;
    }
    // One control byte is allowed below 200 bytes, then one per full hundred: 250 bytes allow 2,
    // and a full head of 8192 bytes allows 81.
    std::size_t allowed = bytes.size() < 100 ? 1 : bytes.size() / 100;
    if (controls > allowed) return false;
    // A single malformed sequence fails the whole range, which is why sniffContent removes a
    // character cut at the end first.
    return platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace penvarro::model
