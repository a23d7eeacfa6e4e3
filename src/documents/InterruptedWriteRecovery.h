#pragma once

// Copies of files that are rewritten in place, so that a write cut short (the program killed,
// the machine losing power) never leaves the user with half a file.
//
// Before an in-place write the original bytes go to the recovery folder (Paths::recoveryDir),
// private (0600) and synced, with a record beside them: the file's path and identity, the
// original's hash and the hashes of the new text in blocks. A finished write removes both.
// At the next start recoverInterruptedWrites() looks at what is left:
// - the file holds the original or the new text: nothing was lost, the copy goes;
// - the file holds the new text's beginning and the original's remainder, as a write cut
//   short leaves it: the original is written back in place and the copy goes;
// - anything else (the file was changed, replaced or removed since): the copy stays where it
//   is and the case is logged with the copy's name, so neither text is lost.
// A copy without its record belongs to a write that never began (the record comes before the
// write and goes after it), so its file was never touched: it goes as soon as the program that
// made it has ended.

#include "documents/FileError.h"
#include "platform/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::documents {

// The kept copy of one in-place write; discard() once the write has ended well.
class RecoveryCopy {
public:
    // Copies the file at `path` (a regular file) into `folder` with its record, both synced,
    // `newBytes` being what is about to be written over it.
    static platform::Result<RecoveryCopy, FileError> keep(const std::string& path, std::string_view newBytes,
                                                          const std::filesystem::path& folder);
    // The same in Paths::recoveryDir().
    static platform::Result<RecoveryCopy, FileError> keep(const std::string& path, std::string_view newBytes);

    RecoveryCopy(RecoveryCopy&&) = default;
    RecoveryCopy& operator=(RecoveryCopy&&) = default;

    // Removes the record, then the copy.
    void discard();

    const std::filesystem::path& copyPath() const { return copyPath_; }

private:
    RecoveryCopy(std::filesystem::path copyPath, std::filesystem::path recordPath)
        : copyPath_(std::move(copyPath)), recordPath_(std::move(recordPath)) {}
    std::filesystem::path copyPath_;
    std::filesystem::path recordPath_;
};

// What recoverInterruptedWrites did.
struct RecoverySummary {
    // Files whose original was written back.
    int restored = 0;
    // Copies removed because their file was whole (old or new text).
    int discarded = 0;
    // Copies kept because the file changed since (logged).
    int kept = 0;
    // Copies (and unfinished records) of writes that never began, whose program has ended.
    int abandonedRemoved = 0;
    // The paths of the files whose original was written back.
    std::vector<std::string> restoredPaths;
};

// The files the recovery at this start wrote back, until a window that shows one has told the
// user (main thread).
void noteFilesRestoredAfterInterruptedWrites(const std::vector<std::string>& paths);
// True (once) when the file at `path` was written back at this start.
bool takeFileRestoredAfterInterruptedWrite(const std::string& path);

// Looks at the copies left in `folder` by writes that did not finish (see above). Copies of a
// program instance that still runs are left alone. Call once at program start.
RecoverySummary recoverInterruptedWrites(const std::filesystem::path& folder);
// The same for Paths::recoveryDir().
RecoverySummary recoverInterruptedWrites();

} // namespace penvarro::documents
