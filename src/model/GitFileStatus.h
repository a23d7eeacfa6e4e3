#pragma once

namespace penvarro::model {

// The Git state of a changed file, or the rolled-up state of a folder. Here rather than with Git
// so that the file tree's status port can hand it to the sidebar without reaching up to Git.
enum class GitFileStatus { modified, added, deleted, untracked, conflict };

} // namespace penvarro::model
