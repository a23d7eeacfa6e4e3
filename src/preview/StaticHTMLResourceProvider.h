#pragma once

#include "editor/URLError.h"
#include "platform/Result.h"
#include "preview/PDFFileChangeMonitor.h"
#include "preview/StaticHTMLMIMEDescriptor.h"
#include "preview/StaticHTMLResourceMapper.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::preview {

// A resource found and opened but not yet read (see StaticHTMLResourceProvider::open).
struct StaticHTMLOpenedResource {
    StaticHTMLMIMEDescriptor descriptor;
    // The length of the whole resource.
    std::int64_t contentLength = 0;
    // For GET, one of the two: the previewed file's text, or the open file (offset 0, closed
    // when the last holder lets go). Neither for HEAD.
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const int> file;
};

// Reads the resources of one HTML preview: files of the previewed file's folder, or, for the
// previewed file itself, the editor's current text when the preview has it. Shared by the
// preview's scheme handler and message handler; the preview updates it whenever the file or its
// text changes. Nothing is cached: every request reads again.
//
// Thread-safe: update() and open() may run on any thread; no lock is held during file access.
class StaticHTMLResourceProvider {
public:
    explicit StaticHTMLResourceProvider(StaticHTMLResourceMapper mapper,
                                        std::optional<std::string> mainDocumentContent = std::nullopt);

    // Replaces the folder mapping and the previewed file's text together.
    void update(StaticHTMLResourceMapper mapper, std::optional<std::string> mainDocumentContent);

    // The resource a private URL names, for method "GET" or "HEAD" (any case), opened but not
    // read, so a large file can be sent in pieces. Fails with unsupportedURL for other
    // methods, badURL for URLs that name nothing inside the folder, fileDoesNotExist for a
    // missing file or one that is not a regular file, and noPermissionsToReadFile /
    // cannotOpenFile when the file cannot be read.
    platform::Result<StaticHTMLOpenedResource, editor::URLError> open(std::string_view url,
                                                                      std::string_view method) const;

    // A file of the folder as it was when the page was given it.
    struct ServedFile {
        platform::FileURL url;
        PDFFileSignature signature;
    };
    // The files of the folder served from disk since the last call, each once with its latest
    // serving (the previewed file itself not among them): what the page loaded, whose changes
    // change the page.
    std::vector<ServedFile> takeServedFiles();

    // Runs between the folder check and the opening of a file (tests swap files there).
    std::function<void(const platform::FileURL& file)> afterCheckForTesting;

private:
    mutable std::mutex lock_;
    StaticHTMLResourceMapper mapper_;
    // Shared, so a request copies a pointer under the lock, not the document.
    std::shared_ptr<const std::string> mainDocumentContent_;
    mutable std::vector<ServedFile> served_;
};

} // namespace penvarro::preview
