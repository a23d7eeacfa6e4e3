#pragma once

#include "editor/EditorValueTypes.h"
#include "editor/WebModuleScript.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace penvarro::editor {

// The decisions the editor web view makes about keys, scrolling, drops, copying, links and its
// context menu, kept free of widgets so they can be checked without a display. The GTK side
// (EditorWebViewInput) only translates events into these terms and carries the answers out.
class EditorInputRules {
public:
    // Keyboard modifiers as the user sees them. Caps Lock counts: a shortcut pressed with it on
    // is a different combination.
    enum Modifier : unsigned {
        shift = 1u << 0,
        control = 1u << 1,
        alt = 1u << 2,
        super = 1u << 3,
        capsLock = 1u << 4,
        hyper = 1u << 5,
        meta = 1u << 6,
    };
    using Modifiers = unsigned;

    // The keys the rules look at; everything else is `other`.
    enum class Key { z, v, insert, tab, pageUp, pageDown, other };

    // What the view does with a key press itself.
    enum class TabSwitch { next, previous };

    // Ctrl+Z undoes, Ctrl+Shift+Z redoes; any other modifier set (Alt, Super, Caps Lock, ...)
    // leaves the key to the handlers after it.
    static std::optional<EditorUndoDirection> undoKey(Key key, Modifiers modifiers);
    // Ctrl+Tab and Ctrl+PageDown select the next tab, Ctrl+Shift+Tab and Ctrl+PageUp the previous.
    static std::optional<TabSwitch> tabSwitchKey(Key key, Modifiers modifiers);

    // Ctrl+V and Shift+Insert paste.
    static bool pasteKey(Key key, Modifiers modifiers);
    // Whether a paste with the clipboard offering `mimeTypes` inserts its picture: a PNG or TIFF
    // picture without any plain text (an application that offers both means the text).
    static bool pastesImage(const std::vector<std::string>& mimeTypes);

    // Whether a scroll movement goes to the container around the editor instead of the page.
    static bool forwardsScroll(bool forwardAll, bool forwardVertical, double dx, double dy);

    // Extensions (lower case) that mark a web URL as an image.
    static const std::set<std::string>& webImageExtensions();

    // The content type of a local file, or nothing when it cannot be read.
    using ContentTypeReader = std::function<std::optional<std::string>(const std::string& fileURI)>;
    // Reads it through GIO (by name and, when needed, by content).
    static std::optional<std::string> gioContentType(const std::string& fileURI);

    // The dropped URIs the editor takes as images to insert: local files whose content type is an
    // image, then http/https URLs whose path ends in an image extension, each in drop order.
    // Other schemes are never taken. Empty when nothing qualifies.
    static std::vector<std::string> droppedImageURLs(const std::vector<std::string>& uris,
                                                     const ContentTypeReader& contentTypeOf = gioContentType);
    static std::vector<std::string> droppedImageFileURLs(const std::vector<std::string>& uris,
                                                         const ContentTypeReader& contentTypeOf = gioContentType);
    static std::vector<std::string> droppedWebImageURLs(const std::vector<std::string>& uris);
    // What the editor takes from a drop: its images (droppedImageURLs) when it has any, else its
    // local files that are not folders (their content type is readable), in drop order, to be
    // linked to. Empty: the drop is the page's.
    static std::vector<std::string> droppedURLs(const std::vector<std::string>& uris,
                                                const ContentTypeReader& contentTypeOf = gioContentType);

    // The plain-text flavour of "Copy as HTML": the selected part of the page text when the
    // selection range is a non-empty range inside it (offsets in UTF-16 code units), otherwise
    // the HTML text itself.
    static std::string copyPlainText(const std::string& html, const std::string& wholeText,
                                     std::optional<EditorSelectionRange> range);

    // Links from a document open with the system's handler only for these schemes.
    static bool opensExternally(const std::string& url);
    // `url` as it is handed to the system's handler: a mail link keeps only its address and the
    // fields "to", "cc", "bcc", "subject" and "body" (judged in any case and encoding; fields
    // such as "attach" or "insert" make some mail programs read local files) and loses its
    // fragment; everything else is returned unchanged.
    static std::string externalURL(const std::string& url);
    // What a mail link asks of the mail program, read as externalURL reads it: every addressee
    // (of its address and of its "to", "cc" and "bcc" fields, split at commas, fully
    // percent-decoded, in order, without repeats) and whether it has a message body.
    struct MailLinkContents {
        std::vector<std::string> recipients;
        bool hasBody = false;
        friend bool operator==(const MailLinkContents&, const MailLinkContents&) = default;
    };
    static MailLinkContents mailLinkContents(const std::string& url);
    // Opens externalURL(`url`) with the default handler when opensExternally allows it; logs
    // and ignores anything else. Returns whether the handler was asked. `failed`, when given,
    // hears why a link could not be opened: refused here at once, or later when no program
    // handles it.
    static bool openLinkExternally(const std::string& url, LinkOpenDisposition disposition,
                                   std::function<void(const std::string& reason)> failed = {});

    // The web view's own context-menu items the editor drops.
    enum class MenuItemKind { reload, downloadImage, separator, other };
    static bool removesMenuItem(MenuItemKind kind);
    // What the editor appends after the web view's (trimmed) items.
    struct MenuAdditions {
        bool copyAsHTML = false;  // a separator, then "Copy as HTML"
        bool fileActions = false; // a separator, then the holder's file actions
        friend bool operator==(const MenuAdditions&, const MenuAdditions&) = default;
    };
    static MenuAdditions menuAdditions(bool hasTextSelection, bool hasFileURL);

    // The title of the added menu item.
    static constexpr const char* copyAsHTMLTitle = "Copy as HTML";
};

} // namespace penvarro::editor
