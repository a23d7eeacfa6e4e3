#pragma once

#include "documents/AtomicDocumentFileReplacing.h"
#include "platform/Log.h"

#include <string>

namespace penvarro::documents {

// The program's atomic replacer: a temporary file beside the target, named "." + name +
// ".penvarro-write-" + UUID, created exclusively with mode 0600 and without following links,
// locked (flock) while it exists, written and synced; inside a coordinated write "for replacing" the original's user.* extended
// attributes, access ACL, owner/group and mode are copied onto it and it is renamed over the
// target (a first save renames without replacing, so a file created meanwhile is never
// overwritten, and gives the new file the usual 0666 less umask); then the folder is synced.
// A target that is a symbolic link is written beside the link's final target, so the link keeps
// pointing at the edited file. The temporary file is removed on every failure; those of the same
// target that an earlier save left behind (unlocked) are removed before a save.
class DefaultAtomicDocumentFileReplacer : public AtomicDocumentFileReplacing {
public:
    // Logs under "com.penvarro.app" / "DocumentFileWriter".
    DefaultAtomicDocumentFileReplacer();

    platform::Result<void, FileError> replace(std::string_view bytes, const platform::FileURL& url,
                                              const platform::FilePresenter* presenter) override;
    platform::Result<std::optional<platform::FileChangeMonitor::Signature>, FileError> replaceNotingState(
        std::string_view bytes, const platform::FileURL& url, const platform::FilePresenter* presenter) override;

    // The temporary file name for a target named `targetName`: "." + name + ".penvarro-write-" +
    // an upper-case UUID. A very long name is shortened (at a character boundary) so the result
    // stays within the file system's 255-byte limit.
    static std::string temporaryFileName(const std::string& targetName);
    // The part of temporaryFileName before the UUID.
    static std::string temporaryFilePrefix(const std::string& targetName);

    // Removes the temporary files of `target` (the same name in the same folder) that no writer
    // holds locked: those of saves that were cut short. Nothing else is touched. Answers how
    // many went; replace() calls it first.
    int removeAbandonedTemporaryFiles(const std::string& target);
};

} // namespace penvarro::documents
