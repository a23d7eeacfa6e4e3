#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/KeyboardOwner.h"

namespace penvarro::windows {

// Whether keys typed into a document top-level must wait (platform/gtk/WindowKeyboardOwner.h) because
// the page it shows cannot take them yet: the keyboard goes to the text the window shows, and
// that text is still on its way or its page is closing.
//
// A key waits while the selected page is closing (its document saves first), while its file is
// read or another is read into it (`DocumentReading`), while the text it will show has not
// reached its editor, has not been committed there or has not taken the keyboard yet, and, with
// `opening` (an open runs that may change what the window shows), until the open is done. A key
// that reaches for the end of the text (Ctrl+End, Shift+Ctrl+End, Ctrl+A) waits while the rest
// of a large text still goes to the page in parts. A key never waits when the keyboard is where
// the user put it: a text field (the title, the find field) or a list clicked in (the sidebar).
//
// A key also waits while an edit of the shown file's title is asked for and the title field has
// not taken the keyboard yet: the keys typed after Ctrl+N are the title's.
//
// `key` is the key on its way, or null when the waiting keys ask whether they may go on. The
// answer is the hold the keys wait for, or none when they need not.
std::optional<platform::KeyHold> shownPageMakesKeysWait(GtkWindow* window, GdkEvent* key, bool opening);

} // namespace penvarro::windows
