#include "preview/PDFDocument.h"
#include "preview/PDFImageScan.h"

#include "platform/FileRead.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penvarro::preview {

namespace {

const platform::Logger& pDFDocumentLog() {
    static const platform::Logger log{"com.penvarro.app", "PDFDocument"};
    return log;
}

// The file's bytes; unreadable for anything but a readable regular file, tooLarge past the
// limit (seen from its size, and again while reading, as the file may grow meanwhile).
platform::Result<std::string, PDFLoadError> readPDF(const std::string& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return platform::failure(PDFLoadError::unreadable);
    struct stat st {};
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

PDFDocument::Handle::~Handle() {
    if (document) g_object_unref(document);
}

platform::Result<std::shared_ptr<PDFDocument::Handle>, PDFLoadError> PDFDocument::open(std::string bytes) {
    if (bytes.empty()) return platform::failure(PDFLoadError::unreadable);
    auto handle = std::make_shared<Handle>();
    handle->bytes = std::move(bytes);
    GBytes* data = g_bytes_new_static(handle->bytes.data(), handle->bytes.size());
    GError* error = nullptr;
    handle->document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (!handle->document) {
        const bool encrypted = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
        pDFDocumentLog().notice("PDF not opened: {}",
                                platform::pub(std::string(error ? error->message : "unknown error")));
        if (error) g_error_free(error);
        return platform::failure(encrypted ? PDFLoadError::encrypted : PDFLoadError::unreadable);
    }
    // Read here, before the document is shared, so the viewer lays pages out without a job.
    const int count = std::max(0, poppler_document_get_n_pages(handle->document));
    handle->pageSizes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PDFPageSize size;
        if (PopplerPage* page = poppler_document_get_page(handle->document, i)) {
            poppler_page_get_size(page, &size.width, &size.height);
            g_object_unref(page);
        }
        handle->pageSizes.push_back(size);
    }
    // Pages that draw an image when the file declares one beyond the pixel limit: poppler would
    // decode it whole for every tile, so those pages are never rendered. Finding the pages
    // decodes nothing (only where images lie).
    const PDFImageScan images = PDFImageScan::scan(handle->bytes);
    handle->pagesWithOversizedImages.assign(static_cast<std::size_t>(count), false);
    if (images.hasOversizedImage()) {
        for (int i = 0; i < count; ++i) {
            PopplerPage* page = poppler_document_get_page(handle->document, i);
            if (!page) continue;
            GList* mapping = poppler_page_get_image_mapping(page);
            handle->pagesWithOversizedImages[static_cast<std::size_t>(i)] = mapping != nullptr;
            poppler_page_free_image_mapping(mapping);
            g_object_unref(page);
        }
        pDFDocumentLog().notice(
            "PDF declares an image of {} pixels{}; its pages with images are not rendered",
            platform::pub(images.largestImagePixels),
            platform::pub(std::string(images.hasUnreadableSize ? " or of an unreadable size" : "")));
    }
    return handle;
}

PDFDocument::PDFDocument(std::shared_ptr<Handle> handle)
    : handle_(std::move(handle)), queue_(std::make_unique<platform::SerialQueue>()) {
    pageSizes_ = handle_->pageSizes;
    pagesWithOversizedImages_ = handle_->pagesWithOversizedImages;
    pageCount_ = static_cast<int>(pageSizes_.size());
}

PDFDocument::~PDFDocument() = default;

platform::Task<PDFLoadResult> PDFDocument::load(platform::FileURL url, std::uint64_t limit) {
    // Named first: g++ 12 destroys init-captures of a lambda written inside co_await twice.
    std::string path = url.path();
    auto read = [path, limit]() -> platform::Result<std::shared_ptr<Handle>, PDFLoadError> {
        auto bytes = readPDF(path, limit);
        if (!bytes) {
            if (bytes.error() == PDFLoadError::tooLarge)
                pDFDocumentLog().notice("PDF not opened: larger than {} bytes", platform::pub(limit));
            return platform::failure(bytes.error());
        }
        return open(std::move(*bytes));
    };
    auto handle = co_await platform::runInBackground(std::move(read));
    if (!handle) co_return platform::failure(handle.error());
    co_return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(*handle)));
}

} // namespace penvarro::preview
