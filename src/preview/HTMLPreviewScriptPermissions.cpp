/*
 * Remembers which HTML files may run scripts, and tells whether a page's text holds any. allow and
 * allows both key on the standardized path, so the two must keep the same normalisation to meet.
 * The scan keeps no state: readForScan fetches a bounded piece of text and hasScripts searches it.
 */
#include "preview/HTMLPreviewScriptPermissions.h"

#include "platform/MainThread.h"

#include <algorithm>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penvarro::preview {

HTMLPreviewScriptPermissions& HTMLPreviewScriptPermissions::shared() {
    platform::assertMainThread("HTMLPreviewScriptPermissions::shared");
    static HTMLPreviewScriptPermissions permissions;
    return permissions;
}

bool HTMLPreviewScriptPermissions::allows(const platform::FileURL& file) const {
    return !file.isEmpty() && allowed_.count(file.standardized().path()) != 0;
}

void HTMLPreviewScriptPermissions::allow(const platform::FileURL& file) {
    if (!file.isEmpty()) allowed_.insert(file.standardized().path());
}

bool HTMLPreviewScriptPermissions::hasScripts(std::string_view html) {
    std::string text(html);
    // ASCII-only lowering lets the lower-case searches below match any casing, whatever the
    // locale.
    for (char& c : text) c = g_ascii_tolower(c);
    if (text.find("<script") != std::string::npos || text.find("javascript:") != std::string::npos ||
        text.find("srcdoc") != std::string::npos)
        return true;
    // An event-handler attribute: "on" and letters after a space, slash or quote, then "=".
    for (std::size_t at = text.find("on"); at != std::string::npos; at = text.find("on", at + 2)) {
        if (at == 0) continue;
        const char before = text[at - 1];
        if (!g_ascii_isspace(before) && before != '/' && before != '"' && before != '\'') continue;
        // At least one letter must follow: " onload =" gets past the space to "=" and matches,
        // while " on=" is passed over.
        std::size_t end = at + 2;
        while (end < text.size() && g_ascii_isalpha(text[end])) ++end;
        if (end == at + 2) continue;
        while (end < text.size() && g_ascii_isspace(text[end])) ++end;
        if (end < text.size() && text[end] == '=') return true;
    }
    return false;
}

std::string HTMLPreviewScriptPermissions::readForScan(const platform::FileURL& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file check
    // then leaves the text empty.
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st {};
    std::string out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maximumScannedBytes));
        std::size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        // The file can shrink after fstat, so the zero filling past what was read is cut off.
        out.resize(filled);
    }
    ::close(fd);
    return out;
}

} // namespace penvarro::preview
