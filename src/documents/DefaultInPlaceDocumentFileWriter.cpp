/*
 * Writes a document's bytes straight into the file at its path, inside a coordinated write, and
 * sorts each failure by whether the file may already have been altered. The coordinated callback
 * either overwrites a file that exists or creates one that doesn't. Both helpers return a failure
 * value that counts only while their `ok` flag is false; the callback keeps it, and it is reported
 * once coordination returns.
 */
#include "documents/DefaultInPlaceDocumentFileWriter.h"

#include "documents/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace penvarro::documents {

namespace {

// Follows links, so a dangling link counts as missing and writeNew() creates its target.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

InPlaceWriteFailure writeExisting(const std::string& path, std::string_view bytes, bool& ok) {
    ok = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return InPlaceWriteFailure::beforeMutation(FileError::fromErrno("open", path));
    }
    // The file is never emptied first: on a full disk the reservation fails with the old
    // text untouched, and a restore of the old text needs no new space.
    bool changed = false;
    if (!overwriteInPlace(fd, bytes, changed)) {
        // Taken before close(), which may change errno.
        auto error = FileError::fromErrno("write", path);
        ::close(fd);
        return changed ? InPlaceWriteFailure::afterMutation(error) : InPlaceWriteFailure::beforeMutation(error);
    }
    if (::close(fd) != 0) {
        // The new bytes are already in the file, so a failed close counts as after mutation.
        return InPlaceWriteFailure::afterMutation(FileError::fromErrno("close", path));
    }
    ok = true;
    return {};
}

InPlaceWriteFailure writeNew(const std::string& path, std::string_view bytes, bool& ok) {
    ok = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::optional<FileError> error;
    if (fd < 0) {
        error = FileError::fromErrno("create", path);
    } else {
        if (!writeAllBytes(fd, bytes) || ::fsync(fd) != 0) {
            error = FileError::fromErrno("write", path);
        }
        // Closes even after a failed write, but the first error is kept.
        if (::close(fd) != 0 && !error) {
            error = FileError::fromErrno("close", path);
        }
    }
    if (!error) {
        ok = true;
        return {};
    }
    // What is left at the path decides: a disk that fills up after the create leaves a file (after
    // mutation), a missing folder leaves none (before).
    return fileExists(path) ? InPlaceWriteFailure::afterMutation(*error) : InPlaceWriteFailure::beforeMutation(*error);
}

} // namespace

platform::Result<void, InPlaceWriteError> DefaultInPlaceDocumentFileWriter::write(
    std::string_view bytes, const platform::FileURL& url, const platform::FilePresenter* presenter) {
    std::optional<InPlaceWriteFailure> accessFailure;
    platform::FileCoordinator coordinator(presenter);
    auto coordination = coordinator.coordinateWriting(
        url, platform::FileCoordinationWritingOptions::none, [&](const platform::FileURL& handed) {
            bool ok = false;
            auto failure = fileExists(handed.path()) ? writeExisting(handed.path(), bytes, ok)
                                                     : writeNew(handed.path(), bytes, ok);
            if (!ok) {
                accessFailure = failure;
            }
        });
    // Checked ahead of the coordination result, so the write's own error and mutation state take
    // precedence.
    if (accessFailure) {
        return platform::failure(InPlaceWriteError(*accessFailure));
    }
    if (!coordination) {
        return platform::failure(InPlaceWriteError(
            InPlaceWriteFailure::beforeMutation(FileError::fromCoordination(coordination.error(), url.path()))));
    }
    return {};
}

} // namespace penvarro::documents
