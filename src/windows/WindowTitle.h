#pragma once

#include <optional>
#include <string>

#include "model/FileItem.h"

namespace penvarro::windows {

// A document window's title: "New Tab" without a file, "Untitled.md" for an untitled
// document, else the file's name.
std::string documentWindowTitle(const std::optional<model::FileItem>& file);

} // namespace penvarro::windows
