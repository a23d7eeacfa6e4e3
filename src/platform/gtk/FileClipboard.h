#pragma once

#include <vector>

#include "platform/FileURL.h"

typedef struct _GdkClipboard GdkClipboard;

namespace penvarro::platform::gtk {

// Puts `urls` on `clipboard` as files, in every form a desktop reads: a file list (GTK
// programs), "text/uri-list", "x-special/gnome-copied-files" ("copy" and the URIs, what file
// managers paste) and the paths as plain text, one a line. False when the clipboard refused.
bool copyFilesToClipboard(GdkClipboard* clipboard, const std::vector<FileURL>& urls);

} // namespace penvarro::platform::gtk
