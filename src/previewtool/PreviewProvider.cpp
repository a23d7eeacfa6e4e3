#include "previewtool/PreviewProvider.h"

#include "documents/StringEncoding.h"
#include "documents/TextFileReader.h"
#include "platform/Defaults.h"
#include "platform/Resources.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <utility>
#include <nlohmann/json.hpp>

namespace penvarro::previewtool {

namespace {

const std::map<std::string, std::string, std::less<>>& languageByExtension() {
    // Built once, on first use (thread-safe), read-only afterwards.
    // clang-format off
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
    // clang-format on
    return table;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Which bytes a script literal writes as an escape: quote, backslash, control characters, the
// three characters that could close or open markup, and 0xE2 (the lead byte of U+2028/U+2029).
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = true;
    table[0xE2] = true;
    return table;
}();

// Writes the text as a JSON string literal (quotes included, the escapes of a JSON serializer
// that leaves non-ASCII text as it is), with the five escapes that keep it inert inside a script
// element: "<", ">", "&", U+2028 and U+2029. Whole files pass through here, so the bytes are
// copied into a fixed buffer by hand and handed to `sink(data, size)` a buffer at a time.
template <class Sink>
void writeScriptLiteral(std::string_view text, Sink&& sink) {
    static constexpr char hex[] = "0123456789abcdef";
    // Sized for the text (an escape is at most six bytes per byte), at most 256 KiB, and left
    // unfilled: short literals (the appearance's keys and values) then cost next to nothing.
    constexpr size_t kBuffer = 256 * 1024;
    const size_t capacity = std::min(kBuffer, text.size() * 6 + 32);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    char* const begin = buffer.get();
    char* const limit = begin + capacity - 8; // room for the longest escape
    char* o = begin;
    *o++ = '"';
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    const auto six = [&o](const char* escape) {
        std::memcpy(o, escape, 6);
        o += 6;
    };
#if defined(__SSE2__)
    const __m128i kControl = _mm_set1_epi8(0x1F), kLess = _mm_set1_epi8('<'), kGreater = _mm_set1_epi8('>'),
                  kAmpersand = _mm_set1_epi8('&'), kQuote = _mm_set1_epi8('"'), kBackslash = _mm_set1_epi8('\\'),
                  kLead = _mm_set1_epi8(static_cast<char>(0xE2));
#endif
    for (size_t i = 0; i < size; ++i) {
        if (o >= limit) {
            sink(begin, static_cast<size_t>(o - begin));
            o = begin;
        }
#if defined(__SSE2__)
        // Sixteen ordinary bytes at a time while there are any (most text needs no escape).
        while (i + 16 <= size && o + 16 <= limit) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, kControl), kControl);
            const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, kLess), _mm_cmpeq_epi8(v, kGreater)),
                                                _mm_cmpeq_epi8(v, kAmpersand));
            const __m128i json = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, kQuote), _mm_cmpeq_epi8(v, kBackslash)),
                                              _mm_cmpeq_epi8(v, kLead));
            const int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(markup, json)));
            if (mask != 0) {
                // All sixteen are stored (there is room); only the ordinary ones count.
                const int plain = __builtin_ctz(static_cast<unsigned>(mask));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
                o += plain;
                i += static_cast<size_t>(plain);
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            o += 16;
            i += 16;
        }
        if (i >= size) break;
        if (o >= limit) {
            --i; // flush first, then look at this byte again
            continue;
        }
#endif
        const unsigned char c = data[i];
        if (!kNeedsEscape[c]) {
            *o++ = static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '"':
            *o++ = '\\';
            *o++ = '"';
            break;
        case '\\':
            *o++ = '\\';
            *o++ = '\\';
            break;
        case '\n':
            *o++ = '\\';
            *o++ = 'n';
            break;
        case '\r':
            *o++ = '\\';
            *o++ = 'r';
            break;
        case '\t':
            *o++ = '\\';
            *o++ = 't';
            break;
        case '\b':
            *o++ = '\\';
            *o++ = 'b';
            break;
        case '\f':
            *o++ = '\\';
            *o++ = 'f';
            break;
        case '<': six("\\u003C"); break;
        case '>': six("\\u003E"); break;
        case '&': six("\\u0026"); break;
        case 0xE2:
            if (i + 2 < size && data[i + 1] == 0x80 && (data[i + 2] == 0xA8 || data[i + 2] == 0xA9)) {
                six(data[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
                i += 2;
            } else {
                *o++ = static_cast<char>(c); // the lead byte of another character
            }
            break;
        default:
            *o++ = '\\';
            *o++ = 'u';
            *o++ = '0';
            *o++ = '0';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 0xf];
            break;
        }
    }
    *o++ = '"';
    sink(begin, static_cast<size_t>(o - begin));
}

std::string scriptLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 16);
    writeScriptLiteral(text, [&](const char* data, size_t size) { out.append(data, size); });
    return out;
}

std::optional<model::FilePreviewAppearance> recordIn(const std::filesystem::path& file) {
    // Read-only: the application's files are never changed, a corrupt one not even moved.
    auto store = platform::Defaults::openReadOnly(file);
    return model::FilePreviewAppearance::load(*store);
}

} // namespace

PreviewError PreviewError::program(int code) {
    switch (code) {
    case fileReadCorruptFile: return {"Penvarro", code, "The preview template has no </body>."};
    case fileReadNoSuchFile: return {"Penvarro", code, "The preview template is missing or is not UTF-8 text."};
    case fileReadInapplicableStringEncoding:
        return {"Penvarro", code, "The preview text could not be encoded as UTF-8."};
    case fileReadTooLarge: return {"Penvarro", code, "The file is too large to preview (more than 16 MiB)."};
    default: return {"Penvarro", code, "The preview could not be made."};
    }
}

std::string terminalSafeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7f) {
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                out += escape;
            } else {
                if (byte == '\\') out += '\\';
                out += static_cast<char>(byte);
            }
            ++p;
            continue;
        }
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (c >= 0x80 && c <= 0x9f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

std::string languageForFile(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
    const auto& table = languageByExtension();
    auto it = table.find(lowered(fileName.substr(dot + 1)));
    return it == table.end() ? std::string() : it->second;
}

PreviewResult<std::string> javaScriptStringLiteral(std::string_view text) {
    // A JSON serializer's step writes "/" as "\/" and then undoes that; this literal never
    // escapes "/", so there is nothing to undo (undoing would corrupt a backslash before a slash).
    if (!documents::isValidUTF8(text)) {
        return platform::failure(PreviewError::program(PreviewError::fileReadInapplicableStringEncoding));
    }
    return scriptLiteral(text);
}

PreviewResult<std::string> encodePreviewAppearanceForScript(const model::FilePreviewAppearance& appearance) {
    const nlohmann::json json = appearance.toJSON();
    std::string object = "{";
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& value = it.value().get_ref<const std::string&>();
        if (!documents::isValidUTF8(value)) {
            return platform::failure(PreviewError::program(PreviewError::fileReadInapplicableStringEncoding));
        }
        if (object.size() > 1) object += ',';
        object += scriptLiteral(it.key());
        object += ':';
        object += scriptLiteral(value);
    }
    object += '}';
    return object;
}

namespace {

// Writes the page: the template with the block before every "</body>", the text's literal
// written straight to `sink` (a whole file is never held twice more in memory).
template <class Sink>
std::optional<PreviewError> writePreviewPage(std::string_view templateText, std::string_view text,
                                             std::string_view language, const model::FilePreviewAppearance& appearance,
                                             bool textIsUTF8, Sink&& sink) {
    static constexpr std::string_view marker = "</body>";
    if (templateText.find(marker) == std::string_view::npos) {
        return PreviewError::program(PreviewError::fileReadCorruptFile);
    }
    if (!textIsUTF8 && !documents::isValidUTF8(text)) {
        return PreviewError::program(PreviewError::fileReadInapplicableStringEncoding);
    }
    auto languageLiteral = javaScriptStringLiteral(language);
    if (!languageLiteral) return languageLiteral.error();
    auto appearanceLiteral = encodePreviewAppearanceForScript(appearance);
    if (!appearanceLiteral) return appearanceLiteral.error();

    const auto put = [&](std::string_view piece) { sink(piece.data(), piece.size()); };
    size_t from = 0;
    for (size_t at; (at = templateText.find(marker, from)) != std::string_view::npos; from = at + marker.size()) {
        put(templateText.substr(from, at - from));
        put("<style>html,body{overflow:auto!important;background:var(--editor-bg)!important}</style>\n<script>"
            "window.applyPreviewAppearance(");
        put(*appearanceLiteral);
        put(");\nwindow.setContent(");
        writeScriptLiteral(text, sink);
        put(", ");
        put(*languageLiteral);
        put(");</script>");
        put(marker);
    }
    put(templateText.substr(from));
    return std::nullopt;
}

// The template's bytes, mapped read-only from the file: the page is written straight from the
// file's cached pages, never zero-filled and copied into the program's own memory first.
class TemplateText {
public:
    TemplateText() = default;
    TemplateText(void* base, size_t size) : base_(base), size_(size) {}
    TemplateText(TemplateText&& other) noexcept
        : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    TemplateText& operator=(TemplateText&&) = delete;
    ~TemplateText() {
        if (base_) ::munmap(base_, size_);
    }
    std::string_view text() const {
        return base_ ? std::string_view(static_cast<const char*>(base_), size_) : std::string_view();
    }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

// The template's text; 260 when it is missing, unreadable or not UTF-8.
PreviewResult<TemplateText> readTemplate() {
    const int fd = ::open(previewTemplatePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::failure(PreviewError::program(PreviewError::fileReadNoSuchFile));
    struct stat st {};
    std::optional<TemplateText> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            text.emplace(); // empty: valid UTF-8, and the missing </body> is reported later
        } else {
            void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (base != MAP_FAILED) text.emplace(base, static_cast<size_t>(st.st_size));
        }
    }
    ::close(fd);
    if (!text || !documents::isValidUTF8(text->text())) {
        return platform::failure(PreviewError::program(PreviewError::fileReadNoSuchFile));
    }
    return std::move(*text);
}

} // namespace

std::optional<model::FilePreviewAppearance> loadFilePreviewAppearance() {
    for (const auto& file :
         {platform::Defaults::suiteFile(model::FilePreviewAppearance::suiteName), platform::Defaults::standardFile()}) {
        if (auto record = recordIn(file)) return record;
    }
    return std::nullopt;
}

std::filesystem::path previewTemplatePath() {
    return platform::Resources::folder("previewtool") / "preview.html";
}

std::string previewTitle(const platform::FileURL& file) {
    return file.deletingPathExtension().lastPathComponent();
}

namespace {

// The request flow of the program, writing the page straight to `out`.
std::optional<PreviewError> writePreviewForFile(const platform::FileURL& file, std::ostream& out) {
    // Refused before it is read; a file that grows meanwhile is still bounded by the reader.
    struct stat st {};
    if (::stat(file.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaximumPreviewFileSize) {
        return PreviewError::program(PreviewError::fileReadTooLarge);
    }
    auto read = documents::readTextFile(file);
    if (!read) return PreviewError{"POSIX", read.error().code(), read.error().description()};
    // The reader has already turned every "\r\n" and "\r" into "\n".
    const std::string text = std::move(read->content);
    auto templateText = readTemplate();
    if (!templateText) return templateText.error();
    auto stored = loadFilePreviewAppearance();
    const auto appearance = stored ? std::move(*stored) : model::FilePreviewAppearance::defaults();
    // The reader's text is UTF-8 by construction (strict, or lossy with replacements). Every
    // check is made before the first piece, so a failed page writes nothing.
    auto error = writePreviewPage(templateText->text(), text, languageForFile(file.lastPathComponent()), appearance,
                                  /*textIsUTF8=*/true, [&](const char* data, size_t size) {
                                      out.write(data, static_cast<std::streamsize>(size));
                                  });
    if (error) return error;
    return std::nullopt;
}

} // namespace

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
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--title") {
            title = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            err << "penvarro-preview: unknown option " << terminalSafeText(arg) << "\n";
            return usage();
        } else if (path) {
            return usage();
        } else {
            path = std::string(arg);
        }
    }
    if (!path || path->empty()) return usage();
    const platform::FileURL file{std::filesystem::path(*path)};
    if (title) {
        // A file name may hold escape sequences meant for the terminal.
        out << terminalSafeText(previewTitle(file)) << "\n";
        return 0;
    }
    if (auto error = writePreviewForFile(file, out)) {
        const PreviewError& e = *error;
        err << "penvarro-preview: " << terminalSafeText(e.message) << " (" << e.domain << " error " << e.code << ")\n";
        if (e.domain == "POSIX") return 1;
        switch (e.code) {
        case PreviewError::fileReadNoSuchFile: return 2;
        case PreviewError::fileReadCorruptFile: return 3;
        case PreviewError::fileReadTooLarge: return 5;
        default: return 4;
        }
    }
    out.flush();
    return out ? 0 : 1;
}

} // namespace penvarro::previewtool
