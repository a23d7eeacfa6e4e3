#pragma once

#include <gdk/gdk.h>
#include <glib-object.h>

#include <string>
#include <vector>

#include "platform/FileURL.h"
#include "sidebar/SidebarFileTreeRules.h"

namespace penvarro::sidebar {

// What sidebar file rows carry when dragged, and what a drop onto a sidebar outline reads.
namespace SidebarDragContent {

// The value type of the sidebar's own representation of dragged rows (its text is a URI list).
GType fileMoveValueType();
// The value type of a drag's "text/uri-list" read as it was offered (a file list made from it
// would turn a URI naming another host into a local file).
GType uriListTextValueType();

// The content of a drag of `urls`: the sidebar's own representation, a file list, "text/uri-list"
// and the paths as plain text, one a line. The caller owns the provider.
GdkContentProvider* makeProvider(const std::vector<platform::FileURL>& urls);

// What a drop's value carries (one of the types above or a file list), and whether the drag
// (when there is one) carries a pinned location's row.
SidebarFileTreeRules::DragContent read(const GValue* value, GdkDrop* drop);

} // namespace SidebarDragContent

} // namespace penvarro::sidebar
