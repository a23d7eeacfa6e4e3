#pragma once

#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace penvarro::preview {

class PDFDocument;

// Why a PDF could not be opened.
enum class PDFLoadError {
    unreadable, // missing, not a regular file, empty, corrupt or unsupported
    encrypted,  // protected by a password (none is asked for)
    tooLarge,   // larger than kPDFMaximumFileBytes: refused before it is read
};

using PDFLoadResult = platform::Result<std::shared_ptr<PDFDocument>, PDFLoadError>;

// The largest PDF the viewer reads: the whole file is held in memory while it is shown.
inline constexpr std::uint64_t kPDFMaximumFileBytes = std::uint64_t{512} << 20;

// A page's size in PDF points, as poppler reports it (not checked: may be 0 or huge).
struct PDFPageSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const PDFPageSize&, const PDFPageSize&) = default;
};

// A loaded PDF and the one queue on which all its poppler work runs: poppler objects are not
// for concurrent use, so each job runs alone, on the background pool, and its result comes
// back on the main thread. The document is read into memory once, so a file rewritten on disk
// meanwhile cannot change what poppler reads under it. Main thread only (jobs excepted).
class PDFDocument {
public:
    // Reads and opens the file in the background; the reason when it cannot be shown. Files
    // larger than `limit` bytes are refused unread.
    static platform::Task<PDFLoadResult> load(platform::FileURL url, std::uint64_t limit = kPDFMaximumFileBytes);

    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    int pageCount() const { return pageCount_; }
    // Every page's size, read when the document was opened.
    const std::vector<PDFPageSize>& pageSizes() const { return pageSizes_; }
    // Whether `page` draws an image while the file declares one of more pixels than are ever
    // decoded (PDFImageScan): such a page is shown as a placeholder and never rendered.
    bool pageHasOversizedImage(int page) const {
        return page >= 0 && static_cast<std::size_t>(page) < pagesWithOversizedImages_.size() &&
               pagesWithOversizedImages_[static_cast<std::size_t>(page)];
    }

    // Runs `job(PopplerDocument*)` on the pool after every earlier job of this document; the
    // task completes on the main thread with its result. Jobs already queued run even when
    // this object goes away first.
    template <class F>
    platform::Task<std::invoke_result_t<F&, PopplerDocument*>> perform(F job) {
        using R = std::invoke_result_t<F&, PopplerDocument*>;
        std::shared_ptr<Handle> handle = handle_;
        return queue_->enqueue([handle, job = std::move(job)]() mutable -> platform::Task<R> {
            // Named first: g++ 12 destroys a lambda's captures twice when it is written inside co_await.
            auto run = [handle, job = std::move(job)]() mutable { return job(handle->document); };
            co_return co_await platform::runInBackground(std::move(run));
        });
    }

private:
    // Owns the poppler document; shared with queued jobs so it outlives them.
    struct Handle {
        PopplerDocument* document = nullptr;
        std::string bytes; // poppler reads from these; they live as long as the document
        std::vector<PDFPageSize> pageSizes;
        std::vector<bool> pagesWithOversizedImages;
        ~Handle();
    };

    explicit PDFDocument(std::shared_ptr<Handle> handle);
    static platform::Result<std::shared_ptr<Handle>, PDFLoadError> open(std::string bytes);

    std::shared_ptr<Handle> handle_;
    std::unique_ptr<platform::SerialQueue> queue_;
    int pageCount_ = 0;
    std::vector<PDFPageSize> pageSizes_;
    std::vector<bool> pagesWithOversizedImages_;
};

} // namespace penvarro::preview
