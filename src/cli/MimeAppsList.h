#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::cli {

// Edits of the user's mimeapps.list that keep what the user wrote: comments, other groups and
// keys stay, and a list kept elsewhere behind a symbolic link stays a link.
namespace MimeAppsList {

// `text` with `id` made the default application for `type`, recorded as the desktop's own store
// records it: the type's default; the application added at the end of the type's added
// associations when the default changed and it is not there yet; and taken out of the type's
// removed associations. None when `text` is not a key file.
std::optional<std::string> withDefault(std::string_view text, const std::string& id, const std::string& type);

// The file an edit of the list at `path` is written to: `path` itself, or, when it is a symbolic
// link, the file the links lead to (which may not exist yet); none for a loop of links.
std::optional<std::filesystem::path> editTarget(const std::filesystem::path& path);

// Replaces the file at `target` with `text` in one step (a synced temporary file in the same
// folder, renamed over it, then the folder synced) whose permissions are `mode`; the error text when
// that fails.
std::optional<std::string> replaceContents(const std::filesystem::path& target, std::string_view text, unsigned mode);

} // namespace MimeAppsList

} // namespace penvarro::cli
