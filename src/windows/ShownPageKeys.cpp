#include "windows/ShownPageKeys.h"

#include "detail/DetailViewChoice.h"
#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "platform/gtk/KeyboardFocusHold.h"
#include "platform/gtk/TabGroup.h"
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
const char* textOnItsWay(const PenvarroWindowController& controller, GdkEvent* key) {
    const auto& documents = controller.documentController();
    if (!documents) return nullptr;
    if (documents->reading()->isReadingContent()) return "the shown file is being read";
    if (documents->holdsEdits()) return "another file is read into the shown tab";
    const auto& state = controller.windowState();
    const auto kind = detail::chooseDetailView(state->file());
    if (kind != detail::DetailViewKind::editor && kind != detail::DetailViewKind::html) return nullptr;
    // The read failed: no text comes.
    if (!documents->currentDocument()) return nullptr;
    auto editor = state->editorWebView().lock();
    // The pane takes an editor for the text it has just been given.
    if (!editor) return "the shown text has no editor yet";
    if (editor->hasGivenUpWaitingForReady() || editor->hasWebProcessTerminated()) return nullptr;
    if (!editor->isEditorReady()) return "the shown text's editor page is loading";
    if (editor->expectsKeyboard()) return "the shown text is on its way to its editor";
    if (editor->isReceivingParts() && (!key || reachesForTheEnd(key)))
        return "the rest of the shown text still arrives";
    return nullptr;
}

} // namespace

const char* shownPageMakesKeysWait(GtkWindow* window, GdkEvent* key, bool opening) {
    if (!window) return nullptr;
    auto* group = platform::gtk::TabGroup::fromRoot(GTK_ROOT(window));
    if (!group) return nullptr;
    if (userPlacedKeyboard(gtk_root_get_focus(GTK_ROOT(window)))) return nullptr;
    if (opening) return "an open runs";
    auto page = group->selectedPage();
    if (!page) return nullptr;
    if (page->isClosing()) return "the shown tab is closing";
    auto controller = PenvarroWindowController::ofPage(*page);
    return controller ? textOnItsWay(*controller, key) : nullptr;
}

} // namespace penvarro::windows
