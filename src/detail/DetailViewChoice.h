#pragma once

#include <optional>

#include "model/FileItem.h"
#include "model/FileOpenability.h"
#include "platform/FileURL.h"

namespace penvarro::detail {

// What the detail pane shows for a window's current file.
enum class DetailViewKind {
    placeholder, // no file: the empty window's New / Open offer
    editor,      // the text editor
    html,        // an HTML text file: editor and preview stacked, switched by the display mode
    image,       // the image viewer
    pdf,         // the PDF viewer
    unopenable,  // a file the program does not open itself
};

// The view for a file with this URL (none: untitled) and openability. An untitled item always
// ends in the editor, whatever its openability; an HTML text file gets the HTML presentation.
DetailViewKind chooseDetailView(const std::optional<platform::FileURL>& url, model::FileOpenability openability);

// The view for the window's current file (none: no file, the placeholder).
DetailViewKind chooseDetailView(const std::optional<model::FileItem>& file);

// Whether the URL names a Markdown file: its lower-cased extension is one of the Markdown
// extensions ("md", "markdown", "mdown", "mkd", "mdx").
bool isMarkdownURL(const platform::FileURL& url);

// Markdown files and untitled items share the prose layout rules.
bool isMarkdownOrUntitled(const std::optional<platform::FileURL>& url);

} // namespace penvarro::detail
