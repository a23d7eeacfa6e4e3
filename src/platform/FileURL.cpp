#include "platform/FileURL.h"

#include <system_error>
#include <vector>

namespace penvarro::platform {

namespace {

// '?', '#' and '%' have to end up as false: fromURLString() cuts the text at the first two and
// decodes from the third, so a name holding them survives only when escaped.
bool isPathAllowed(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '=':
    case ':':
    case '@':
    case '/': return true;
    default: return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string currentFolder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

} // namespace

std::string FileURL::standardizePath(std::string_view input) {
    std::string full;
    if (input.empty() || input.front() != '/') {
        full = currentFolder();
        full += '/';
    }
    full.append(input);

    // The segments are views into `full`, which must not change until `out` is built.
    // "/a/./b//../c/" leaves a and c, giving "/a/c".
    std::vector<std::string_view> segments;
    std::string_view rest(full);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        // ".." drops the previous name purely by text, without asking where a link on disk leads.
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    if (segments.empty()) return "/";
    std::string out;
    for (auto seg : segments) {
        out += '/';
        out.append(seg);
    }
    return out;
}

// The trailing separator is read here because standardizePath() strips it. An empty path carries
// none and becomes the current folder, not the empty URL.
FileURL::FileURL(const std::filesystem::path& path) : FileURL(path, !path.empty() && path.native().back() == '/') {}

// path_ is declared before isDirectory_ and so is initialised first, which lets the flag look at
// the finished path; the root counts as a folder whatever the caller passed.
FileURL::FileURL(const std::filesystem::path& path, bool isDirectory)
    : path_(standardizePath(path.native())), isDirectory_(isDirectory || path_ == "/") {}

std::optional<FileURL> FileURL::fromURLString(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    // Query and fragment are not part of a file's path.
    if (auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // Decoding comes after the cuts at '?', '#' and the host, so "%3F" in a path becomes a real
    // '?' in the file name instead of starting a query.
    auto decoded = percentDecode(rest.substr(slash));
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return FileURL(std::filesystem::path(*decoded));
}

std::string FileURL::absoluteString() const {
    if (path_.empty()) return {};
    std::string s = "file://" + percentEncodePath(path_);
    if (isDirectory_ && s.back() != '/') s += '/';
    return s;
}

std::string FileURL::lastPathComponent() const {
    if (path_.size() <= 1) return {};
    return path_.substr(path_.rfind('/') + 1);
}

std::string FileURL::pathExtension() const {
    std::string name = lastPathComponent();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string FileURL::stem() const {
    std::string name = lastPathComponent();
    std::string ext = pathExtension();
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

FileURL FileURL::deletingLastPathComponent() const {
    if (path_.empty()) return {};
    size_t slash = path_.rfind('/');
    return FileURL(std::filesystem::path(slash == 0 ? std::string("/") : path_.substr(0, slash)), true);
}

FileURL FileURL::deletingPathExtension() const {
    std::string ext = pathExtension();
    if (ext.empty()) return *this;
    return FileURL(std::filesystem::path(path_.substr(0, path_.size() - ext.size() - 1)), isDirectory_);
}

FileURL FileURL::appending(std::string_view component, bool isDirectory) const {
    // One plain name (what a folder listing gives): the path is already standard, so the
    // result is the two joined, built in one allocation of exactly its size.
    if (!path_.empty() && !component.empty() && component != "." && component != ".." &&
        component.find('/') == std::string_view::npos) {
        FileURL url;
        const bool atRoot = path_ == "/";
        url.path_.reserve(path_.size() + (atRoot ? 0 : 1) + component.size());
        // At the root path_ stays empty so that the separator added next is the only one: "/" and
        // "a" give "/a", not "//a".
        if (!atRoot) url.path_ = path_;
        url.path_ += '/';
        url.path_.append(component);
        url.isDirectory_ = isDirectory;
        return url;
    }
    // An empty, dotted or multi-part component goes through the constructor to be standardised;
    // ".." may therefore lead out of this folder, while a leading '/' does not replace the base.
    std::string base = path_.empty() ? currentFolder() : path_;
    return FileURL(std::filesystem::path(base + "/" + std::string(component)), isDirectory);
}

bool FileURL::contains(const FileURL& other) const {
    if (path_.empty() || other.path_.empty()) return false;
    if (path_ == "/") return true;
    // The character after the shared prefix must be a separator, so "/a/b" contains "/a/b/c" but
    // not "/a/bc"; the size test keeps that index in range.
    return other.path_ == path_ ||
           (other.path_.size() > path_.size() && other.path_.compare(0, path_.size(), path_) == 0 &&
            other.path_[path_.size()] == '/');
}

std::ostream& operator<<(std::ostream& os, const FileURL& url) {
    return os << url.absoluteString();
}

std::string percentEncodePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (isPathAllowed(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must still be there: "%41" passes and gives 4 * 16 + 1 = 65, 'A', while "%4"
        // is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

} // namespace penvarro::platform
