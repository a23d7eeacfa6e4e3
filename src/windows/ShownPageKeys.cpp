#include "windows/ShownPageKeys.h"

#include "detail/DetailViewChoice.h"
#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "platform/gtk/KeyboardFocusHold.h"
#include "platform/gtk/TabGroup.h"
#include "state/WindowNamingSession.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"

#include <gtkmm/window.h>

namespace penvarro::windows {

namespace {

// Ctrl+End, Shift+Ctrl+End and Ctrl+A act on the whole text.
bool reachesForTheEnd(GdkEvent* key) {
    if (!key || gdk_event_get_event_type(key) != GDK_KEY_PRESS) return false;
    const unsigned modifiers = static_cast<unsigned>(gdk_event_get_modifier_state(key)) &
                               (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    if ((modifiers & ~unsigned(GDK_SHIFT_MASK)) != GDK_CONTROL_MASK) return false;
    switch (gdk_keyval_to_lower(gdk_key_event_get_keyval(key))) {
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return true;
    case GDK_KEY_a: return modifiers == GDK_CONTROL_MASK;
    default: return false;
    }
}

// The user put the keyboard there: a field takes its own typing, a list clicked in keeps it.
bool userPlacedKeyboard(GtkWidget* focus) {
    return focus && (GTK_IS_EDITABLE(focus) || platform::gtk::userKeepsKeyboardIn(focus));
}

// Why the page's text is on its way (or is there and has not taken the keyboard); null when
// it is ready.
std::optional<platform::KeyHold> textOnItsWay(const PenvarroWindowController& controller, GdkEvent* key) {
    using platform::KeyHold;
    const auto& documents = controller.documentController();
    if (!documents) return std::nullopt;
    if (documents->reading()->isReadingContent() || documents->holdsEdits()) return KeyHold::fileRead;
    const auto& state = controller.windowState();
    const auto kind = detail::chooseDetailView(state->file());
    if (kind != detail::DetailViewKind::editor && kind != detail::DetailViewKind::html) return std::nullopt;
    // The read failed: no text comes.
    if (!documents->currentDocument()) return std::nullopt;
    // The title field of a new document takes the keys first.
    if (const auto& pending = state->naming().pendingTitleEditURL;
        pending && state->file() && state->file()->url() && *pending == state->file()->url()->standardized())
        return KeyHold::titleField;
    auto editor = state->editorWebView().lock();
    // The pane takes an editor for the text it has just been given.
    if (!editor) return KeyHold::textOnItsWay;
    if (editor->hasGivenUpWaitingForReady() || editor->hasWebProcessTerminated()) return std::nullopt;
    if (!editor->isEditorReady() || editor->expectsKeyboard()) return KeyHold::textOnItsWay;
    if (editor->isReceivingParts() && (!key || reachesForTheEnd(key))) return KeyHold::restOfText;
    return std::nullopt;
}

} // namespace

std::optional<platform::KeyHold> shownPageMakesKeysWait(GtkWindow* window, GdkEvent* key, bool opening) {
    if (!window) return std::nullopt;
    auto* group = platform::gtk::TabGroup::fromRoot(GTK_ROOT(window));
    if (!group) return std::nullopt;
    if (userPlacedKeyboard(gtk_root_get_focus(GTK_ROOT(window)))) return std::nullopt;
    if (opening) return platform::KeyHold::openRuns;
    auto page = group->selectedPage();
    if (!page) return std::nullopt;
    if (page->isClosing()) return platform::KeyHold::tabCloses;
    auto controller = PenvarroWindowController::ofPage(*page);
    return controller ? textOnItsWay(*controller, key) : std::nullopt;
}

} // namespace penvarro::windows
