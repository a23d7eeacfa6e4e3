/*
 * Turns typed title text into a file name, renames the file to it, and decides how one edit ends
 * and which font the title takes. A commit cleans the text, stops if the name is the current one,
 * picks a target in the same folder, and then calls the caller's rename, trying again only when
 * the target has been taken. The key rules are two flags and a token, so the caller must report
 * focus changes and call settle() for the next edit to work. Font lookup compares family names
 * with the installed list and hands back the installed spelling.
 */
#include "detail/DocumentTitleRules.h"

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "detail/DetailAppearance.h"
#include "filetree/FileOperationService.h"
#include "platform/FileMove.h"
#include "platform/UTF8.h"

namespace penvarro::detail {

namespace {

// One code point of `text` at `i` (a malformed byte counts as itself, one byte long).
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    length = 1;
    // The lead byte's high bits give the number of continuation bytes: 0xC3 gives 1, 0xE2 gives 2,
    // 0xF0 gives 3. A stray continuation byte gives -1.
    const int extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : -1;
    // ASCII, a bad lead byte and a sequence cut off by the end of the text all leave here with
    // length 1, so callers still move forward.
    if (extra <= 0 || i + static_cast<std::size_t>(extra) >= text.size()) return byte;
    // Keeps the lead byte's payload bits, then adds six per continuation byte. For 0xC3 0xA9 that
    // is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t point = byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        // `length` is still 1 here, so the caller resumes at the very next byte and a broken
        // sequence swallows nothing after it.
        if ((next & 0xC0) != 0x80) return byte;
        point = (point << 6) | (next & 0x3F);
    }
    length = static_cast<std::size_t>(extra) + 1;
    return point;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isWhitespace(char32_t c) {
    return c == U' ' || c == U'\t' || isLineBreak(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last non-whitespace code point
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decodeAt(text, i, length);
        if (!isWhitespace(c)) {
            if (!seen) begin = i;
            seen = true;
            // Moves on with each non-whitespace code point, so inner whitespace stays: "  a b "
            // has begin 2 and end 5, giving "a b".
            end = i + length;
        }
        i += length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

platform::FileURL folderOf(const platform::FileURL& url) {
    return url.deletingLastPathComponent();
}

std::optional<std::string> extensionOrNone(const platform::FileURL& url) {
    auto extension = url.pathExtension();
    if (extension.empty()) return std::nullopt;
    return extension;
}

} // namespace

std::string cleanedTitleName(std::string_view text) {
    // Trimming comes before the replacement, so that a line break at either end vanishes while an
    // inner one becomes a dash: "Plan\n" gives "Plan", "a\nb" gives "a-b".
    const std::string outer = trimmed(text);
    std::string replaced;
    replaced.reserve(outer.size());
    for (std::size_t i = 0; i < outer.size();) {
        std::size_t length = 1;
        const char32_t c = decodeAt(outer, i, length);
        // A tab inside the text is a control character too and becomes "-", not a space.
        if (c == U'/' || c == U':' || isLineBreak(c) || isControl(c)) {
            replaced += '-';
        } else {
            replaced.append(outer, i, length);
        }
        i += length;
    }
    std::string single;
    single.reserve(replaced.size());
    for (char c : replaced) {
        // Working byte by byte is enough, since 0x20 never occurs inside a multi-byte UTF-8
        // sequence. Only plain spaces are merged; other Unicode spaces stay as typed.
        if (c == ' ' && !single.empty() && single.back() == ' ') continue;
        single += c;
    }
    std::string name = trimmed(single);
    if (name.empty() || name == "." || name == "..") name = "Untitled";
    return name;
}

std::string titleForURL(const std::optional<platform::FileURL>& url) {
    if (!url || url->isEmpty()) return {};
    return platform::displayName(url->standardized().deletingPathExtension().lastPathComponent());
}

TitleCommitResult commitTitle(const std::optional<platform::FileURL>& file, std::string_view text,
                              const TitleRenameFunction& rename) {
    TitleCommitResult result;
    // The untouched result already says noURL with an empty title.
    if (!file || file->isEmpty()) return result;
    const platform::FileURL current = file->standardized();
    const std::string base = titleForURL(current);
    result.from = current;
    // `to` equals `from` until a rename succeeds, so callers can read it after any outcome that
    // has a file.
    result.to = current;
    const std::string name = cleanedTitleName(text);
    // Compared after cleaning, so "Plan " typed over "Plan" ends here without touching the disk.
    if (name == base) {
        result.outcome = TitleCommitResult::Outcome::unchanged;
        result.title = base;
        return result;
    }
    const auto extension = extensionOrNone(current);
    const platform::FileURL folder = folderOf(current);
    platform::FileURL target = folder.appending(extension ? name + "." + *extension : name);
    // A target that is the current file itself does not count as taken; otherwise the file would
    // be numbered because of its own presence.
    if (platform::existsNoFollow(target.path()) && target.standardized() != current) {
        target = filetree::FileOperationService::uniqueFileURL(folder, name, extension);
    }
    std::optional<platform::FileSystemError> error;
    // At most four renames run. If each one meets EEXIST, the commit fails with that last error.
    for (int attempt = 0; attempt < titleRenameAttempts; ++attempt) {
        // Without a rename function the attempt fails with ENOTSUP, which is not EEXIST, so the
        // loop ends after one pass.
        auto renamed = rename ? rename(current, target)
                              : platform::Result<void, platform::FileSystemError>(
                                    platform::failure(platform::FileSystemError{ENOTSUP, "rename", current.path()}));
        if (renamed) {
            result.outcome = TitleCommitResult::Outcome::renamed;
            result.to = target;
            result.title = titleForURL(target);
            return result;
        }
        error = renamed.error();
        // Another program took the name after the check: the next free one.
        if (error->code != EEXIST) break;
        target = filetree::FileOperationService::uniqueFileURL(folder, name, extension);
    }
    result.outcome = TitleCommitResult::Outcome::failed;
    result.title = base;
    result.error = error;
    return result;
}

// isSubmitting_ turns away further keys until settle(), while suppressNextCommit_ waits for the
// focus loss that this key brings about. They are separate because they are cleared by different
// events.
bool TitleEditKeys::submit() {
    if (isSubmitting_) return false;
    isSubmitting_ = true;
    suppressNextCommit_ = true;
    return true;
}

bool TitleEditKeys::cancel() {
    if (isSubmitting_) return false;
    isSubmitting_ = true;
    suppressNextCommit_ = true;
    return true;
}

bool TitleEditKeys::endEditing() {
    // The suppression covers a single focus loss; the next one commits again unless another key
    // sets it.
    if (suppressNextCommit_) {
        suppressNextCommit_ = false;
        return false;
    }
    return true;
}

bool TitleEditKeys::takeEditToken(const model::UUID& token) {
    // Only the latest token is remembered: starting from A, the calls A, B, B, A answer false,
    // true, false, true.
    if (token == lastEditToken_) return false;
    lastEditToken_ = token;
    return true;
}

namespace {

bool sameFamilyName(const std::string& a, const std::string& b) {
    // The form with both end iterators makes names of different length unequal. The casts matter
    // because std::tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::vector<std::string> titleFontFamilies(model::EditorFontChoice choice) {
    using Choice = model::EditorFontChoice;
    switch (choice) {
    case Choice::system: return {};
    case Choice::helveticaNeue: return {"Helvetica Neue", "Helvetica"};
    case Choice::avenirNext: return {"Avenir Next", "Avenir"};
    case Choice::charter: return {"Charter", "Iowan Old Style", "Georgia"};
    case Choice::georgia: return {"Georgia", "Times New Roman"};
    case Choice::newYork: return {"New York", "Georgia"};
    case Choice::palatino: return {"Palatino", "Palatino Linotype"};
    }
    return {};
}

std::optional<std::string> titleFontFamily(model::EditorFontChoice choice, const std::vector<std::string>& installed) {
    // The wanted families form the outer loop, so their order decides, not the order of
    // `installed`. With "georgia" and "Charter" installed, the charter choice gives "Charter";
    // with only "georgia" it gives "georgia".
    for (const auto& family : titleFontFamilies(choice)) {
        for (const auto& candidate : installed) {
            if (sameFamilyName(candidate, family)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> titleFontFamily(const model::EditorFontPreference& preference,
                                           const std::vector<std::string>& installed,
                                           const std::function<std::string(std::string_view cssStack)>& drawn) {
    if (preference.isFamily()) {
        for (const auto& candidate : installed) {
            if (sameFamilyName(candidate, preference.familyName())) return candidate;
        }
        // A picked family that is missing does not fall through to `drawn`.
        return std::nullopt;
    }
    const auto choice = titleEditorFont(preference);
    if (auto family = titleFontFamily(choice, installed)) return family;
    // `drawn` is asked only after the named families have failed, and not for the system choice.
    if (choice == model::EditorFontChoice::system || !drawn) return std::nullopt;
    auto family = drawn(preference.cssFontStack());
    if (family.empty()) return std::nullopt;
    return family;
}

TitleRGB titleCaretColor(bool dark) {
    return dark ? TitleRGB{139, 191, 255} : TitleRGB{42, 96, 209};
}

} // namespace penvarro::detail
