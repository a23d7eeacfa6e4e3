#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editing/PinnedFolders.h"
#include "editor/EditorImageLoader.h"
#include "editor/WebModuleBridge.h"
#include "platform/FileURL.h"

namespace penvarro::editing {

// The file an image reference written in a Markdown document points to, or nullopt. Spaces and
// tabs around it are ignored. "file://" URLs (any letter case) with an empty or "localhost"
// host are taken as they are; other hosts point nowhere; a file URL that does not parse is read
// as a path. Otherwise percent escapes are decoded (the text as written when that fails), and
// the path is absolute or relative to the document's folder. A reference with a NUL byte
// points nowhere.
std::optional<platform::FileURL> resolveImageReference(std::string_view reference,
                                                       const platform::FileURL& documentURL);

// Serves one image the editor page asks for: web addresses are refused (the page loads those
// itself), the reference is resolved for the document, and the file is read only when it lies
// (links resolved) inside the pinned folder that holds the document, else the document's own
// folder. Any thread: `pins` is an immutable copy.
editor::ImageLoadResult loadEditorImage(const platform::FileURL& documentURL, const std::string& path,
                                        const PinnedFolders& pins);

// The editor's image resolver over the pins of `snapshot` (read afresh for every image).
editor::EditorImageLoader::Resolver makeEditorImageResolver(std::shared_ptr<const PinnedFoldersSnapshot> snapshot);

// Replaces the pins the resolver sees and empties the loader's cache; when the folders changed,
// `page` (when given) loads its document's pictures again, so a picture refused before shows once
// its folder is pinned, and none stays shown from a boundary that has just narrowed. Main
// thread, whenever the pinned locations change.
void updatePinnedFolders(PinnedFoldersSnapshot& snapshot, PinnedFolders folders, editor::EditorImageLoader& loader,
                         const editor::WebModuleBridge* page = nullptr);

} // namespace penvarro::editing
