#include "preview/PDFExportFlow.h"

#include "preview/PDFExportAssembly.h"
#include "preview/PrivateTemporaryFolder.h"

#include <glib.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

namespace penvarro::preview {

namespace {

platform::Task<std::string> printAndAssemble(PDFExportPage& page,
                                             std::vector<PDFExportLeftOutPicture>* picturesLeftOut) {
    const auto metrics = readPDFExportReply(co_await page.prepare(kPDFExportContentWidth));
    if (picturesLeftOut) *picturesLeftOut = metrics.picturesLeftOut;
    // Each page holds what fits between its top and bottom margins.
    auto cut = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportContentWidth,
                                       kPDFExportContentHeight);
    std::vector<double> ends;
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) ends.push_back(cut[i].rect.maxY());
    // A printed page begins at the first line below its mark, the space above that left out:
    // each slice begins there too, so a page's lines and links sit where the slice says.
    const auto starts = co_await page.paginate(ends);
    const auto slices = startPDFExportPagesAt(std::move(cut), starts);

    PrivateTemporaryFolder folder("penvarro-pdf-export-XXXXXX");
    const std::string printed = (folder.path() / "printed.pdf").string();
    const double scale = co_await page.print(printed, kPDFExportContentHeight);
    // Named, not a temporary in the await: the compiler mishandles such temporaries' captures.
    auto count = [printed] { return pdfPageCount(printed); };
    const int printedPages = co_await platform::runInBackgroundToEnd(std::move(count));
    std::function<std::string()> assemble;
    if (printedPages < 0 || static_cast<std::size_t>(printedPages) == slices.size()) {
        assemble = [printed, slices, links = metrics.links, scale] {
            return assemblePDF(printed, slices, links, scale, kPDFExportPageWidth, kPDFExportPageHeight,
                               kPDFExportPageMargin);
        };
    } else {
        // The printer broke the pages elsewhere: one print per slice, each holding just that slice.
        std::filesystem::remove(printed);
        std::vector<std::string> slicePrints;
        double sliceScale = scale;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            co_await page.showSlice(slices[i].rect);
            slicePrints.push_back((folder.path() / ("slice-" + std::to_string(i + 1) + ".pdf")).string());
            sliceScale = co_await page.print(slicePrints.back(), slices[i].rect.height);
        }
        assemble = [slicePrints, slices, links = metrics.links, sliceScale] {
            return assemblePDFFromSlicePrints(slicePrints, slices, links, sliceScale, kPDFExportPageWidth,
                                              kPDFExportPageHeight, kPDFExportPageMargin);
        };
    }
    std::string bytes = co_await platform::runInBackgroundToEnd(std::move(assemble));
    co_return bytes;
}

} // namespace

platform::Task<std::string> runPDFExport(PDFExportPage& page, std::vector<PDFExportLeftOutPicture>* picturesLeftOut) {
    std::string bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await printAndAssemble(page, picturesLeftOut);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await page.finish();
        } catch (...) {
            // The export's own failure is the one to report.
        }
        std::rethrow_exception(failure);
    }
    try {
        co_await page.finish();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bytes.clear();
        try {
            co_await page.finish();
        } catch (...) {}
        std::rethrow_exception(failure);
    }
    co_return bytes;
}

} // namespace penvarro::preview
