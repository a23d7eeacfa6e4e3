/*
 * Loads a PDF and remembers, page by page, what cannot be drawn. Two background jobs run one after
 * the other: load reads the bytes, then openSession scans them for images and opens a decoder
 * session on them. The private constructor turns the session's answer into page sizes and first
 * failures, and notePageFailure adds later ones. Load failures travel back as a PDFLoadError, and
 * a page's first recorded failure is never replaced.
 */
#include "preview/PDFDocument.h"
#include "preview/PDFImageScan.h"

#include "platform/FileRead.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penvarro::preview {

namespace {

// Reached from background jobs as well as from notePageFailure; a function-local static is built
// once even when threads race for it.
const platform::Logger& pDFDocumentLog() {
    static const platform::Logger log{"com.penvarro.app", "PDFDocument"};
    return log;
}

// The file's bytes; unreadable for anything but a readable regular file, tooLarge past the
// limit (seen from its size, and again while reading, as the file may grow meanwhile).
platform::Result<std::string, PDFLoadError> readPDF(const std::string& path, std::uint64_t limit) {
    // The file type is known only after opening, so the flags cover the odd cases: O_NONBLOCK
    // keeps a FIFO without a writer from hanging the job, O_NOCTTY keeps a terminal from becoming
    // the controlling one. Checking the open descriptor instead of the path means the file checked
    // is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return platform::failure(PDFLoadError::unreadable);
    struct stat st {};
    // Stands unless a branch below replaces it, so a failed fstat, a directory or device, and a
    // read error other than EFBIG all end as unreadable, and every path reaches the close.
    platform::Result<std::string, PDFLoadError> result = platform::failure(PDFLoadError::unreadable);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > limit) {
            result = platform::failure(PDFLoadError::tooLarge);
        } else {
            auto data = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size), limit);
            if (data) {
                result = std::move(*data);
            } else if (data.error() == EFBIG) {
                result = platform::failure(PDFLoadError::tooLarge);
            }
        }
    }
    ::close(fd);
    return result;
}

} // namespace

const char* pdfPageFailureText(PDFPageFailure failure) {
    switch (failure) {
    case PDFPageFailure::oversizedImage: return "This page holds an image too large to show.";
    case PDFPageFailure::memoryCap: return "This page needs more memory to show than a page may take.";
    case PDFPageFailure::timeLimit: return "This page took too long to show.";
    case PDFPageFailure::decoderFailed: return "This page could not be shown: drawing it failed.";
    }
    // Answers for a value outside the enum. The switch has no default, so compilers that check
    // enum switches can report an enumerator without a sentence.
    return "This page could not be shown: drawing it failed.";
}

PDFDocument::PDFDocument(std::shared_ptr<PDFRenderSession> session, PDFRenderSession::Opened opened,
                         bool imagesOversized)
    : session_(std::move(session)), queue_(std::make_unique<platform::SerialQueue>()) {
    pageSizes_ = std::move(opened.pageSizes);
    // Count and failure list both take their length from pageSizes_, so it has to be filled first.
    pageCount_ = static_cast<int>(pageSizes_.size());
    pageFailures_.assign(pageSizes_.size(), std::nullopt);
    // In the loop below, pages past the end of the shorter list keep no failure.
    if (!imagesOversized) return;
    // Pages that draw an image when the file declares one beyond the pixel limit are never drawn.
    for (std::size_t i = 0; i < pageFailures_.size() && i < opened.pagesDrawingImages.size(); ++i)
        if (opened.pagesDrawingImages[i]) pageFailures_[i] = PDFPageFailure::oversizedImage;
}

PDFDocument::~PDFDocument() = default;

std::optional<PDFPageFailure> PDFDocument::pageFailure(int page) const {
    // Pages count from 0. An index out of range gets the same answer as a page that can be drawn.
    if (page < 0 || static_cast<std::size_t>(page) >= pageFailures_.size()) return std::nullopt;
    return pageFailures_[static_cast<std::size_t>(page)];
}

void PDFDocument::notePageFailure(int page, platform::DecodeOutcome outcome) {
    if (page < 0 || static_cast<std::size_t>(page) >= pageFailures_.size() ||
        outcome == platform::DecodeOutcome::decoded || pageFailures_[static_cast<std::size_t>(page)])
        return;
    // Any outcome other than the two tested below counts as a decoder failure.
    PDFPageFailure failure = PDFPageFailure::decoderFailed;
    if (outcome == platform::DecodeOutcome::memoryCap) failure = PDFPageFailure::memoryCap;
    if (outcome == platform::DecodeOutcome::timeLimit) failure = PDFPageFailure::timeLimit;
    pageFailures_[static_cast<std::size_t>(page)] = failure;
    // The log counts pages from 1: index 4 is reported as page 5.
    pDFDocumentLog().notice("PDF page {} not shown ({}): {}", platform::pub(page + 1),
                            platform::pub(std::string(platform::decodeOutcomeName(outcome))),
                            platform::pub(std::string(pdfPageFailureText(failure))));
}

platform::Task<PDFLoadResult> PDFDocument::openSession(std::string bytes, platform::DecoderLimits decoderLimits) {
    struct Opening {
        std::shared_ptr<PDFRenderSession> session;
        PDFRenderSession::Opened opened;
        bool imagesOversized = false;
    };
    // Named first: g++ 12 destroys init-captures of a lambda written inside co_await twice.
    auto open = [bytes = std::move(bytes), decoderLimits]() mutable -> platform::Result<Opening, PDFLoadError> {
        // An empty regular file reads without error, so it is refused here, before a session is
        // made for it.
        if (bytes.empty()) return platform::failure(PDFLoadError::unreadable);
        Opening opening;
        // A quick first refusal: an image the file declares beyond the pixel limit keeps the
        // pages that draw images from being drawn at all. Reading the dictionaries decodes nothing.
        const PDFImageScan images = PDFImageScan::scan(bytes);
        opening.imagesOversized = images.hasOversizedImage();
        if (opening.imagesOversized)
            pDFDocumentLog().notice(
                "PDF declares an image of {} pixels{}; its pages with images are not rendered",
                platform::pub(images.largestImagePixels),
                platform::pub(std::string(images.hasUnreadableSize ? " or of an unreadable size" : "")));
        // Moves the bytes away, so the scan above has to come first; the lambda is mutable for
        // this move.
        opening.session = std::make_shared<PDFRenderSession>(std::move(bytes), opening.imagesOversized, decoderLimits);
        auto opened = opening.session->open();
        if (!opened) return platform::failure(opened.error());
        opening.opened = std::move(*opened);
        return opening;
    };
    auto opening = co_await platform::runInBackground(std::move(open));
    if (!opening) co_return platform::failure(opening.error());
    // The constructor is private, which rules out std::make_shared here.
    co_return std::shared_ptr<PDFDocument>(
        new PDFDocument(std::move(opening->session), std::move(opening->opened), opening->imagesOversized));
}

platform::Task<PDFLoadResult> PDFDocument::load(platform::FileURL url, std::uint64_t limit,
                                                platform::DecoderLimits decoderLimits) {
    // Named first: g++ 12 destroys init-captures of a lambda written inside co_await twice.
    std::string path = url.path();
    auto read = [path, limit]() -> platform::Result<std::string, PDFLoadError> {
        auto bytes = readPDF(path, limit);
        if (!bytes && bytes.error() == PDFLoadError::tooLarge)
            pDFDocumentLog().notice("PDF not opened: larger than {} bytes", platform::pub(limit));
        return bytes;
    };
    auto bytes = co_await platform::runInBackground(std::move(read));
    if (!bytes) co_return platform::failure(bytes.error());
    co_return co_await openSession(std::move(*bytes), decoderLimits);
}

} // namespace penvarro::preview
