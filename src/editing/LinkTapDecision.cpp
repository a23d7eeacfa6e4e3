/*
 * Turns a tapped link or wikilink, or a context menu request on one, into plain data: an action or
 * menu rows for the caller to carry out. Markdown hrefs are made absolute against the current
 * file, while wikilinks are split at "#" and their path is looked up through the context. Taps and
 * the menu share these helpers, so both arrive at the same file and slug. Disk and index access
 * goes through the functions held in LinkTapContext; they may be unset, and each use tests for
 * that and has a fallback.
 */
#include "editing/LinkTapDecision.h"

#include <filesystem>

#include <glib.h>

namespace penvarro::editing {

using editor::LinkOpenDisposition;
using platform::FileURL;

namespace {

// Lower-cases by Unicode rules, not just ASCII: "ÜBER Uns" becomes "über uns". The length is
// passed along because a string_view need not end in NUL, and the returned buffer belongs to this
// function, so it is copied and then freed.
std::string lowered(std::string_view text) {
    gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out = down ? down : "";
    g_free(down);
    return out;
}

// What a strict URL parser refuses outright: whitespace and control characters as written.
bool hasRawSpaceOrControl(std::string_view href) {
    // The bytes must be read as unsigned: with a signed char, the UTF-8 bytes from 0x80 up would
    // be negative and pass for control characters.
    for (unsigned char c : href) {
        if (c <= 0x20 || c == 0x7f) return true;
    }
    return false;
}

// The kind is left at its default, which is beep, so only the log needs filling in.
LinkTapAction beep(std::string log = {}) {
    LinkTapAction action;
    action.log = std::move(log);
    return action;
}

LinkTapAction openAction(LinkTapActionKind kind, FileURL url, std::optional<std::string> slug) {
    LinkTapAction action;
    action.kind = kind;
    action.url = std::move(url);
    action.slug = std::move(slug);
    return action;
}

// The rows that open an existing file, in their order.
void addOpenRows(std::vector<LinkMenuRow>& rows) {
    rows.push_back({LinkMenuCommand::open, "Open", "arrow.right.circle"});
    rows.push_back({LinkMenuCommand::openInNewTab, "Open in New Tab", "plus.rectangle.on.rectangle"});
    rows.push_back({LinkMenuCommand::openInNewWindow, "Open in New Window", "macwindow.badge.plus"});
}

// Files a wikilink may open: those the program shows itself.
bool opensOutside(model::FileOpenability openability) {
    return openability == model::FileOpenability::external;
}

} // namespace

LinkTapContext LinkTapContext::onDisk(std::optional<FileURL> currentFile,
                                      std::function<std::optional<FileURL>(std::string_view)> resolve) {
    LinkTapContext context;
    context.currentFile = std::move(currentFile);
    context.exists = [](const FileURL& url) {
        // The error_code overload reports a failed lookup, such as a folder that may not be read,
        // as false instead of throwing out of the callback.
        std::error_code error;
        return std::filesystem::exists(url.fsPath(), error);
    };
    context.resolveWikilink = std::move(resolve);
    context.classify = [](const FileURL& url) { return model::FileOpenability::classifyURL(url).openability; };
    return context;
}

// For "Notes#Intro" the index is asked for "Notes" here, once, and the answer is frozen into the
// copy. decideWikilinkTap and linkMenu split the same target the same way, so they ask for exactly
// "Notes" and get that answer. The lookup has to come before the capture, which moves `path` away.
LinkTapContext LinkTapContext::withWikilinkResolved(std::string_view target) const {
    LinkTapContext context = *this;
    std::string path = splitWikilinkTarget(target).first;
    std::optional<FileURL> resolved;
    if (!path.empty() && resolveWikilink) resolved = resolveWikilink(path);
    context.resolveWikilink = [path = std::move(path), resolved](std::string_view asked) -> std::optional<FileURL> {
        if (asked != path) return std::nullopt;
        return resolved;
    };
    return context;
}

std::optional<ResolvedHref> resolveHref(std::string_view href, const FileURL& base) {
    if (href.empty() || hasRawSpaceOrControl(href)) return std::nullopt;
    const std::string text(href);
    const std::string baseText = base.absoluteString();
    gchar* absolute = g_uri_resolve_relative(baseText.c_str(), text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!absolute) return std::nullopt;
    ResolvedHref resolved;
    resolved.absolute = absolute;
    g_free(absolute);
    GUri* uri = g_uri_parse(resolved.absolute.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    resolved.scheme = lowered(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    if (resolved.scheme == "file") {
        // The parsed path has its percent escapes decoded, so "My%20Note.md" names the file "My
        // Note.md" on disk.
        const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
        const char* host = g_uri_get_host(uri);
        // A file URL may name a host; one that is not this machine is refused, since its path
        // would otherwise be looked up on the local disk.
        const bool localHost = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || !localHost) {
            g_uri_unref(uri);
            return std::nullopt;
        }
        resolved.file = FileURL(std::filesystem::path(path));
        // The fragment points into `uri`, so it is turned into a slug before the unref below. An
        // empty one, as in "a.md#", gives no slug.
        if (const char* fragment = g_uri_get_fragment(uri); fragment && *fragment)
            resolved.slug = headingSlug(fragment);
    }
    g_uri_unref(uri);
    return resolved;
}

LinkTapAction decideLinkTap(std::string_view href, LinkOpenDisposition disposition, const LinkTapContext& context) {
    if (!context.currentFile) return beep("link tap with no current file: " + std::string(href));
    auto resolved = resolveHref(href, *context.currentFile);
    if (!resolved) return beep("link unparseable: " + std::string(href));
    // Links without a file are settled before the existence check, which makes sense for paths
    // alone.
    if (!resolved->file) {
        LinkTapAction action;
        action.kind = LinkTapActionKind::openExternally;
        action.externalURL = resolved->absolute;
        return action;
    }
    const FileURL& target = *resolved->file;
    if (!context.exists || !context.exists(target)) return beep("link target missing: " + target.path());
    // Tested before the comparison with the current file, so a link to the shown file still opens
    // a new tab when one is asked for.
    if (disposition == LinkOpenDisposition::newTab)
        return openAction(LinkTapActionKind::openViaRouter, target, resolved->slug);
    if (target == *context.currentFile) {
        auto action = openAction(LinkTapActionKind::scrollCurrent, target, resolved->slug);
        action.clearsPendingAnchor = true;
        return action;
    }
    return openAction(LinkTapActionKind::openInWindow, target, resolved->slug);
}

LinkTapAction decideWikilinkTap(std::string_view target, LinkOpenDisposition disposition,
                                const LinkTapContext& context) {
    auto [path, heading] = splitWikilinkTarget(target);
    // "#Intro" means a heading in the shown document and needs no index; for an untitled document
    // the action then carries an empty URL. "" and "#" have neither path nor heading and just
    // beep.
    if (path.empty()) {
        if (!heading) return beep();
        return openAction(LinkTapActionKind::scrollCurrent, context.currentFile.value_or(FileURL()),
                          headingSlug(*heading));
    }
    auto url = context.resolveWikilink ? context.resolveWikilink(path) : std::nullopt;
    if (!url) return beep();
    // Comes before the disposition, so asking for a new tab does not open such a file either.
    // Without a classifier the file counts as one opened outside, the cautious choice.
    if (!context.classify || opensOutside(context.classify(*url)))
        return openAction(LinkTapActionKind::revealInSidebar, *url, std::nullopt);
    std::optional<std::string> slug;
    if (heading) slug = headingSlug(*heading);
    if (disposition == LinkOpenDisposition::newTab) return openAction(LinkTapActionKind::openViaRouter, *url, slug);
    if (context.currentFile && *url == *context.currentFile)
        return openAction(LinkTapActionKind::scrollCurrent, *url, slug);
    return openAction(LinkTapActionKind::openInWindow, *url, slug);
}

// Later "#" characters stay in the heading: "Notes#A#B" splits at index 5 into "Notes" and "A#B".
std::pair<std::string, std::optional<std::string>> splitWikilinkTarget(std::string_view target) {
    const auto hash = target.find('#');
    if (hash == std::string_view::npos) return {std::string(target), std::nullopt};
    std::optional<std::string> heading;
    if (hash + 1 < target.size()) heading = std::string(target.substr(hash + 1));
    return {std::string(target.substr(0, hash)), heading};
}

std::string headingSlug(std::string_view heading) {
    return lowered(heading);
}

// Starts from the copied text and adds rows according to where the link leads. When it leads
// nowhere, because it is unparseable, missing on disk or not in the index, the copy row added at
// the end is the whole menu.
LinkMenu linkMenu(const editor::EditorLinkContextMenuTarget& target, const LinkTapContext& context) {
    LinkMenu menu;
    menu.copiedText = target.value();
    if (const auto* href = target.url()) {
        // A relative href means nothing without a file to resolve it against, so an untitled
        // document gets no open rows for Markdown links.
        auto resolved = context.currentFile ? resolveHref(*href, *context.currentFile) : std::nullopt;
        if (resolved && !resolved->file) {
            menu.rows.push_back({LinkMenuCommand::openLink, "Open Link", "arrow.up.forward.app"});
            menu.externalURL = resolved->absolute;
        } else if (resolved && context.exists && context.exists(*resolved->file)) {
            addOpenRows(menu.rows);
            menu.file = *resolved->file;
            menu.slug = resolved->slug;
        }
    } else {
        auto [path, heading] = splitWikilinkTarget(target.value());
        // A heading-only wikilink such as "#Intro" has an empty path and therefore adds no rows,
        // although a tap on it scrolls.
        auto url = path.empty() || !context.resolveWikilink ? std::nullopt : context.resolveWikilink(path);
        if (url) {
            if (!context.exists || !context.exists(*url)) {
                // A stale entry of the index: nothing to open or show.
            } else if (!context.classify || opensOutside(context.classify(*url))) {
                // Never launched from a link: the user finds the file instead.
                menu.rows.push_back({LinkMenuCommand::revealInSidebar, "Reveal in Sidebar", "sidebar.leading"});
                menu.rows.push_back({LinkMenuCommand::showInFolder, "Show in Folder", "folder"});
                menu.file = *url;
            } else {
                addOpenRows(menu.rows);
                menu.file = *url;
                if (heading) menu.slug = headingSlug(*heading);
            }
        }
    }
    menu.rows.push_back({LinkMenuCommand::copyLink, "Copy Link", "doc.on.doc"});
    return menu;
}

const std::vector<FileActionRow>& fileActionRows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<FileActionRow> rows{
        {FileActionKind::copyPath, "Copy Path", "link", "win.copy-path"},
        {FileActionKind::moveToTrash, "Move to Trash", "trash", "win.move-to-trash"},
        {FileActionKind::tagColours, "", "", ""},
        {FileActionKind::separator, "", "", ""},
        {FileActionKind::showInFileManager, "Show in File Manager", "finder", "win.show-in-file-manager"},
        {FileActionKind::revealInSidebar, "Reveal in Sidebar", "sidebar.leading", "win.reveal-in-sidebar"},
    };
    return rows;
}

} // namespace penvarro::editing
