/*
 * Turns one text file into an HTML page by adding a script block to a template, and runs that from
 * the command line. runPreviewProgram picks the path, previewPageForFile reads the file and evens
 * out its line endings, buildPreviewHTML loads the template and the stored appearance, and
 * injectPreviewScript joins the pieces. Text, language and appearance enter the page as escaped
 * script literals, so file content cannot close the script element. Failures travel up as
 * PreviewError values, and runPreviewProgram turns them into a message and an exit status.
 */
#include "qlpreview/PreviewProvider.h"

#include "documents/TextFileReader.h"
#include "platform/Defaults.h"
#include "platform/Resources.h"

#include <glib.h>

#include <array>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

namespace penvarro::qlpreview {

namespace {

// Keys are lower case and carry no dot, so a caller has to cut off and lower the extension before
// looking it up.
const std::map<std::string, std::string, std::less<>>& languageByExtension() {
    // Built once, on first use (thread-safe), read-only afterwards.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"md", "markdown"},     {"markdown", "markdown"}, {"mdown", "markdown"},  {"mkd", "markdown"},
        {"html", "html"},       {"htm", "html"},          {"css", "css"},         {"js", "javascript"},
        {"mjs", "javascript"},  {"cjs", "javascript"},    {"ts", "typescript"},   {"tsx", "tsx"},
        {"jsx", "jsx"},         {"json", "json"},         {"yaml", "yaml"},       {"yml", "yaml"},
        {"xml", "xml"},         {"svg", "xml"},           {"toml", "toml"},       {"swift", "swift"},
        {"c", "c"},             {"h", "c"},               {"cpp", "cpp"},         {"m", "objc"},
        {"mm", "objcpp"},       {"rs", "rust"},           {"go", "go"},           {"java", "java"},
        {"kt", "kotlin"},       {"py", "python"},         {"rb", "ruby"},         {"php", "php"},
        {"pl", "perl"},         {"sh", "shell"},          {"bash", "shell"},      {"zsh", "shell"},
        {"fish", "shell"},      {"lua", "lua"},           {"r", "r"},             {"dockerfile", "dockerfile"},
        {"gitignore", ""},      {"env", ""},              {"txt", "plaintext"},   {"text", "plaintext"},
        {"log", "plaintext"},   {"tex", "latex"},         {"sql", "sql"},
    };
    return table;
}

// Changes ASCII letters alone, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// `from` must not be empty: an empty match succeeds at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Stepping over the inserted text keeps a replacement that contains `from` from being
        // matched again.
        at += to.size();
    }
}

// The five escapes that keep a literal inert inside a script element.
std::string escapeForScript(std::string text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each escape turns one byte into six characters that the script engine reads back as the
        // original. Running this over a whole JSON object is fine too, because JSON has these
        // characters only inside strings, never in its punctuation.
        if (c == '<') out += "\\u003C";
        else if (c == '>') out += "\\u003E";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // The separator takes three bytes in UTF-8 (E2 80 A8 or E2 80 A9); two are skipped
            // here and the loop's own step covers the third.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<model::QuickLookPreviewAppearance> recordIn(const std::filesystem::path& file) {
    // Read-only: the application's files are never changed, a corrupt one not even moved.
    auto store = platform::Defaults::openReadOnly(file);
    return model::QuickLookPreviewAppearance::load(*store);
}

} // namespace

// The code is kept even when no sentence fits it, since runPreviewProgram chooses the exit status
// from it.
PreviewError PreviewError::cocoa(int code) {
    switch (code) {
    case fileReadCorruptFile: return {"Cocoa", code, "The preview template has no </body>."};
    case fileReadNoSuchFile: return {"Cocoa", code, "The preview template is missing or is not UTF-8 text."};
    case fileReadInapplicableStringEncoding: return {"Cocoa", code, "The preview text could not be encoded as UTF-8."};
    default: return {"Cocoa", code, "The preview could not be made."};
    }
}

std::string languageForFile(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    // The last dot counts, so "a.tar.MD" is looked up as "md" and ".bash" as "bash". A name that
    // ends in a dot has no extension.
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
    const auto& table = languageByExtension();
    auto it = table.find(lowered(fileName.substr(dot + 1)));
    return it == table.end() ? std::string() : it->second;
}

std::string normalizeLineEndings(std::string text) {
    if (text.find('\r') == std::string::npos) return text;
    // Pairs go first: if lone carriage returns were changed before them, each "\r\n" would become
    // two line breaks. "a\r\nb\rc" ends as "a\nb\nc".
    replaceAll(text, "\r\n", "\n");
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

PreviewResult<std::string> javaScriptStringLiteral(std::string_view text) {
    std::string literal;
    try {
        // dump() adds the quotes and escapes quotes, backslashes and control characters. It throws
        // on bytes that are not valid UTF-8, which becomes the encoding error below.
        literal = nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::exception&) {
        return platform::failure(PreviewError::cocoa(PreviewError::fileReadInapplicableStringEncoding));
    }
    // The serializer leaves "/" alone, so there is no "\/" to undo: undoing it would turn a
    // backslash before a slash in the text into a bare slash.
    return escapeForScript(std::move(literal));
}

PreviewResult<std::string> encodePreviewAppearanceForScript(const model::QuickLookPreviewAppearance& appearance) {
    try {
        return escapeForScript(appearance.toJSON().dump());
    } catch (const nlohmann::json::exception&) {
        return platform::failure(PreviewError::cocoa(PreviewError::fileReadInapplicableStringEncoding));
    }
}

PreviewResult<std::string> injectPreviewScript(std::string_view templateText, std::string_view text,
                                               std::string_view language,
                                               const model::QuickLookPreviewAppearance& appearance) {
    static constexpr std::string_view marker = "</body>";
    if (templateText.find(marker) == std::string_view::npos) {
        return platform::failure(PreviewError::cocoa(PreviewError::fileReadCorruptFile));
    }
    // All three literals are made before any of the page is assembled, so a failure returns an
    // error and no partial page.
    auto textLiteral = javaScriptStringLiteral(text);
    if (!textLiteral) return platform::failure(textLiteral.error());
    auto languageLiteral = javaScriptStringLiteral(language);
    if (!languageLiteral) return platform::failure(languageLiteral.error());
    auto appearanceLiteral = encodePreviewAppearanceForScript(appearance);
    if (!appearanceLiteral) return platform::failure(appearanceLiteral.error());

    std::string block;
    block.reserve(textLiteral->size() + 256);
    block += "<style>html,body{overflow:auto!important;background:var(--editor-bg)!important}</style>\n<script>";
    // Both functions must already be defined by the template when this inline script runs. The
    // appearance is applied before the content is set.
    block += "window.applyPreviewAppearance(" + *appearanceLiteral + ");\n";
    block += "window.setContent(";
    block += *textLiteral;
    block += ", " + *languageLiteral + ");</script>";

    std::string page;
    page.reserve(templateText.size() + block.size() + 64);
    size_t from = 0;
    // Every marker in the template gets the block in front of it. Only the template is searched,
    // so a "</body>" in the previewed text has no effect. For "A</body>B" the first pass appends
    // "A", the block and the marker, then `from` is 8 and the tail "B" follows after the loop.
    for (size_t at; (at = templateText.find(marker, from)) != std::string_view::npos; from = at + marker.size()) {
        page.append(templateText.substr(from, at - from));
        page += block;
        page += marker;
    }
    page.append(templateText.substr(from));
    return page;
}

std::optional<model::QuickLookPreviewAppearance> loadQuickLookPreviewAppearance() {
    for (const auto& file : {platform::Defaults::suiteFile(model::QuickLookPreviewAppearance::suiteName),
                             platform::Defaults::standardFile()}) {
        // The first store that yields a record supplies all of it; values from the two stores are
        // not mixed.
        if (auto record = recordIn(file)) return record;
    }
    return std::nullopt;
}

std::filesystem::path previewTemplatePath() {
    return platform::Resources::folder("qlpreview") / "preview.html";
}

PreviewResult<std::string> buildPreviewHTML(std::string_view text, std::string_view language) {
    std::ifstream in(previewTemplatePath(), std::ios::binary);
    if (!in) return platform::failure(PreviewError::cocoa(PreviewError::fileReadNoSuchFile));
    std::ostringstream buffer;
    // An empty template inserts nothing here and leaves templateText empty, so it is reported
    // later as having no "</body>".
    buffer << in.rdbuf();
    const std::string templateText = buffer.str();
    if (!g_utf8_validate_len(templateText.data(), templateText.size(), nullptr)) {
        return platform::failure(PreviewError::cocoa(PreviewError::fileReadNoSuchFile));
    }
    // No stored record is not an error: the page is then styled with the defaults.
    const auto appearance = loadQuickLookPreviewAppearance().value_or(model::QuickLookPreviewAppearance::defaults());
    return injectPreviewScript(templateText, text, language, appearance);
}

std::string previewTitle(const platform::FileURL& file) {
    return file.deletingPathExtension().lastPathComponent();
}

PreviewResult<std::string> previewPageForFile(const platform::FileURL& file) {
    auto read = documents::readTextFile(file);
    // The "POSIX" domain set here is what makes runPreviewProgram return 1 for a read error.
    if (!read) return platform::failure(PreviewError{"POSIX", read.error().code(), read.error().description()});
    std::string text = normalizeLineEndings(std::move(read->content));
    // The language comes from the file's name alone; its content is not examined.
    return buildPreviewHTML(text, languageForFile(file.lastPathComponent()));
}

int runPreviewProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    static constexpr int usageStatus = 64;
    const auto usage = [&] {
        err << "usage: penvarro-preview [--title] FILE\n"
               "  Writes FILE as a finished HTML page to standard output, styled with the appearance\n"
               "  chosen in Penvarro; with --title, writes the page's title instead.\n";
        return usageStatus;
    };
    bool title = false;
    std::optional<std::string> path;
    bool optionsEnded = false;
    // After "--" an argument is taken as a path even if it starts with a dash, as in "--
    // -notes.md". A lone "-" is a path as well, because an option needs more than one character. A
    // second path leads to the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--title") {
            title = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            err << "penvarro-preview: unknown option " << arg << "\n";
            return usage();
        } else if (path) {
            return usage();
        } else {
            path = std::string(arg);
        }
    }
    if (!path || path->empty()) return usage();
    const platform::FileURL file{std::filesystem::path(*path)};
    // The title is made from the path, so this returns before the file or template is read.
    if (title) {
        out << previewTitle(file) << "\n";
        return 0;
    }
    auto page = previewPageForFile(file);
    if (!page) {
        const PreviewError& e = page.error();
        err << "penvarro-preview: " << e.message << " (" << e.domain << " error " << e.code << ")\n";
        // The domain is tested before the code, because numbers from different domains may
        // coincide.
        if (e.domain == "POSIX") return 1;
        switch (e.code) {
        case PreviewError::fileReadNoSuchFile: return 2;
        case PreviewError::fileReadCorruptFile: return 3;
        default: return 4;
        }
    }
    out.write(page->data(), static_cast<std::streamsize>(page->size()));
    // Flushing first lets a failed write, such as on a full disk, show in the stream's state and
    // so in the exit status.
    out.flush();
    return out ? 0 : 1;
}

} // namespace penvarro::qlpreview
