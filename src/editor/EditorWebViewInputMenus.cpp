/*
 * Edits WebKit's context menu, answers image pastes, times menus and typed keys against button
 * releases, and writes the selection to the clipboard. What to remove, add or paste is decided by
 * EditorInputRules; the code here gathers the facts for it and carries out the answer. The view is
 * held weakly, so each use locks it first. Press and release news sets the shared button state
 * that decides whether a menu opens now or is stored, while the copy runs as a chain of bridge
 * answers.
 */
#include "editor/EditorWebViewInput.h"

#include "editor/EditorModuleCore.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "platform/Log.h"
#include "platform/gtk/ContentFileURLs.h"
#include "platform/gtk/WindowKeyboardOwner.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The editor's context menu and its copy as HTML.

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewMenusLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

EditorInputRules::MenuItemKind menuItemKind(WebKitContextMenuItem* item) {
    using Kind = EditorInputRules::MenuItemKind;
    // Asked before the stock action, so a separator is never classed by its action. Items with no
    // case below, custom ones included, count as other.
    if (webkit_context_menu_item_is_separator(item)) return Kind::separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return Kind::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return Kind::downloadImage;
    default: return Kind::other;
    }
}

} // namespace

// --- Context menu and Copy as HTML ------------------------------------------------------------

void EditorWebViewInput::prepareContextMenu(WebKitContextMenu* menu) {
    auto view = view_.lock();
    if (!view || !menu) return;
    // Copy the list: removing items changes the menu's own.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    // The copied list holds bare pointers without references, so an item must not be touched once
    // it has been removed.
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (EditorInputRules::removesMenuItem(menuItemKind(item))) webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);

    bool hasFileURL = false;
    auto delegate = view->delegate();
    if (delegate) {
        hasFileURL = delegate->contextMenuFileURL().has_value();
    }
    const auto additions = EditorInputRules::menuAdditions(view->hasTextSelection, hasFileURL);
    if (additions.copyAsHTML) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(copyAsHTMLAction_), EditorInputRules::copyAsHTMLTitle, nullptr));
    }
    if (additions.fileActions) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        if (delegate) {
            delegate->onAppendFileActions(menu);
        }
    }
}

// Decides from the offered MIME types alone and reads no picture data. The listeners get only the
// news and have to fetch the picture themselves.
bool EditorWebViewInput::pasteClipboardImage() {
    auto view = view_.lock();
    if (!view) return false;
    // The page's paste event never carries a picture here: the clipboard is read natively.
    GdkClipboard* clipboard = gtk_widget_get_clipboard(view->gtkWidget());
    gsize count = 0;
    const char* const* types = gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard), &count);
    // With no formats GDK gives a null array and a count of 0, which makes an empty list here.
    const std::vector<std::string> offered(types, types + count);
    if (!EditorInputRules::pastesImage(offered)) {
        editorWebViewMenusLog().debug("[EditorView] A paste with no picture on the clipboard goes to the page");
        return false;
    }
    events_.emit(&EditorEventListener::onImagePaste);
    return true;
}

void EditorWebViewInput::whenSecondaryButtonIsUp(std::function<void()> open) {
    if (!secondaryButtonHeld_) {
        open();
        return;
    }
    editorWebViewMenusLog().debug("[EditorView] A menu waits until the right button is up");
    // There is one slot: a menu stored while another waits replaces it.
    afterSecondaryRelease_ = std::move(open);
}

void EditorWebViewInput::pointerReleased() {
    // Counted even when a hold is already running, since each release handed on has to be matched
    // by the page's own count.
    if (auto view = view_.lock()) view->coreModule_->releaseHandedOn();
    if (!clickHold_.isHolding())
        editorWebViewMenusLog().debug("[EditorView] Typed keys wait until the page has the click");
    clickHold_.released();
}

void EditorWebViewInput::pointerReleaseHandled() {
    // Read before the answer is passed on, so that only the answer that ends the hold is logged.
    const bool holding = clickHold_.isHolding();
    clickHold_.answered();
    if (holding && !clickHold_.isHolding())
        editorWebViewMenusLog().debug("[EditorView] The page has handled the click");
}

void EditorWebViewInput::secondaryButtonChanged(bool pressed) {
    editorWebViewMenusLog().debug("[EditorView] The right button is {}", pressed ? "down" : "up");
    secondaryButtonHeld_ = pressed;
    // A new right-click asks for its own menu; one still waiting for its release is dropped.
    auto open = std::exchange(afterSecondaryRelease_, nullptr);
    // The button state and the slot are both updated by now, so a callback that asks for another
    // menu gets it at once. Press, store, release opens the menu; press, store, press drops it.
    if (!pressed && open) open();
}

void EditorWebViewInput::noteImageContextMenu(double x, double y) {
    // Stored before the waiting callback runs, so the callback can already take the point. The
    // callback is cleared first and may set a new one.
    imageMenuPoint_ = {x, y};
    if (auto waiting = std::exchange(onImageMenuPoint, nullptr)) waiting();
}

// Asks the page for the HTML, then the whole text, then the selection range, each from the
// previous answer. Missing or empty HTML ends it with false and leaves the clipboard alone.
void EditorWebViewInput::copySelectionAsHTML(std::function<void(bool written)> done) {
    auto view = view_.lock();
    auto finish = [done](bool written) {
        if (done) done(written);
    };
    if (!view) return finish(false);
    // The view is held until the clipboard is written.
    auto bridge = view->bridge();
    bridge->getSelectedHTML([view, bridge, finish](WebModuleBridge::Outcome<std::string> html) {
        if (!html || html->empty()) return finish(false);
        bridge->getEditorText([view, bridge, finish, html = *html](WebModuleBridge::Outcome<std::string> text) {
            // A failed text or range request does not stop the copy: the plain text is then worked
            // out from an empty string or without a range.
            std::string whole = text ? *text : std::string();
            bridge->getSelectionRange(
                [view, finish, html, whole](WebModuleBridge::Outcome<EditorSelectionRange> range) {
                    std::optional<EditorSelectionRange> selection;
                    if (range) selection = *range;
                    const std::string plain = EditorInputRules::copyPlainText(html, whole, selection);

                    GBytes* htmlBytes = g_bytes_new(html.data(), html.size());
                    GValue plainValue = G_VALUE_INIT;
                    g_value_init(&plainValue, G_TYPE_STRING);
                    g_value_set_string(&plainValue, plain.c_str());
                    GdkContentProvider* providers[] = {
                        gdk_content_provider_new_for_bytes("text/html", htmlBytes),
                        gdk_content_provider_new_for_value(&plainValue),
                    };
                    // The union takes over both providers, so only the union itself is released
                    // below. The clipboard keeps its own reference to it.
                    GdkContentProvider* content = gdk_content_provider_new_union(providers, 2);
                    GdkClipboard* clipboard = gtk_widget_get_clipboard(view->gtkWidget());
                    const bool written = gdk_clipboard_set_content(clipboard, content);
                    g_object_unref(content);
                    g_value_unset(&plainValue);
                    g_bytes_unref(htmlBytes);
                    finish(written);
                });
        });
    });
}

} // namespace penvarro::editor
