#pragma once

#include "platform/Async.h"
#include "platform/DecoderProcess.h"
#include "platform/FileURL.h"
#include "platform/Result.h"
#include "preview/PDFRenderSession.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::preview {

class PDFDocument;

using PDFLoadResult = platform::Result<std::shared_ptr<PDFDocument>, PDFLoadError>;

// The largest PDF the viewer reads: the whole file is held in memory while it is shown.
inline constexpr std::uint64_t kPDFMaximumFileBytes = std::uint64_t{512} << 20;

// Why a page is not drawn, but shown as a placeholder saying so.
enum class PDFPageFailure {
    oversizedImage, // the file declares an image beyond the pixel limit and the page draws images
    memoryCap,      // drawing it took the decoder past its memory cap
    timeLimit,      // drawing it took longer than a page may
    decoderFailed,  // the decoder ended otherwise, or answered wrongly
};

// The sentence a page's placeholder shows.
const char* pdfPageFailureText(PDFPageFailure failure);

// A loaded PDF and the one queue on which all its page work runs: the file is parsed, drawn and
// searched by the decoder program (PDFRenderSession), never in this process, and each job runs
// alone, on the background pool, its result coming back on the main thread. The document is read
// into memory once, so a file rewritten on disk meanwhile cannot change what the decoder reads.
// Main thread only (jobs excepted).
class PDFDocument {
public:
    // Reads the file and opens it in a decoder in the background; the reason when it cannot be
    // shown. Files larger than `limit` bytes are refused unread.
    static platform::Task<PDFLoadResult> load(platform::FileURL url, std::uint64_t limit = kPDFMaximumFileBytes,
                                              platform::DecoderLimits decoderLimits = {});

    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    int pageCount() const { return pageCount_; }
    // Every page's size, read when the document was opened.
    const std::vector<PDFPageSize>& pageSizes() const { return pageSizes_; }
    // Why `page` is shown as a placeholder; none while it is drawn. A page the file's image scan
    // marks (it draws an image while the file declares one of more pixels than are ever decoded,
    // PDFImageScan) is never drawn; a page whose drawing ended the decoder is not drawn again.
    std::optional<PDFPageFailure> pageFailure(int page) const;
    // Records that drawing `page` ended as `outcome` (anything but decoded): the page shows its
    // placeholder from now on. Logged once a page.
    void notePageFailure(int page, platform::DecodeOutcome outcome);

    // Runs `job(PDFRenderSession&)` on the pool after every earlier job of this document; the
    // task completes on the main thread with its result. Jobs already queued run even when
    // this object goes away first.
    template <class F>
    platform::Task<std::invoke_result_t<F&, PDFRenderSession&>> perform(F job) {
        using R = std::invoke_result_t<F&, PDFRenderSession&>;
        std::shared_ptr<PDFRenderSession> session = session_;
        return queue_->enqueue([session, job = std::move(job)]() mutable -> platform::Task<R> {
            // Named first: g++ 12 destroys a lambda's captures twice when it is written inside co_await.
            auto run = [session, job = std::move(job)]() mutable { return job(*session); };
            co_return co_await platform::runInBackground(std::move(run));
        });
    }

private:
    PDFDocument(std::shared_ptr<PDFRenderSession> session, PDFRenderSession::Opened opened, bool imagesOversized);
    static platform::Task<PDFLoadResult> openSession(std::string bytes, platform::DecoderLimits decoderLimits);

    // Shared with queued jobs so it outlives them.
    std::shared_ptr<PDFRenderSession> session_;
    std::unique_ptr<platform::SerialQueue> queue_;
    int pageCount_ = 0;
    std::vector<PDFPageSize> pageSizes_;
    std::vector<std::optional<PDFPageFailure>> pageFailures_;
};

} // namespace penvarro::preview
