#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "editing/PinnedFolders.h"
#include "model/ImageSettings.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::editing {

// Where a stored image now lies and the link target that refers to it from the document.
struct ImageStoreResult {
    platform::FileURL absoluteURL;
    // Escaped for a Markdown link: " ", "(" and ")" as "%20", "%28", "%29".
    std::string markdownPath;

    friend bool operator==(const ImageStoreResult&, const ImageStoreResult&) = default;
};

// Why an image was not stored.
struct ImageStoreError {
    enum class Kind {
        directoryCreationFailed, // `code`: the errno of creating the folder
        writeFailed,             // `code`: the errno of writing the file
        noDocumentURL,           // the document has no file (untitled)
        noUniqueFilename,        // the name and all 999 numbered variants are taken
        invalidCustomPath,       // a custom folder template gave no absolute path
        skipCopy,                // keep the original: the caller refers to the source file instead
        destinationIsLink,       // a folder on the way below the document's folder is a symbolic link
    };
    Kind kind;
    int code = 0;

    // The case name and, for the two with a payload, the system's text of the error; for
    // destinationIsLink a sentence saying so.
    std::string description() const;

    friend bool operator==(const ImageStoreError&, const ImageStoreError&) = default;
};

std::ostream& operator<<(std::ostream& os, const ImageStoreError& error);

using ImageStoreOutcome = platform::Result<ImageStoreResult, ImageStoreError>;

// Stores images inserted into Markdown documents where the user's image rules say, under
// names that never replace an existing file, and computes the link targets that refer to them.
// Stateless.
class ImageStore {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Stores `data` for the document `documentURL`: the folder by the rules of `settings` (read
    // from the defaults when nullopt) for a document inside one of `pins` or elsewhere; the name
    // `suggestedName` (only its last path component; nullopt, empty, "." or ".." give the
    // "Pasted-" name) made unique. The file is written to a temporary file beside the target
    // and published without replacing anything. Main thread; the disk work runs on a worker.
    static platform::Task<ImageStoreOutcome> store(std::string data, std::optional<std::string> suggestedName,
                                                   platform::FileURL documentURL, PinnedFolders pins,
                                                   std::optional<model::ImageSettings::Snapshot> settings,
                                                   TimePoint now = std::chrono::system_clock::now());

    // The folder `store` would use (no disk access apart from resolving the pins), or
    // invalidCustomPath / skipCopy. `hasSuggestedName` tells whether a source name was given.
    static platform::Result<platform::FileURL, ImageStoreError> destinationFolder(
        const platform::FileURL& documentURL, const std::optional<platform::FileURL>& pinRoot,
        const model::ImageSettings::Snapshot& settings, bool hasSuggestedName, TimePoint now);

    // The escaped link target of an existing file as seen from the document: relative where
    // possible, else the absolute path.
    static std::string markdownPath(const platform::FileURL& fileURL, const platform::FileURL& documentURL);
    // The relative path from `folderURL` to `fileURL` ("." for the folder itself).
    static std::optional<std::string> relativePath(const platform::FileURL& folderURL,
                                                   const platform::FileURL& fileURL);
    // " " → "%20", "(" → "%28", ")" → "%29"; everything else unchanged.
    static std::string escapeMarkdownPath(std::string_view path);
    // Replaces "${plroot}" (the pin's path, "" without one), "${mddir}", "${notename}",
    // "${date}" (YYYY-MM-DD) and "${datetime}" (YYYY-MM-DD_HHMMSS), in this order, in local
    // time. Other text stays as written.
    static std::string expandPathTemplate(std::string_view pathTemplate,
                                          const std::optional<platform::FileURL>& pinnedRoot,
                                          const platform::FileURL& documentURL, TimePoint date);
    // "Pasted-YYYYMMDD-HHMMSS.png" in local time.
    static std::string pastedImageFilename(TimePoint now = std::chrono::system_clock::now());
    // Where links stop being followed on the way to `folderURL`: the deepest folder that also
    // holds the document's folder (the document itself was opened through it). Every folder
    // below it, on any template (one that climbs out of the document's folder and its pin
    // too), is opened without following links.
    static platform::FileURL trustedRoot(const platform::FileURL& folderURL, const platform::FileURL& documentURL);
    // The file-system part of store (any thread): creates the folder with its parents and
    // writes `data` under the first free of `name`, base-1.ext … base-999.ext (noUniqueFilename
    // when all are taken), never replacing a file (one that appears meanwhile makes it take the
    // next name). Below `containingFolder`
    // (the document's folder or pinned folder the destination was chosen in) every folder is
    // opened or made without following a symbolic link: a link there is refused with
    // destinationIsLink, so a planted link cannot send the file elsewhere. Folders this call
    // makes are never followed either; existing folders above are taken as the user names them.
    static platform::Result<platform::FileURL, ImageStoreError> writeImage(
        const std::string& data, const std::string& name, const platform::FileURL& folderURL,
        const std::optional<platform::FileURL>& containingFolder = std::nullopt);

    // The name a suggested name stands for: its last path component, or nullopt when that is
    // empty, ".", ".." or holds a NUL byte.
    static std::optional<std::string> safeSuggestedName(std::string_view suggestedName);
};

} // namespace penvarro::editing
