#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Async.h"
#include "platform/Result.h"

namespace penvarro::editing {

// Why a web image was not fetched.
struct ImageDownloadFailure {
    enum class Kind {
        failed,    // no answer, a refused address or redirect, too large, too slow
        badStatus, // an answer outside 200…299
    };
    Kind kind;
    std::string message;
};

using ImageDownloadOutcome = platform::Result<std::string, ImageDownloadFailure>;

// Fetches the bytes of a web image. Main thread.
class ImageDownloader {
public:
    virtual ~ImageDownloader() = default;
    virtual platform::Task<ImageDownloadOutcome> fetch(std::string url) = 0;
};

// The limits of a download: only http and https (redirects included), the whole transfer
// within `timeout`, at most `maximumBytes` (a larger announced length is refused before the
// body is read; a longer body is cut off and refused).
struct ImageDownloadLimits {
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::size_t maximumBytes = 50u * 1024u * 1024u;
    int maximumRedirects = 10;
};

// A downloader over libsoup on the main context.
std::shared_ptr<ImageDownloader> makeImageDownloader(ImageDownloadLimits limits = {});

// The program's downloader (made on first use). Main thread.
std::shared_ptr<ImageDownloader> sharedImageDownloader();

// True for an address whose scheme is http or https (any letter case).
bool isWebImageAddress(const std::string& url);

} // namespace penvarro::editing
