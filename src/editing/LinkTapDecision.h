#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/EditorValueTypes.h"
#include "model/FileOpenability.h"
#include "platform/FileURL.h"

namespace penvarro::editing {

// What activating a link in the editor page does, decided without touching the window: the
// detail pane carries the answer out (router, document controller, pending anchor, editor).
enum class LinkTapActionKind {
    beep,           // nothing opens; `log`, when not empty, says why
    openExternally, // `externalURL` goes to the system's handler (web and mail links only)
    scrollCurrent,  // the file shown already: scroll its editor to `slug` when there is one
    openInWindow,   // switch this window to `url`; pending anchor (url, slug) or none
    openViaRouter,  // the router opens `url` in a new tab next to this window, then `slug`
    revealInSidebar // a file the program does not open itself: selected in the sidebar, never launched
};

struct LinkTapAction {
    LinkTapActionKind kind = LinkTapActionKind::beep;
    std::string log;
    std::string externalURL;
    platform::FileURL url;
    std::optional<std::string> slug;
    // scrollCurrent: the window's pending anchor is cleared first (Markdown links only).
    bool clearsPendingAnchor = false;
    friend bool operator==(const LinkTapAction&, const LinkTapAction&) = default;
};

// What a decision may look up.
struct LinkTapContext {
    // The window's current file; none for an untitled document or an empty window.
    std::optional<platform::FileURL> currentFile;
    // Whether a file or folder exists at the path.
    std::function<bool(const platform::FileURL&)> exists;
    // The window's wikilink index (none when the window has no index).
    std::function<std::optional<platform::FileURL>(std::string_view target)> resolveWikilink;
    // How a file opens.
    std::function<model::FileOpenability(const platform::FileURL&)> classify;

    // The real file system and file rules; the index as given.
    static LinkTapContext onDisk(std::optional<platform::FileURL> currentFile,
                                 std::function<std::optional<platform::FileURL>(std::string_view)> resolve = {});

    // This context with the path of the wikilink `target` resolved now: the copy answers that
    // path without the index (any other path resolves to none), so it may be used on another
    // thread than the index's.
    LinkTapContext withWikilinkResolved(std::string_view target) const;
};

// An href resolved against the current file: the absolute URL string, its lower-cased scheme,
// and for file links the file (without fragment) and the lower-cased fragment.
struct ResolvedHref {
    std::string absolute;
    std::string scheme;
    std::optional<platform::FileURL> file;
    std::optional<std::string> slug;
};

// `href` as a URL relative to `base`; none when it does not parse (raw spaces or control
// characters, a broken authority, an empty href, a NUL in the path).
std::optional<ResolvedHref> resolveHref(std::string_view href, const platform::FileURL& base);

// A tapped Markdown link.
LinkTapAction decideLinkTap(std::string_view href, editor::LinkOpenDisposition disposition,
                            const LinkTapContext& context);
// A tapped wikilink (its inner text). A wikilink leads only to what the program opens itself
// (text, Markdown, source, HTML, PDF, images); any other file is revealed in the sidebar and
// never handed to another program.
LinkTapAction decideWikilinkTap(std::string_view target, editor::LinkOpenDisposition disposition,
                                const LinkTapContext& context);

// The wikilink's path and heading: split at the first "#"; an empty heading is none. Nothing is
// trimmed (the index trims the path).
std::pair<std::string, std::optional<std::string>> splitWikilinkTarget(std::string_view target);

// A heading as the editor page matches it: lower-cased, otherwise unchanged.
std::string headingSlug(std::string_view heading);

// --- The link's context menu, as data ---

enum class LinkMenuCommand { open, openInNewTab, openInNewWindow, openLink, revealInSidebar, showInFolder, copyLink };

struct LinkMenuRow {
    LinkMenuCommand command = LinkMenuCommand::copyLink;
    std::string title;
    std::string symbol; // the system symbol name; windows map it to a themed icon
    friend bool operator==(const LinkMenuRow&, const LinkMenuRow&) = default;
};

// What the chosen row acts on.
struct LinkMenu {
    std::vector<LinkMenuRow> rows; // a separator sits before "Copy Link" when rows precede it
    platform::FileURL file;        // open rows: the file
    std::optional<std::string> slug;
    std::string externalURL; // "Open Link": the absolute URL
    std::string copiedText;  // "Copy Link": the link exactly as written
};

LinkMenu linkMenu(const editor::EditorLinkContextMenuTarget& target, const LinkTapContext& context);

// --- The file-actions section of the editor's own context menu ---

enum class FileActionKind { copyPath, moveToTrash, tagColours, separator, showInFileManager, revealInSidebar };

struct FileActionRow {
    FileActionKind kind = FileActionKind::separator;
    std::string title;
    std::string symbol;
    std::string action; // the window action the item names ("win.…"), empty for rows without one
    friend bool operator==(const FileActionRow&, const FileActionRow&) = default;
};

// In order: Copy Path, Move to Trash, the tag colours, a separator, Show in File Manager,
// Reveal in Sidebar.
const std::vector<FileActionRow>& fileActionRows();

} // namespace penvarro::editing
