#include "preview/PDFExportFlow.h"

#include "preview/PDFExportAssembly.h"

#include <glib.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace penvarro::preview {

namespace {

// A folder only this user can enter (0700), removed with everything in it when the export
// ends, however it ends.
class PrivateFolder {
public:
    PrivateFolder() {
        GError* error = nullptr;
        char* made = g_dir_make_tmp("penvarro-pdf-export-XXXXXX", &error);
        if (!made) {
            std::string message = error ? error->message : "no temporary folder";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        path_ = made;
        g_free(made);
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

platform::Task<std::string> printAndAssemble(PDFExportPage& page) {
    const auto metrics = readPDFExportReply(co_await page.prepare(kPDFExportContentWidth));
    const auto slices = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportPageWidth,
                                                kPDFExportPageHeight);
    std::vector<double> ends;
    for (std::size_t i = 0; i + 1 < slices.size(); ++i) ends.push_back(slices[i].rect.maxY());
    co_await page.paginate(ends);

    PrivateFolder folder;
    const std::string printed = (folder.path() / "printed.pdf").string();
    const double scale = co_await page.print(printed, kPDFExportPageHeight);
    auto assemble = [printed, slices, links = metrics.links, scale] {
        return assemblePDF(printed, slices, links, scale, kPDFExportPageWidth, kPDFExportPageHeight);
    };
    co_return co_await platform::runInBackgroundToEnd(std::move(assemble));
}

} // namespace

platform::Task<std::string> runPDFExport(PDFExportPage& page) {
    std::string bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await printAndAssemble(page);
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
