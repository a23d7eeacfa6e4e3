#pragma once

#include <memory>

#include "platform/FileURL.h"

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GtkWidget GtkWidget;

namespace penvarro::filetree {
class LocationStore;
}
namespace penvarro::state {
class WindowState;
}

namespace penvarro::detail {

// Appends the current file's actions to the editor's own context menu: "Copy Path" and "Move to
// Trash" (the window's actions, activated from `editor`), the seven colour labels as check
// items (checked when the file carries the colour; choosing one adds or removes it, written off
// the main thread, then the sidebar and the pinned locations show the new tags), a separator,
// "Show in File Manager" and "Reveal in Sidebar".
void appendFileActions(WebKitContextMenu* menu, GtkWidget* editor, const platform::FileURL& file,
                       const std::weak_ptr<state::WindowState>& window,
                       const std::shared_ptr<filetree::LocationStore>& locationStore);

} // namespace penvarro::detail
